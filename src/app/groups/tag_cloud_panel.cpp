/*
 * Shows the project's tags as a wrapping row of chips that follows the tag holder. Each
 * stateChanged runs render, which discards the previous content and builds a spinner, nothing, or
 * the header with its chips, depending on the state. The refresh button only asks the holder to
 * load; the result comes back through the same signal. m_refresh and m_chips point into the
 * current content, so they hold only until the next render.
 */
#include "groups/tag_cloud_panel.h"

#include "groups/tag_explorer_overlay.h"
#include "groups_state/tags_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {
constexpr char16_t kCloudLabel = IconGlyph::labelOutline;
constexpr char16_t kTagCloudRefresh = IconGlyph::refresh;

// Lays its children out left to right and wraps them onto further lines.
class WrapRow : public QWidget {
public:
    explicit WrapRow(QWidget* parent) : QWidget(parent) {}
    // The order of adding is the order on screen. There is no QLayout here to report the new size
    // need, so updateGeometry tells the surrounding layout to ask again.
    void add(QWidget* w) {
        w->setParent(this);
        m_items << w;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same arrangement that resizeEvent applies, so the height promised for a
    // width is the height the chips then take.
    int heightForWidth(int width) const override { return arrange(width, false); }
    // The 400 is only a nominal width to offer a matching height for; the real one comes from the
    // surrounding layout.
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    // Walks the items with a 6 px gap both ways and returns the total height; it moves them only
    // with `apply`. Items 100, 120 and 90 wide and 26 high in a width of 240: the second starts at
    // 106 and ends at 226, the third would end at 322 and so wraps to y = 32, and the result is
    // 58. Without items it is 0.
    int arrange(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (QWidget* w : m_items) {
            // Chips have a fixed size; their size hint would say what a plain button wants.
            const QSize s = w->minimumSize().isEmpty() ? w->sizeHint() : w->minimumSize();
            // The x > 0 test keeps an item wider than the whole row on the line it starts, instead
            // of leaving an empty line above it.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            if (apply)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + 6;
            // The tallest item so far sets how far down the next line begins.
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget*> m_items;
};
} // namespace

TagCloudPanel::TagCloudPanel(TagsCubit* tags, QWidget* parent) : QWidget(parent), m_tags(tags) {
    setObjectName(QStringLiteral("tagCloudPanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (m_tags)
        connect(m_tags, &CubitBase::stateChanged, this, &TagCloudPanel::render);
    // The signal reports only later changes, so the state the holder already has must be drawn
    // here.
    render();
}

// Names are read from the "tagName" property because the buttons have no text of their own; the
// visible name is a child label.
QStringList TagCloudPanel::shownTags() const {
    QStringList out;
    for (QPushButton* c : m_chips)
        out << c->property("tagName").toString();
    return out;
}

QPushButton* TagCloudPanel::chip(const QString& name) const {
    for (QPushButton* c : m_chips)
        if (c->property("tagName").toString() == name)
            return c;
    return nullptr;
}

// The loading content is recognised by the object name that render gives it, so the two strings
// must stay equal.
bool TagCloudPanel::isShowingSpinner() const {
    return m_content && m_content->objectName() == QLatin1String("tagCloudSpinner");
}

void TagCloudPanel::render() {
    // render can be reached from a click on the refresh button inside this very content, if load()
    // changes the state at once. Deleting directly would then destroy the button during its own
    // signal, hence deleteLater, and hide takes the old content off the screen until then.
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    // The buttons behind these pointers go with the old content, so both are reset before any of
    // the early returns below.
    m_refresh = nullptr;
    m_chips.clear();
    // A copy, so `loaded` and the tags read from it stay valid for the whole method. Without a
    // holder the initial state stands in, which shows nothing.
    const TagsState state = m_tags ? m_tags->state() : TagsState{TagsInitial{}};
    if (std::holds_alternative<TagsLoading>(state)) {
        m_content = new QWidget(this);
        m_content->setObjectName(QStringLiteral("tagCloudSpinner"));
        auto* l = new QHBoxLayout(m_content);
        l->addWidget(new ProgressRing(16, 2), 0, Qt::AlignCenter);
        m_column->addWidget(m_content);
        return;
    }
    const auto* loaded = std::get_if<TagsLoaded>(&state);
    // Any state other than loading or loaded ends here too, with m_content still null and no
    // header or refresh button.
    if (!loaded || loaded->tags.empty()) {
        return;
    }
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(6);
    auto* divider = new QFrame(m_content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).divider))));
    column->addWidget(divider);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(glyphLabel(kCloudLabel, AppTheme::mutedMark(dark), 14, m_content));
    auto* title = new TextLabel(QStringLiteral("Tag Cloud"), m_content);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;")
                             .arg(AppTheme::css(AppTheme::muted(dark))));
    header->addWidget(title, 1);
    auto* refresh = new IconButton(kTagCloudRefresh, QStringLiteral("Refresh"), m_content);
    refresh->setObjectName(QStringLiteral("tagCloudRefresh"));
    refresh->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    // The click may come after the holder has gone, so the handler keeps a guarded pointer and
    // does nothing in that case.
    QPointer<TagsCubit> holder = m_tags;
    connect(refresh, &QToolButton::clicked, this, [holder] {
        if (holder)
            holder->load();
    });
    m_refresh = refresh;
    header->addWidget(refresh);
    column->addLayout(header);

    auto* wrap = new WrapRow(m_content);
    const QColor secondary = theme.scheme.secondary;
    // A count reads on its chip when the pointer is over it too.
    const QColor hovered =
        AppTheme::over(AppTheme::withAlpha(secondary, 0.08), AppTheme::hardestSurface(dark));
    // Takes the first kMaxChips tags in the order the holder lists them; nothing is sorted here.
    const int n = std::min<int>(kMaxChips, int(loaded->tags.size()));
    for (int i = 0; i < n; ++i) {
        const TagSummary& t = loaded->tags[size_t(i)];
        auto* chip = new QPushButton(wrap);
        chip->setProperty("tagName", t.name);
        chip->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 0, 6, 0);
        row->setSpacing(6);
        auto* name = new TextLabel(t.name, chip);
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::css(AppTheme::onBg(dark))));
        auto* badge = new TextLabel(QString::number(t.count), chip);
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 0 5px;"
                                            " font-size: 10px;")
                                 .arg(AppTheme::css(AppTheme::chipInk(secondary, 0.18, hovered)),
                                      AppTheme::css(secondary, 0.18)));
        row->addWidget(name);
        row->addWidget(badge);
        // The 30 covers the row's margins (10 + 6) and the gap between the labels (6), with 8 px
        // to spare: labels 50 and 20 wide make a chip of 100. The fixed size is also what WrapRow
        // measures, as it sets the minimum size.
        const int w = name->sizeHint().width() + badge->sizeHint().width() + 30;
        chip->setFixedSize(w, 26);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: 1px solid %1;"
                           " border-radius: 8px; } QPushButton:hover { background: %2; }")
                .arg(AppTheme::css(theme.scheme.outline, 0.5), AppTheme::css(secondary, 0.08)));
        // The handler outlives this method and the state copy that `t` refers to, so it needs the
        // name by value.
        const QString tagName = t.name;
        connect(chip, &QPushButton::clicked, this,
                [this, tagName] { TagExplorerOverlay::open(this, tagName, m_tags); });
        wrap->add(chip);
        m_chips << chip;
    }
    column->addWidget(wrap);
    m_column->addWidget(m_content);
}

} // namespace ks::inline project

#include "moc_tag_cloud_panel.cpp"
