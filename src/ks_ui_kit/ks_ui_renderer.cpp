/*
 * Turns one parsed UI block into Qt widgets and keeps them in step with what the user enters. The
 * first show triggers build(), which parses the JSON, seeds slider values and lets buildNode()
 * recurse through the tree; a block that fails to parse becomes one placeholder label. Builders
 * whose widgets show input leave a closure in m_refreshers. Input handlers change m_sliderValues,
 * m_chipSelections or m_grids first, then cause refresh(), through the form's changed signal or,
 * for grids, directly. Closures hold references into m_root and raw widget pointers, so the tree
 * is built once and kept.
 */
#include "ks_ui_kit/ks_ui_renderer.h"

#include "ks_ui_kit/ks_flow_layout.h"
#include "ks_ui_kit/ks_image_viewer.h"
#include "ks_ui_kit/ks_node_button.h"
#include "ks_ui_kit/ks_ui_action.h"
#include "ks_ui_kit/ks_ui_form_state.h"
#include "ks_ui_kit/ks_ui_picture.h"
#include "shared/debug_log.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/material_icons.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace ks::inline ui_kit {

namespace {

constexpr char32_t kSendGlyph = IconGlyph::send;
constexpr char32_t kCheckGlyph = IconGlyph::check;

// Turns a length from the block into whole pixels, held within 0 to 2000: 8.5 gives 9, -4 gives 0,
// 5000 gives 2000. The fallback applies just to NaN and infinity, not to negative or oversized
// values.
int px(double value, double fallback = 0) {
    if (!std::isfinite(value))
        return static_cast<int>(fallback);
    return static_cast<int>(std::lround(qBound(0.0, value, 2000.0)));
}

// Halves away from zero, as a decimal integer.
QString rounded(double value) {
    // NaN and infinity must be caught here, since qBound and llround give no usable integer for
    // them.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The clamp keeps llround inside the range of qint64. 2.5 becomes "3" and -2.5 becomes "-3".
    return QString::number(static_cast<qint64>(std::llround(qBound(-1e15, value, 1e15))));
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* l = new TextLabel(text, parent);
    l->setFont(font);
    // Block text is shown literally; with Qt's automatic format, a string that looks like HTML
    // would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QFont sized(int px, int weight = 400) {
    QFont f(AppTheme::fontFamily());
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// Passed both to KsNodeButton and to the style sheet padding in flatButton(), so one constant
// keeps the two equal.
constexpr int kButtonPadX = 14;

QPushButton* flatButton(const QString& text, const QColor& bg, const QColor& fg, QWidget* parent = nullptr) {
    auto* b = new KsNodeButton(text, kButtonPadX, parent);
    b->setFixedHeight(34);
    b->setFont(sized(13, 500));
    b->setCursor(Qt::PointingHandCursor);
    // The first arg() call fills %1 to %4 in a single pass; the second then fills %5, the lowest
    // marker left. The disabled state reuses both colours with lower alpha, 90 for the background
    // and 140 for the text.
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 7px;"
                       " padding: 0 %5px; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(AppTheme::css(bg), AppTheme::css(fg),
                 AppTheme::css(QColor(bg.red(), bg.green(), bg.blue(), 90)),
                 AppTheme::css(QColor(fg.red(), fg.green(), fg.blue(), 140)))
            .arg(kButtonPadX));
    return b;
}

// What a tile shows over its picture: the caption strip and, in selection mode, the check
// circle. Painted by a transparent layer above the picture.
struct TileMarks {
    QString caption;
    bool selecting = false;
    bool selected = false;
    QColor primary;
};

class TileOverlay : public QWidget {
public:
    // Keeps a pointer to the marks, not a copy, so the owner changes them in place and then calls
    // update(). The marks must live as long as the overlay can paint; GridTile ensures this by
    // owning both.
    TileOverlay(const TileMarks* marks, QWidget* parent) : QWidget(parent), m_marks(marks) {
        // Lets taps and long presses fall through to the picture underneath, which is where the
        // grid listens for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The same 3 pixel inset that GridTile gives the picture, so the caption band and its
        // rounded clip line up with the picture's edges.
        const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (!m_marks->caption.isEmpty()) {
            const QFont font = sized(10, 500);
            // Text height plus 3 pixels above and below, matching the vertical inset of the text
            // rectangle further down.
            const int strip = QFontMetrics(font).height() + 6;
            const QRectF band(inner.left(), inner.bottom() - strip, inner.width(), strip);
            // Runs from the bottom up: dark at the lower edge, fully clear at the top, so the band
            // blends into the picture.
            QLinearGradient g(band.bottomLeft(), band.topLeft());
            g.setColorAt(0, shade(200));
            g.setColorAt(1, shade(0));
            QPainterPath clip;
            clip.addRoundedRect(inner, 6, 6);
            p.setClipPath(clip);
            p.fillRect(band, g);
            // The clip has to go before the border is drawn, because the border lies outside the
            // picture area and would be cut off.
            p.setClipping(false);
            p.setFont(font);
            p.setPen(onShade());
            const QRectF text = band.adjusted(5, 3, -5, -3);
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(font).elidedText(m_marks->caption, Qt::ElideRight, int(text.width())));
        }
        // The border is always drawn (transparent when not selected): selecting never moves anything.
        p.setPen(QPen(m_marks->selected ? m_marks->primary : QColor(Qt::transparent), 2.5));
        p.setBrush(Qt::NoBrush);
        // The inset is half of the 2.5 pixel pen, which keeps the whole stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 8, 8);
        if (m_marks->selecting) {
            // A 22 pixel circle, 5 pixels from the top and right edges: on a tile 150 wide it
            // starts at x = 123.
            const QRectF circle(width() - 5 - 22, 5, 22, 22);
            if (m_marks->selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(m_marks->primary);
                p.drawEllipse(circle);
                QFont icon(AppTheme::iconFontFamily());
                icon.setPixelSize(14);
                p.setFont(icon);
                p.setPen(onAccent());
                p.drawText(circle, Qt::AlignCenter, MaterialIcons::glyph(kCheckGlyph));
            } else {
                p.setBrush(shade(100));
                p.setPen(QPen(glaze(178), 1.5));
                // Shrunk by half the 1.5 pixel pen, so the outlined circle has the same outer size
                // as the filled one.
                p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
            }
        }
    }

private:
    const TileMarks* m_marks;
};

// One grid cell: a picture with an overlay above it. It holds no selection logic; the renderer's
// refresher pushes the state in through setState(), and taps are read from picture().
class GridTile : public QWidget {
public:
    GridTile(const ImageItem& item, const KsUiTheme& theme, QWidget* parent) : QWidget(parent) {
        m_marks.caption = item.caption.value_or(QString());
        m_marks.primary = theme.primary;
        m_picture = new KsUiPicture(item.url, KsUiPicture::Fit::Cover, 6, this);
        m_picture->setPlaceholderColor(theme.surface);
        m_picture->setBrokenIcon(20, swatch(Swatch::grey500));
        // Created after the picture on purpose: among sibling widgets the later child is stacked
        // on top, and the marks must cover the picture.
        m_overlay = new TileOverlay(&m_marks, this);
    }
    KsUiPicture* picture() const { return m_picture; }
    void setState(bool selecting, bool selected) {
        m_marks.selecting = selecting;
        m_marks.selected = selected;
        m_overlay->update();
    }
    bool isSelectedTile() const { return m_marks.selected; }
    bool isSelecting() const { return m_marks.selecting; }

protected:
    // Both children are placed by hand, as the tile has no layout. The picture leaves a 3 pixel
    // margin for the selection border, while the overlay covers the full tile to paint it.
    void resizeEvent(QResizeEvent*) override {
        m_picture->setGeometry(rect().adjusted(3, 3, -3, -3));
        m_overlay->setGeometry(rect());
    }

private:
    TileMarks m_marks;
    KsUiPicture* m_picture;
    TileOverlay* m_overlay;
};

// Tiles of at most tileSize wide, as many columns as that needs, tile height from the aspect.
class GridBox : public QWidget {
public:
    // Out-of-range input is replaced rather than clamped: a tile size under 16 becomes 150, and an
    // aspect not strictly between 0.05 and 20 becomes 1. This keeps the divisions in metrics()
    // well defined.
    GridBox(double tileSize, double aspect, double gap, QWidget* parent)
        : QWidget(parent), m_tileSize(std::isfinite(tileSize) && tileSize >= 16 ? tileSize : 150),
          m_aspect(std::isfinite(aspect) && aspect > 0.05 && aspect < 20 ? aspect : 1), m_gap(px(gap, 6)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Neither reparents the tile nor triggers a layout, so tiles must already be children of this
    // box and be added before it is sized.
    void addTile(QWidget* tile) { m_tiles << tile; }
    bool hasHeightForWidth() const override { return true; }
    // Rows are rounded up, with gaps only between them. Seven tiles at width 400, with size 150,
    // gap 6 and aspect 1, make 3 columns of 129 pixels, so 3 rows and 3 * 129 + 2 * 6 = 399
    // pixels. It must use the same metrics() as resizeEvent(), or the last row would be cut off or
    // leave a hole.
    int heightForWidth(int w) const override {
        const auto [cols, tw, th] = metrics(w);
        Q_UNUSED(tw);
        const int rows = (static_cast<int>(m_tiles.size()) + cols - 1) / cols;
        return rows * th + qMax(0, rows - 1) * m_gap;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const auto [cols, tw, th] = metrics(width());
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tiles[i]->setGeometry((i % cols) * (tw + m_gap), (i / cols) * (th + m_gap), tw, th);
    }

private:
    // Returns columns, tile width and tile height for a given width. Each value is at least 1, so
    // callers can divide by the column count even before the box has a real size.
    std::tuple<int, int, int> metrics(int w) const {
        w = qMax(1, w);
        // Counting one gap per tile needs one extra gap in the total: (400 + 6) / (150 + 6) is
        // 2.6, rounded up to 3. Rounding up is what keeps tiles from growing wider than the
        // requested size.
        const int cols = qMax(1, static_cast<int>(std::ceil((w + m_gap) / (m_tileSize + m_gap))));
        // Integer division may leave a few pixels unused at the right: (400 - 12) / 3 gives 129,
        // which fills 399 of 400.
        const int tw = qMax(1, (w - (cols - 1) * m_gap) / cols);
        const int th = qMax(1, static_cast<int>(tw / m_aspect));
        return {cols, tw, th};
    }
    double m_tileSize;
    double m_aspect;
    int m_gap;
    QList<QWidget*> m_tiles;
};

} // namespace

// Only stores its input. Parsing and widget creation wait for the first show, so formState()
// returns null until then.
KsUiRenderer::KsUiRenderer(Json spec, std::function<void(const QString&)> onAction, QWidget* parent)
    : QWidget(parent), m_spec(std::move(spec)), m_onAction(std::move(onAction)),
      m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

KsUiRenderer::~KsUiRenderer() = default;

void KsUiRenderer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_built)
        build();
}

// Runs once per renderer. A second run would add another tree to m_layout and append to
// m_refreshers, while m_root, which older closures refer into, would be replaced.
void KsUiRenderer::build() {
    // Set before parsing, so a block that was refused is not parsed again on the next show.
    m_built = true;
    m_form = new KsUiFormState(this);
    // Taken before the parse because the error path also draws with it, in buildUnknown(). The
    // builders bake these colours into style sheets, so the widgets keep the theme of the first
    // show.
    m_theme = KsUiTheme::current();
    try {
        m_root = KsUiNode::fromJson(m_spec);
    } catch (const std::exception& e) {
        DebugLog::line("[KsUi]", QStringLiteral("block refused: ") + errorText(e));
        auto* fallback = buildUnknown(QStringLiteral("invalid block"));
        m_layout->addWidget(fallback, 0, Qt::AlignLeft);
        fallback->show();
        return;
    }
    // Seeding comes before the connect and before the builders, so the sliders and their captions
    // find their start values in place at the first refresh().
    seedSliderValues(m_root);
    connect(m_form, &KsUiFormState::changed, this, &KsUiRenderer::refresh);
    // Built while this widget is being shown: the new tree must be shown explicitly.
    QWidget* tree = buildNode(m_root);
    m_layout->addWidget(tree);
    tree->show();
    // Fills in what the builders leave open: slider captions and positions, chip check marks, the
    // Confirm button's state and the visibility of the selection bars.
    refresh();
}

// Walks the containers depth first and records each slider's start value, exact in m_sliderValues
// and rounded in the form. A template sent before the user touches a slider therefore already has
// its value. If two sliders share an id, the later one wins. A new container kind must be added
// here as well as in buildNode().
void KsUiRenderer::seedSliderValues(const KsUiNodePtr& node) {
    const std::vector<KsUiNodePtr>* children = nullptr;
    switch (node->kind()) {
    case KsUiKind::Column:
        children = &static_cast<const ColumnNode&>(*node).children;
        break;
    case KsUiKind::Row:
        children = &static_cast<const RowNode&>(*node).children;
        break;
    case KsUiKind::Card:
        children = &static_cast<const CardNode&>(*node).children;
        break;
    case KsUiKind::Slider: {
        const auto& slider = static_cast<const SliderNode&>(*node);
        m_sliderValues[slider.id] = slider.value;
        m_form->set(slider.id, rounded(slider.value));
        return;
    }
    default:
        return;
    }
    for (const KsUiNodePtr& child : *children)
        seedSliderValues(child);
}

// Sending a template reads m_form, so it needs build() to have run. A text that ends up empty is
// dropped without calling m_onAction.
void KsUiRenderer::fire(const std::optional<QString>& actionText) {
    const auto action = KsUiAction::parse(actionText);
    QString text;
    switch (action->kind()) {
    case KsUiAction::Kind::Dismiss:
        m_dismissed = true;
        hide();
        // Besides being hidden, the block is pinned to zero height, so it takes up no room even if
        // a parent shows it again.
        setFixedHeight(0);
        return;
    case KsUiAction::Kind::Send:
        text = static_cast<const KsSendAction&>(*action).text;
        break;
    case KsUiAction::Kind::SendTemplate:
        text = m_form->interpolate(static_cast<const KsSendTemplateAction&>(*action).templateText);
        break;
    }
    if (!text.isEmpty() && m_onAction)
        m_onAction(text);
}

// An empty list opens nothing. The viewer is parented to the top-level window rather than to this
// block, so it is not confined to the block's area.
void KsUiRenderer::openViewer(const std::vector<ImageItem>& images, int index) {
    if (images.empty())
        return;
    auto* viewer = new KsImageViewer(images, index, m_onAction, window());
    viewer->open();
}

// Runs the closures in the order they were built. They may not add to m_refreshers, as that would
// invalidate this loop, and they should only copy state into widgets, because changing the form
// from here would lead back into refresh().
void KsUiRenderer::refresh() {
    for (const auto& redraw : m_refreshers)
        redraw();
}

// Picks the builder by kind(), which must match the node's real type for the static casts to hold.
// The returned widget has no parent yet; the caller takes it over by adding it to a layout.
QWidget* KsUiRenderer::buildNode(const KsUiNodePtr& node) {
    switch (node->kind()) {
    case KsUiKind::Column:
        return buildColumn(static_cast<const ColumnNode&>(*node));
    case KsUiKind::Row:
        return buildRow(static_cast<const RowNode&>(*node));
    case KsUiKind::Card:
        return buildCard(static_cast<const CardNode&>(*node));
    case KsUiKind::Text:
        return buildText(static_cast<const TextNode&>(*node));
    case KsUiKind::Badge:
        return buildBadge(static_cast<const BadgeNode&>(*node));
    case KsUiKind::Divider: {
        auto* rule = new QFrame;
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::css(m_theme.outline)));
        return rule;
    }
    case KsUiKind::Spacer: {
        auto* space = new QWidget;
        space->setFixedHeight(px(static_cast<const SpacerNode&>(*node).height, 8));
        return space;
    }
    case KsUiKind::Button:
        return buildButton(static_cast<const ButtonNode&>(*node));
    case KsUiKind::ChipGroup:
        return buildChipGroup(static_cast<const ChipGroupNode&>(*node));
    case KsUiKind::Slider:
        return buildSlider(static_cast<const SliderNode&>(*node));
    case KsUiKind::Image:
        return buildImage(static_cast<const ImageNode&>(*node));
    case KsUiKind::ImageGrid:
        return buildImageGrid(static_cast<const ImageGridNode&>(*node));
    case KsUiKind::Unknown:
        return buildUnknown(static_cast<const KsUnknownNode&>(*node).typeName);
    }
    return buildUnknown(QStringLiteral("unknown"));
}

QWidget* KsUiRenderer::buildColumn(const ColumnNode& node) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(px(node.gap, 8));
    for (const KsUiNodePtr& child : node.children)
        layout->addWidget(buildNode(child), 0, Qt::AlignTop);
    // Takes up spare height at the bottom, so the children stay packed at the top instead of
    // spreading out.
    layout->addStretch();
    return box;
}

QWidget* KsUiRenderer::buildRow(const RowNode& node) {
    auto* box = new QWidget;
    if (node.wrap) {
        auto* flow = new KsFlowLayout(px(node.gap, 8), px(node.gap, 8), box);
        for (const KsUiNodePtr& child : node.children)
            flow->addWidget(buildNode(child));
        return box;
    }
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(px(node.gap, 8));
    // An equal stretch of 1 shares out the width among the children; the wrapping variant above
    // lets the flow layout place them instead.
    for (const KsUiNodePtr& child : node.children)
        layout->addWidget(buildNode(child), 1, Qt::AlignTop);
    return box;
}

QWidget* KsUiRenderer::buildCard(const CardNode& node) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("ksUiCard"));
    // The selector names the object, so the border and background stay on the card. A plain QFrame
    // rule would also hit nested frames and labels, since QLabel derives from QFrame.
    card->setStyleSheet(
        QStringLiteral("QFrame#ksUiCard { background: %1; border: 0.5px solid %2; border-radius: 10px; }")
            .arg(AppTheme::css(m_theme.surface), AppTheme::css(m_theme.outline)));
    auto* layout = new QVBoxLayout(card);
    const int padding = px(node.padding, 12);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (node.title) {
        auto* title = label(*node.title, m_theme.textFont(QStringLiteral("label"), true), m_theme.onSurface);
        // Caps the title at two lines of text plus 2 pixels of slack; a longer title is cut off.
        title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
        layout->addWidget(title);
        layout->addSpacing(padding / 2);
    }
    for (const KsUiNodePtr& child : node.children)
        layout->addWidget(buildNode(child));
    return card;
}

QWidget* KsUiRenderer::buildText(const TextNode& node) {
    const QString style = node.style;
    return label(node.content, m_theme.textFont(style, node.bold), m_theme.textColor(style));
}

QWidget* KsUiRenderer::buildBadge(const BadgeNode& node) {
    auto* badge = new TextLabel(node.label);
    badge->setTextFormat(Qt::PlainText);
    badge->setFont(sized(11));
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 8px; }")
            .arg(AppTheme::css(m_theme.badgeColor(node.color)),
                 AppTheme::css(m_theme.badgeForeground(node.color))));
    // Keeps the badge at its hinted size, so a wide column does not stretch it into a bar.
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

QWidget* KsUiRenderer::buildButton(const ButtonNode& node) {
    auto* button =
        flatButton(node.label, m_theme.buttonColor(node.variant), m_theme.buttonForeground(node.variant));
    const std::optional<QString> action = node.action;
    connect(button, &QPushButton::clicked, this, [this, action] { fire(action); });
    return button;
}

// The chips hold no state of their own: a click goes to pickChip(), which updates
// m_chipSelections, and the refreshers copy the result back to the chips. With "A" picked in a
// single-choice group, clicking "B" stores just "B", and the next refresh unchecks "A".
QWidget* KsUiRenderer::buildChipGroup(const ChipGroupNode& node) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (node.prompt && !node.prompt->isEmpty()) {
        layout->addWidget(
            label(*node.prompt, m_theme.textFont(QStringLiteral("body"), false), m_theme.onSurface));
        layout->addSpacing(6);
    }
    auto* chips = new QWidget;
    auto* flow = new KsFlowLayout(6, 4, chips);
    const QString id = node.id;
    for (const QString& option : node.options) {
        auto* chip = new QPushButton(option);
        chip->setCheckable(true);
        chip->setFont(sized(12));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                           " border-radius: 8px; padding: 5px 10px; }"
                           "QPushButton:checked { color: %4; background: %3; border-color: %3; }")
                .arg(AppTheme::css(m_theme.chipLabel), AppTheme::css(m_theme.outline),
                     AppTheme::css(m_theme.chipSelected),
                     AppTheme::css(AppTheme::readableOn(m_theme.chipLabel, m_theme.chipSelected))));
        flow->addWidget(chip);
        // `node` lives in the parsed tree, which this renderer keeps.
        connect(chip, &QPushButton::clicked, this, [this, &node, option] { pickChip(node, option); });
        // setChecked() does not emit clicked, so redrawing a chip cannot run pickChip() again.
        // value() is used for reading because, unlike operator[], it adds no entry for an id
        // without picks.
        m_refreshers.push_back(
            [this, chip, id, option] { chip->setChecked(m_chipSelections.value(id).contains(option)); });
    }
    layout->addWidget(chips);
    // Confirm exists only for single-choice groups with a submit action, and it stays disabled
    // until something is picked.
    if (!node.multiSelect && node.onSubmit) {
        layout->addSpacing(8);
        auto* confirm = flatButton(QStringLiteral("Confirm →"), m_theme.primaryFill, m_theme.onPrimary);
        confirm->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        const std::optional<QString> submit = node.onSubmit;
        connect(confirm, &QPushButton::clicked, this, [this, submit] { fire(submit); });
        m_refreshers.push_back(
            [this, confirm, id] { confirm->setEnabled(!m_chipSelections.value(id).isEmpty()); });
        layout->addWidget(confirm, 0, Qt::AlignLeft);
    }
    return box;
}

// The selection must be updated before m_form->set(), because the refresh that follows a form
// change reads it. The reference stays valid as long as nothing is inserted into m_chipSelections
// meanwhile.
void KsUiRenderer::pickChip(const ChipGroupNode& node, const QString& option) {
    QStringList& picked = m_chipSelections[node.id];
    if (node.multiSelect) {
        if (picked.contains(option))
            picked.removeAll(option);
        else
            picked << option;
        // Picking "B" and then "A" gives "B, A"; picking "B" again leaves "A", and removing the
        // last pick stores an empty string.
        m_form->set(node.id, picked.join(QStringLiteral(", ")));
    } else {
        picked = QStringList{option};
        m_form->set(node.id, option);
    }
}

// QSlider only knows integers, so positions 0 to steps are mapped onto the range from min to max.
// The exact value lives in m_sliderValues, and the refresher maps it back to a position.
QWidget* KsUiRenderer::buildSlider(const SliderNode& node) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QString id = node.id;
    if (node.label) {
        auto* line = label(QString(), m_theme.textFont(QStringLiteral("label"), false), m_theme.onSurface);
        const QString caption = *node.label;
        m_refreshers.push_back([this, line, caption, id] {
            line->setText(caption + QStringLiteral(": ") + rounded(m_sliderValues.value(id)));
        });
        layout->addWidget(line);
    }
    auto* slider = new QSlider(Qt::Horizontal);
    const double lo = node.min;
    const double hi = node.max;
    // A range that is empty, reversed or not finite leaves the slider disabled and unconnected,
    // which also avoids dividing by hi - lo = 0 in the refresher.
    const bool usable = std::isfinite(lo) && std::isfinite(hi) && hi > lo;
    // Divisions when stepped; a fine continuous scale otherwise.
    int steps = 1000;
    // From 0 to 10 with step 2.5 there are 4 divisions, and position 3 means 7.5. The range is
    // always cut evenly, so a step that does not fit is approximated: step 3 gives 3 divisions of
    // about 3.33. Counts below 1 or above 10000 fall back to 1000.
    if (usable && std::isfinite(node.step) && node.step > 0) {
        const double divisions = std::round((hi - lo) / node.step);
        steps = divisions >= 1 && divisions <= 10000 ? static_cast<int>(divisions) : 1000;
    }
    slider->setRange(0, steps);
    slider->setEnabled(usable);
    if (usable) {
        connect(slider, &QSlider::valueChanged, this, [this, &node, slider, lo, hi, steps](int position) {
            // Ignores changes made by the refresher. Otherwise a stored 3.14159 on a 0 to 10 scale
            // of 1000 steps would be set as position 314 and written back as 3.14.
            if (slider->property("ksSyncing").toBool())
                return;
            moveSlider(node, lo + (hi - lo) * position / steps);
        });
    }
    m_refreshers.push_back([this, slider, id, lo, hi, steps, usable] {
        if (!usable)
            return;
        // The stored value may lie outside the range, since it is seeded as given; only the handle
        // position is bounded, not the value itself.
        const double value = qBound(lo, m_sliderValues.value(id), hi);
        slider->setProperty("ksSyncing", true);
        slider->setValue(static_cast<int>(std::lround((value - lo) / (hi - lo) * steps)));
        slider->setProperty("ksSyncing", false);
    });
    layout->addWidget(slider);
    return box;
}

// The value is stored before the form is set, so the refresh that follows already sees it. The
// form gets the rounded text, so 7.5 is sent as "8" while the slider keeps 7.5.
void KsUiRenderer::moveSlider(const SliderNode& node, double value) {
    m_sliderValues[node.id] = value;
    m_form->set(node.id, rounded(value));
}

QWidget* KsUiRenderer::buildImage(const ImageNode& node) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* picture = new KsUiPicture(node.url, KsUiPicture::parseFit(node.fit), 8);
    picture->setPlaceholderColor(m_theme.surface);
    picture->setFixedHeight(px(node.height, 200));
    picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(picture);
    if (node.caption) {
        auto* caption = label(*node.caption, m_theme.textFont(QStringLiteral("caption"), false),
                              m_theme.textColor(QStringLiteral("caption")));
        layout->addWidget(caption);
    }
    // An action replaces the default tap behaviour; without one, the tap opens a viewer holding
    // just this picture. The captured node reference relies on m_root keeping the tree alive.
    connect(picture, &KsUiPicture::tapped, this, [this, &node] {
        if (node.action)
            fire(node.action);
        else
            openViewer({ImageItem{node.url, node.caption}}, 0);
    });
    return box;
}

QWidget* KsUiRenderer::buildImageGrid(const ImageGridNode& node) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With no images there is no grid, no selection state and no refresher, just a widget of zero
    // height.
    if (node.images.empty()) {
        box->setFixedHeight(0);
        return box;
    }
    // The node's address identifies the grid, which keeps two grids with the same contents apart.
    // It is stable because the parsed tree stays in m_root.
    const ImageGridNode* key = &node;
    m_grids[key] = {};
    auto* grid = new GridBox(node.tileSize, node.aspect, node.gap, box);
    QList<GridTile*> tiles;
    for (int i = 0; i < static_cast<int>(node.images.size()); ++i) {
        auto* tile = new GridTile(node.images[i], m_theme, grid);
        connect(tile->picture(), &KsUiPicture::tapped, this, [this, key, i] { tapTile(key, i, false); });
        connect(tile->picture(), &KsUiPicture::longPressed, this, [this, key, i] { tapTile(key, i, true); });
        grid->addTile(tile);
        tiles << tile;
    }
    layout->addWidget(grid);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("ksUiSelectionBar"));
    bar->setStyleSheet(
        QStringLiteral(
            "QFrame#ksUiSelectionBar { background: %1; border: 0.5px solid %2; border-radius: 8px; }")
            .arg(AppTheme::css(m_theme.surface), AppTheme::css(m_theme.outline)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    auto* count = label(QString(), sized(13), m_theme.onSurface);
    // Undoes the wrapping that label() turns on, so the counter stays on one line beside the
    // buttons.
    count->setWordWrap(false);
    row->addWidget(count);
    row->addStretch();
    auto* ask = new QPushButton(MaterialIcons::glyph(kSendGlyph) + QStringLiteral("  Ask about selected"));
    ask->setFont(sized(13));
    ask->setFlat(true);
    ask->setCursor(Qt::PointingHandCursor);
    // Both font families are listed because the text mixes an icon glyph with words; a character
    // the first font lacks can come from the second.
    ask->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; border: none; padding: 4px 8px; font-family: \"%2\", \"%3\"; }")
            .arg(AppTheme::css(m_theme.primaryText), AppTheme::fontFamily(), AppTheme::iconFontFamily()));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setFont(sized(13));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                              .arg(AppTheme::css(m_theme.primaryText)));
    row->addWidget(ask);
    row->addSpacing(4);
    row->addWidget(cancel);
    connect(ask, &QPushButton::clicked, this, [this, key] { askAboutSelected(key); });
    // Grid selections are not part of the form, so no changed signal follows and refresh() has to
    // be called by hand.
    connect(cancel, &QPushButton::clicked, this, [this, key] {
        m_grids[key] = {};
        refresh();
    });
    auto* barGap = new QWidget;
    barGap->setFixedHeight(8);
    layout->addWidget(barGap);
    layout->addWidget(bar);

    // Sole place where the selection state reaches the widgets. The bar and the gap above it are
    // switched together, so an idle grid leaves no blank strip below it.
    m_refreshers.push_back([this, key, tiles, bar, barGap, count, ask] {
        const GridState& state = m_grids[key];
        for (int i = 0; i < tiles.size(); ++i)
            tiles[i]->setState(state.selecting, state.selection.contains(i));
        bar->setVisible(state.selecting);
        barGap->setVisible(state.selecting);
        count->setText(QString::number(state.selection.size()) + QStringLiteral(" selected"));
        ask->setVisible(!state.selection.isEmpty());
    });
    return box;
}

// A long press starts selection mode and adds the tile; repeating it on a selected tile changes
// nothing. While selecting, a tap toggles the tile. Outside that mode a tap opens the viewer on
// the whole grid at this index and returns without a refresh, as no state has changed.
void KsUiRenderer::tapTile(const ImageGridNode* grid, int index, bool longPress) {
    GridState& state = m_grids[grid];
    if (longPress) {
        state.selecting = true;
        if (!state.selection.contains(index))
            state.selection << index;
    } else if (state.selecting) {
        if (state.selection.contains(index))
            state.selection.removeAll(index);
        else
            state.selection << index;
        // Deselecting the last tile ends selection mode, which hides the bar and lets the next tap
        // open the viewer again.
        if (state.selection.isEmpty())
            state.selecting = false;
    } else {
        openViewer(grid->images, index);
        return;
    }
    refresh();
}

// Lists the pictures in the order they were selected. One without a caption is named by its
// position counted from 1, so index 2 reads "Image 3". Expects a non-empty selection; the
// refresher hides the button otherwise.
void KsUiRenderer::askAboutSelected(const ImageGridNode* grid) {
    GridState& state = m_grids[grid];
    QStringList names;
    for (int index : state.selection) {
        const auto& caption = grid->images[static_cast<size_t>(index)].caption;
        names << (caption ? *caption : QStringLiteral("Image ") + QString::number(index + 1));
    }
    const QString text = QStringLiteral("Tell me more about: ") + names.join(QStringLiteral(", "));
    // Cleared only after the text is built, since the loop reads this same state. The message goes
    // out last, when the grid is already back in its normal mode.
    state = {};
    refresh();
    if (m_onAction)
        m_onAction(text);
}

// Stands in both for a node kind that has no builder, showing its type name, and for a whole block
// that failed to parse.
QWidget* KsUiRenderer::buildUnknown(const QString& name) {
    auto* box = new TextLabel(QStringLiteral("[?] ") + name);
    box->setTextFormat(Qt::PlainText);
    box->setFont(sized(11));
    // Orange marks what this app cannot show; on a light surface the text takes a darker orange.
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 4px;"
                                      " padding: 4px 8px; background: transparent; }")
                           .arg(AppTheme::css(AppTheme::readableInk(swatch(Swatch::orange500), m_theme.dark)),
                                AppTheme::css(swatch(Swatch::orange300))));
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

} // namespace ks::inline ui_kit

#include "moc_ks_ui_renderer.cpp"
