/*
 * Switches between two stacked pages: an overview with a project summary above the autopilot, and
 * a page for one section. renderSummary() rebuilds the summary from the deps' callback at the
 * start, on each change of the vision cubit and on folding. buildAutopilot() puts one of two
 * panels below it, depending on m_v2. Opening a section discards that panel and closing it builds
 * a new one, so a panel's own state does not outlast a visit to a section. m_section is set
 * exactly while a section is open, and the Escape key and sectionTitle() go by it.
 */
#include "autopilot/north_star_tab.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/autopilot_panel.h"
#include "autopilot/autopilot_v2_panel.h"
#include "shared/cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {
// A flat button whose content is laid out inside it: the whole bar or row takes the click.
QPushButton* tappable(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(
        QStringLiteral("QPushButton{text-align:left;border:none;background:transparent;padding:0;}"
                       "QPushButton:hover,QPushButton:focus{background:%1;}")
            .arg(AppTheme::css(neutralGrey(), 0.08)));
    return button;
}

void passClicks(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A thin bar filled to a fraction.
class FractionBar : public QWidget {
public:
    FractionBar(double fraction, const QColor& fill, const QColor& track, QWidget* parent)
        : QWidget(parent), m_fraction(fraction), m_fill(fill), m_track(track) {
        setFixedSize(60, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_track);
        // A radius of 2 is half the height of 4, which gives round ends.
        p.drawRoundedRect(rect(), 2, 2);
        p.setBrush(m_fill);
        // The fraction is clamped before it is scaled: 0.25 fills 15 of the 60 px, while 1.4 fills
        // 60 and a negative value nothing.
        p.drawRoundedRect(QRectF(0, 0, width() * std::clamp(m_fraction, 0.0, 1.0), height()), 2, 2);
    }

private:
    double m_fraction;
    QColor m_fill;
    QColor m_track;
};
} // namespace

// An id outside the four known ones is returned unchanged, so its page still gets a title.
QString NorthStarTab::sectionTitleFor(const QString& section) {
    if (section == QLatin1String("vision"))
        return QStringLiteral("Vision");
    if (section == QLatin1String("scope"))
        return QStringLiteral("Scope");
    if (section == QLatin1String("tech"))
        return QStringLiteral("Tech Stack");
    if (section == QLatin1String("milestones"))
        return QStringLiteral("Milestones");
    return section;
}

NorthStarTab::NorthStarTab(NorthStarDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("northStarTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    // Comes first for two reasons: the page added first is the one the stack shows, and
    // renderSummary() and buildAutopilot() write into widgets made here.
    buildOverview();

    // ---- section view ----------------------------------------------------------------------
    m_detail = new QWidget(m_pages);
    auto* dc = new QVBoxLayout(m_detail);
    dc->setContentsMargins(0, 0, 0, 0);
    dc->setSpacing(0);
    auto* bar = new QWidget(m_detail);
    auto* br = new QHBoxLayout(bar);
    br->setContentsMargins(8, 6, 12, 6);
    br->setSpacing(8);
    m_back = new QPushButton(bar);
    m_back->setObjectName(QStringLiteral("northStarBack"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(QStringLiteral("Back to Autopilot"));
    m_back->setIcon(iconFromGlyph(IconGlyph::arrowBack, AppTheme::onBg(m_deps.dark), 20));
    m_back->setFixedSize(32, 32);
    br->addWidget(m_back);
    br->addWidget(glyphLabel(IconGlyph::explore, AppTheme::primary(m_deps.dark), 20, bar));
    m_detailTitle = textLabel(QString(), bar, 1.05, QFont::Bold);
    br->addWidget(m_detailTitle, 1);
    dc->addWidget(bar);
    dc->addWidget(thinDivider(m_deps.dark, m_detail));
    m_detailBody = new QVBoxLayout();
    m_detailBody->setContentsMargins(0, 0, 0, 0);
    dc->addLayout(m_detailBody, 1);
    m_pages->addWidget(m_detail);
    connect(m_back, &QPushButton::clicked, this, &NorthStarTab::closeSection);

    // The vision cubit is optional; without it the summary is drawn once here and again only when
    // the header is folded or unfolded.
    if (m_deps.vision)
        connect(m_deps.vision, &CubitBase::stateChanged, this, &NorthStarTab::renderSummary);
    renderSummary();
    buildAutopilot();
}

void NorthStarTab::buildOverview() {
    const bool dark = m_deps.dark;
    m_overview = new QWidget(m_pages);
    auto* column = new QVBoxLayout(m_overview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the whole bar folds the summary.
    QPushButton* header = tappable(m_overview, "northStarHeader");
    header->setMinimumHeight(52);
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(14, 8, 14, 8);
    hr->setSpacing(10);
    QLabel* compass = glyphLabel(IconGlyph::explore, AppTheme::primary(dark), 24, header);
    passClicks(compass);
    hr->addWidget(compass);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    QLabel* title = textLabel(QStringLiteral("North Star"), header, 1.1, QFont::Bold);
    passClicks(title);
    titles->addWidget(title);
    m_headerLine = textLabel(QString(), header, 0.9, QFont::Normal, AppTheme::muted(dark));
    m_headerLine->setObjectName(QStringLiteral("northStarLine"));
    m_headerLine->setMinimumWidth(40);
    // With the width ignored, a long line is cut off instead of forcing the whole tab wider; its
    // tooltip has the vision statement.
    m_headerLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    passClicks(m_headerLine);
    titles->addWidget(m_headerLine);
    hr->addLayout(titles, 1);
    m_chevron = glyphLabel(IconGlyph::expandLess, AppTheme::iconMuted(dark), 22, header);
    passClicks(m_chevron);
    hr->addWidget(m_chevron);
    connect(header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(header);

    // Summary card.
    auto* cardWrap = new QWidget(m_overview);
    auto* cw = new QVBoxLayout(cardWrap);
    cw->setContentsMargins(12, 0, 12, 8);
    QFrame* card = tintedCard(AppTheme::cardBg(dark),
                              dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), cardWrap);
    // Installed on the card itself, which is how renderSummary() gets the card back through
    // parentWidget().
    m_summaryRows = new QVBoxLayout(card);
    m_summaryRows->setContentsMargins(0, 4, 0, 4);
    m_summaryRows->setSpacing(0);
    cw->addWidget(card);
    m_summaryCard = cardWrap;
    column->addWidget(cardWrap);

    // Spine freeze row.
    m_spineRow = new QWidget(m_overview);
    auto* sr = new QHBoxLayout(m_spineRow);
    sr->setContentsMargins(12, 0, 12, 8);
    column->addWidget(m_spineRow);

    // Mode row.
    auto* mode = new QWidget(m_overview);
    auto* mr = new QHBoxLayout(mode);
    mr->setContentsMargins(14, 4, 14, 8);
    m_modeText = textLabel(QString(), mode, 0.9, QFont::Normal, AppTheme::muted(dark));
    m_modeText->setObjectName(QStringLiteral("modeDescription"));
    mr->addWidget(m_modeText, 1);
    auto* segments = new QButtonGroup(mode);
    // Makes the two buttons behave as one switch: checking either unchecks the other.
    segments->setExclusive(true);
    const QColor primary = AppTheme::primary(dark);
    const QString segmentCss =
        QStringLiteral("QPushButton{border:1px solid %1;padding:4px 14px;background:transparent;color:%2;}"
                       "QPushButton:checked{background:%3;color:%5;font-weight:600;}"
                       "QPushButton:focus{border-color:%4;}")
            .arg(AppTheme::css(primary, 0.5), AppTheme::css(AppTheme::onBg(dark)),
                 AppTheme::css(primary, 0.16), AppTheme::css(primary),
                 AppTheme::css(AppTheme::chipInk(primary, 0.16, AppTheme::hardestSurface(dark))));
    m_v2Button = new QPushButton(QStringLiteral("V2"), mode);
    m_v2Button->setObjectName(QStringLiteral("modeV2"));
    m_classicButton = new QPushButton(QStringLiteral("Classic"), mode);
    m_classicButton->setObjectName(QStringLiteral("modeClassic"));
    for (QPushButton* b : {m_v2Button, m_classicButton}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        segments->addButton(b);
    }
    // The left half has no right border, so the edge between the halves is the one line drawn by
    // its neighbour.
    m_v2Button->setStyleSheet(segmentCss +
                              QStringLiteral("QPushButton{border-top-left-radius:14px;"
                                             "border-bottom-left-radius:14px;border-right:none;}"));
    m_classicButton->setStyleSheet(segmentCss + QStringLiteral("QPushButton{border-top-right-radius:14px;"
                                                               "border-bottom-right-radius:14px;}"));
    m_v2Button->setChecked(true);
    auto* seg = new QHBoxLayout();
    seg->setSpacing(0);
    seg->addWidget(m_v2Button);
    seg->addWidget(m_classicButton);
    mr->addLayout(seg);
    connect(m_v2Button, &QPushButton::clicked, this, [this] { setSecondGeneration(true); });
    connect(m_classicButton, &QPushButton::clicked, this, [this] { setSecondGeneration(false); });
    column->addWidget(mode);
    column->addWidget(thinDivider(dark, m_overview));

    // Has the stretch of the page, so the autopilot gets whatever height the rows above leave
    // over.
    m_autopilotArea = new QVBoxLayout();
    m_autopilotArea->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_autopilotArea, 1);
    m_pages->addWidget(m_overview);
}

// Rebuilds everything from a fresh summary rather than patching it. The rows are made even while
// the card is folded away, so rowTexts() is current in both states. Without a summary callback a
// default NorthStarSummary is drawn.
void NorthStarTab::renderSummary() {
    const NorthStarSummary s = m_deps.summary ? m_deps.summary() : NorthStarSummary{};
    const bool dark = m_deps.dark;
    m_headerLine->setText(s.headerLine(m_expanded));
    m_headerLine->setToolTip(s.hasData ? s.visionStatement.trimmed() : QString());
    m_chevron->setText(QString(QChar(m_expanded ? IconGlyph::expandLess : IconGlyph::expandMore)));
    m_summaryCard->setVisible(m_expanded);

    clearLayout(m_summaryRows);
    // Cleared along with the widgets; otherwise each redraw would add four more texts.
    m_rowTexts.clear();
    QWidget* card = m_summaryRows->parentWidget();
    const struct {
        const char* key;
        const char* label;
        char16_t glyph;
    } rows[] = {{"vision", "Vision", IconGlyph::visibility},
                {"scope", "Scope", IconGlyph::trackChanges},
                {"tech", "Tech", IconGlyph::code},
                {"milestones", "Milestones", IconGlyph::flag}};
    // Matched to `rows` by index, so the two must keep the same order; index 3, the milestones, is
    // also singled out below for its bar.
    const QString texts[] = {s.visionText(), s.scopeText(), s.techText(), s.milestoneText()};
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            m_summaryRows->addWidget(thinDivider(dark, card));
        QPushButton* row = tappable(card, "northStarRow");
        row->setMinimumHeight(40);
        row->setProperty("section", QString::fromLatin1(rows[i].key));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(14, 6, 10, 6);
        rl->setSpacing(10);
        QLabel* icon = glyphLabel(rows[i].glyph, AppTheme::primary(dark), 18, row);
        passClicks(icon);
        rl->addWidget(icon);
        QLabel* label = textLabel(QString::fromLatin1(rows[i].label), row, 0.95, QFont::Bold);
        label->setFixedWidth(88);
        passClicks(label);
        rl->addWidget(label);
        // Emptiness is recognised by comparing with the two placeholder texts. Such a row is drawn
        // lighter and in italics, and the milestones row then has no bar.
        const bool empty = texts[i] == QLatin1String(NorthStarSummary::kNotDefined) ||
                           texts[i] == QLatin1String(NorthStarSummary::kNoMilestones);
        if (i == 3 && !empty) {
            auto* bar = new FractionBar(s.milestoneFraction(), hueColor(Hue::green),
                                        AppTheme::withAlpha(AppTheme::mutedMark(dark), 0.25), row);
            bar->setObjectName(QStringLiteral("milestoneBar"));
            passClicks(bar);
            rl->addWidget(bar);
        }
        const QColor summaryColour =
            empty ? AppTheme::readableInk(AppTheme::withAlpha(AppTheme::muted(dark), 0.7), dark)
                  : AppTheme::muted(dark);
        QLabel* summary = textLabel(texts[i], row, 0.9, QFont::Normal, summaryColour);
        // The row is a styled button, whose rules outrank a child's palette: the colour goes
        // into a rule of the label's own so the summaries stay muted and the empty ones lighter.
        summary->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(AppTheme::css(summaryColour)));
        summary->setObjectName(QStringLiteral("northStarRowText"));
        // Long texts give way to the row's width; the tooltip carries the full text.
        summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (empty) {
            QFont f = summary->font();
            f.setItalic(true);
            summary->setFont(f);
        }
        summary->setToolTip(texts[i]);
        passClicks(summary);
        rl->addWidget(summary, 1);
        QLabel* chevron = glyphLabel(IconGlyph::chevronRight, AppTheme::iconMuted(dark), 18, row);
        passClicks(chevron);
        rl->addWidget(chevron);
        const QString key = QString::fromLatin1(rows[i].key);
        // The key is captured by value, since the lambda runs long after this loop has ended.
        connect(row, &QPushButton::clicked, this, [this, key] { openSectionView(key); });
        m_summaryRows->addWidget(row);
        m_rowTexts << texts[i];
    }

    // The spine freeze follows the milestones.
    const bool spine = s.offersSpineFreeze() && m_deps.spineFreeze;
    // The old control goes on each redraw, even if one is still offered, so that the new one is
    // made with the present value of anyFrozen(). It is hidden at once because deleteLater()
    // leaves it in place until the event loop runs, where it would show beside its successor.
    if (m_spine) {
        m_spine->hide();
        m_spine->deleteLater();
        m_spine = nullptr;
    }
    if (spine) {
        m_spine = m_deps.spineFreeze(s.anyFrozen(), m_spineRow);
        // The callback may return null; the row then stays hidden and showsSpineFreeze() is false.
        if (m_spine)
            m_spineRow->layout()->addWidget(m_spine);
    }
    m_spineRow->setVisible(m_spine != nullptr);
}

// Replaces the panel according to m_v2 and brings the description and the buttons in line with it.
// The V2 branch dereferences m_deps.backend, so the backend must be set whenever that mode is
// built.
void NorthStarTab::buildAutopilot() {
    if (m_autopilot) {
        // Hidden first, since the deferred deletion would otherwise leave the old panel on screen
        // next to the new one for a moment.
        m_autopilot->hide();
        m_autopilot->deleteLater();
    }
    m_modeText->setText(m_v2 ? QStringLiteral("Fully autonomous — no approval gates")
                             : QStringLiteral("Classic loop with approval gates"));
    // Set here as well as by clicks, so the switch is also right when the mode was changed from
    // code.
    m_v2Button->setChecked(m_v2);
    m_classicButton->setChecked(!m_v2);
    if (m_v2)
        m_autopilot =
            new AutopilotV2Panel(*m_deps.backend, m_deps.project.projectId, m_deps.dark, m_overview);
    else
        m_autopilot = new AutopilotPanel(m_deps.projects, m_deps.project, m_deps.dark, m_overview);
    m_autopilotArea->addWidget(m_autopilot, 1);
}

void NorthStarTab::setExpanded(bool expanded) {
    m_expanded = expanded;
    // The header line, the chevron and the card's visibility all depend on m_expanded and are set
    // there.
    renderSummary();
}

void NorthStarTab::setSecondGeneration(bool v2) {
    // Choosing the mode already in use keeps the present panel and whatever it is doing; only the
    // buttons are set again. With no panel there, it falls through and builds one.
    if (v2 == m_v2 && m_autopilot) {
        m_v2Button->setChecked(m_v2);
        m_classicButton->setChecked(!m_v2);
        return;
    }
    m_v2 = v2;
    buildAutopilot();
}

void NorthStarTab::openSectionView(const QString& section) {
    m_section = section;
    // The autopilot goes with the overview and is made afresh when the section closes.
    if (m_autopilot) {
        m_autopilot->hide();
        m_autopilot->deleteLater();
        // Cleared right away, although the object lives on until the event loop runs:
        // classicPanel() and v2Panel() return null from here on, and closeSection() does not
        // dispose of the old panel again.
        m_autopilot = nullptr;
    }
    // Removes the view of a section opened before, for a call that comes without closeSection() in
    // between.
    clearLayout(m_detailBody);
    m_detailTitle->setText(QStringLiteral("North Star · ") + sectionTitleFor(section));
    if (m_deps.sectionView)
        if (QWidget* view = m_deps.sectionView(section, m_detail))
            m_detailBody->addWidget(view, 1);
    m_pages->setCurrentWidget(m_detail);
    // Keeps the focus inside this tab, so that an Escape the button does not use travels up to
    // keyPressEvent().
    m_back->setFocus();
}

void NorthStarTab::closeSection() {
    // Without an open section nothing happens; going on would throw away a live panel and build
    // another.
    if (!m_section)
        return;
    m_section.reset();
    clearLayout(m_detailBody);
    m_pages->setCurrentWidget(m_overview);
    buildAutopilot();
}

void NorthStarTab::keyPressEvent(QKeyEvent* event) {
    // Escape leaves a section the way "Back to Autopilot" does.
    if (event->key() == Qt::Key_Escape && m_section) {
        closeSection();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString NorthStarTab::headerLine() const {
    return m_headerLine->text();
}

QStringList NorthStarTab::rowTexts() const {
    return m_rowTexts;
}

bool NorthStarTab::showsSpineFreeze() const {
    return m_spine != nullptr;
}

QString NorthStarTab::modeDescription() const {
    return m_modeText->text();
}

// m_detailTitle keeps its last text after a section closes, so m_section decides whether it
// counts.
QString NorthStarTab::sectionTitle() const {
    return m_section ? m_detailTitle->text() : QString();
}

// Null while the other kind of panel is in place or a section is open, so at most one of this and
// v2Panel() gives a panel.
AutopilotPanel* NorthStarTab::classicPanel() const {
    return qobject_cast<AutopilotPanel*>(m_autopilot.data());
}

AutopilotV2Panel* NorthStarTab::v2Panel() const {
    return qobject_cast<AutopilotV2Panel*>(m_autopilot.data());
}

} // namespace ks::inline autopilot

#include "moc_north_star_tab.cpp"
