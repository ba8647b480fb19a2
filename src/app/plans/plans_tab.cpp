/*
 * Builds the plans page of a project, a stack of pages that shows the board of plan cards, a
 * viewer for one plan or a panel for creating one. New project state comes in through follow() and
 * goes to setData(), which compares a text signature with the last one and calls render() when
 * they differ. Rendering updates the board in place, matching its parts by key and its cards by
 * signature and log count, so both lookups must be filled before the grids are. Which page shows
 * follows from m_open and m_creating: the code that changes either calls updatePage() afterwards.
 */
#include "plans/plans_tab.h"

#include "plans/plan_card.h"
#include "plans/plan_edit_form.h"
#include "plans/plan_look.h"
#include "plans/plan_viewer_pane.h"
#include "plans_state/plan_board.h"
#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/observable.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/filter_chip_row.h"
#include "ui/glyph_label.h"
#include "ui/masonry_grid.h"
#include "ui/pulsing_dot.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/ws_ai_create_panel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace ks::inline plans {

namespace {

constexpr char16_t kPlansTabSparkle = IconGlyph::autoAwesome;
constexpr char16_t kPlansTabMap = IconGlyph::map;
constexpr char16_t kFlag = IconGlyph::flag;
constexpr char16_t kInbox = IconGlyph::inbox;
constexpr char16_t kPlansTabChevron = IconGlyph::chevronRight;
constexpr char16_t kExpandMore = IconGlyph::expandMore;
constexpr char16_t kExpandLess = IconGlyph::expandLess;
// Width in pixels per column, shared by columnsFor() and the metrics of the grids, so that both
// count in the same unit.
constexpr int kColumnUnit = 280;
constexpr int kPartSpacing = 6;
// Includes the column's own spacing above and below the gap widget, so makePart() takes twice
// kPartSpacing off it.
constexpr int kProposalsGap = 14;

// The dead plans of a list folded into one line that opens to show them; they cannot be opened
// or dragged from here. A refresh hands it its new plans: it stays open or closed as it was.
class DeadPlansFold : public QWidget {
public:
    // The chip ink is worked out for grey at a share of 0.15, the same share showLines() paints
    // behind the status text. Change both together, or the ink no longer fits its background.
    DeadPlansFold(bool dark, QWidget* parent)
        : QWidget(parent), m_muted(AppTheme::muted(dark)),
          m_chipInk(AppTheme::chipInk(hueColor(Hue::grey), 0.15, AppTheme::hardestSurface(dark))) {
        setObjectName(QStringLiteral("deadPlansFold"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 2, 8, 6);
        column->setSpacing(4);
        m_header = new QWidget(this);
        m_header->setObjectName(QStringLiteral("deadPlansHeader"));
        m_header->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(6);
        m_arrow = glyphLabel(kExpandMore, AppTheme::mutedMark(dark), 16, m_header);
        row->addWidget(m_arrow);
        m_summary = new TextLabel(m_header);
        m_summary->setObjectName(QStringLiteral("deadPlansSummary"));
        m_summary->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(m_muted)));
        m_summary->setFont(PlanLook::sized(m_summary->font(), 8.5));
        row->addWidget(m_summary, 1);
        column->addWidget(m_header);
        // The header is a plain QWidget without a click signal, so its mouse releases are picked
        // up in eventFilter().
        m_header->installEventFilter(this);
    }

    // Writes the summary with one entry per status, in the order in which the statuses first
    // appear. Plans with the statuses a, b, a give "2 a · 1 b", each entry with its emoji in
    // front.
    void setPlans(std::vector<ProjectPlan> dead) {
        m_dead = std::move(dead);
        QStringList statuses;
        for (const ProjectPlan& p : m_dead)
            if (!statuses.contains(p.status))
                statuses << p.status;
        QStringList parts;
        for (const QString& s : statuses) {
            const auto n = std::count_if(m_dead.begin(), m_dead.end(),
                                         [&](const ProjectPlan& p) { return p.status == s; });
            parts << PlanLook::deadEmoji(s) + QLatin1Char(' ') + QString::number(n) + QLatin1Char(' ') + s;
        }
        m_summary->setText(parts.join(QStringLiteral(" · ")));
        // The lines are made when the fold is opened: a closed fold of many plans costs one line.
        if (m_list) {
            // deleteLater() takes effect once control is back in the event loop, so the old lines
            // are hidden now or they would show beside the new ones. The null pointer makes
            // showLines() build from the new m_dead.
            m_list->hide();
            m_list->deleteLater();
            m_list = nullptr;
        }
        if (m_expanded)
            showLines();
    }

    // Turns the fold on a release over its header and reports the event as handled. Closing hides
    // the lines without deleting them, so opening again reuses them unless setPlans() has dropped
    // them since.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
            m_expanded = !m_expanded;
            if (m_expanded)
                showLines();
            else if (m_list)
                m_list->hide();
            m_arrow->setText(QString(QChar(m_expanded ? kExpandLess : kExpandMore)));
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // Builds the lines the first time the fold opens after setPlans(), one per dead plan, and on
    // later openings just shows them.
    void showLines() {
        if (!m_list) {
            m_list = new QWidget(this);
            auto* lines = new QVBoxLayout(m_list);
            lines->setContentsMargins(26, 0, 4, 0);
            lines->setSpacing(3);
            const QColor grey = hueColor(Hue::grey);
            for (const ProjectPlan& p : m_dead) {
                auto* line = new QWidget(m_list);
                auto* h = new QHBoxLayout(line);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(6);
                h->addWidget(new TextLabel(PlanLook::deadEmoji(p.status), line));
                auto* title = new TextLabel(p.title, line);
                title->setObjectName(QStringLiteral("deadPlanTitle"));
                // An ignored width hint lets a long title shrink with the line. With its own hint
                // it would ask for the full length of the text and push the status chip outwards.
                title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                title->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(m_muted)));
                h->addWidget(title, 1);
                auto* chip = new TextLabel(p.status, line);
                chip->setObjectName(QStringLiteral("deadPlanStatus"));
                chip->setFont(PlanLook::sized(chip->font(), 7.5));
                chip->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:4px;padding:0 5px;")
                                        .arg(AppTheme::css(m_chipInk), AppTheme::css(grey, 0.15)));
                h->addWidget(chip);
                lines->addWidget(line);
            }
            // This is the column made in the constructor, so the lines land below the header.
            layout()->addWidget(m_list);
        }
        m_list->show();
    }

    QColor m_muted;
    QColor m_chipInk;
    std::vector<ProjectPlan> m_dead;
    QWidget* m_header;
    QLabel* m_arrow;
    QLabel* m_summary;
    // Null until the fold is first opened, and again after each setPlans() on a closed fold.
    QWidget* m_list = nullptr;
    // Not touched by setPlans(), which is how an open fold stays open when its plans change.
    bool m_expanded = false;
};

// The board's scrolling page. A card or part that goes away with the focus in it (its plan
// changed or left, or it scrolled far out of view) leaves the focus on the page itself: handed
// to the next widget in line, the focus would scroll the page to wherever that one lies.
class BoardScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Qt asks for another focus widget when the focused one is hidden, and the request climbs
    // through the parents to here. The focused widget is then no longer visible, which tells this
    // case from a press of Tab, where the base class moves the focus as usual. Returning true says
    // that the focus has been placed.
    bool focusNextPrevChild(bool next) override {
        if (QWidget* focused = QApplication::focusWidget();
            focused && isAncestorOf(focused) && !focused->isVisible()) {
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        return QScrollArea::focusNextPrevChild(next);
    }
};

} // namespace

// Whole columns that fit, and at least one: a width of 839 gives 2, 840 gives 3, and 100 or even 0
// gives 1.
int PlansTab::columnsFor(int width) {
    return std::max(1, width / kColumnUnit);
}

PlansTab::~PlansTab() = default;

// Builds the board page once. The viewer and the create panel are added to the stack when they are
// first needed, and the contents of the scroll area are left to renderBody().
PlansTab::PlansTab(Inputs inputs, QWidget* parent) : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("plansTab"));
    const bool dark = m_in.dark;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_board = new QWidget(m_pages);
    auto* column = new QVBoxLayout(m_board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QColor primary = AppTheme::primary(dark);
    // The project with this id gets no autopilot banner, so code that uses m_autopilotBanner has
    // to check it for null.
    if (m_in.project.projectId != QLatin1String("__default__")) {
        auto* banner = new QWidget(m_board);
        banner->setObjectName(QStringLiteral("plansAutopilotBanner"));
        banner->setAttribute(Qt::WA_StyledBackground, true);
        // The id selector keeps the background and border to the banner itself. Without it the
        // labels inside would inherit them. The execution banner below does the same.
        banner->setStyleSheet(
            QStringLiteral("#plansAutopilotBanner{background:%1;border-bottom:1px solid %2;}")
                .arg(AppTheme::css(primary, 0.07), AppTheme::css(primary, 0.15)));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(glyphLabel(kPlansTabSparkle, primary, 18, banner));
        auto* line =
            new TextLabel(QStringLiteral("Ready to plan autonomously? The Autopilot researches and proposes "
                                         "plans for your approval."),
                          banner);
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
        row->addWidget(line, 1);
        // The button comes from the caller. Both the function and the widget it returns may be
        // absent, and the banner then holds just its glyph and text.
        if (m_in.startAutopilot) {
            if (QWidget* start = m_in.startAutopilot(banner))
                row->addWidget(start);
        }
        column->addWidget(banner);
        m_autopilotBanner = banner;
    }
    m_filterRow = new FilterChipRow(m_board);
    m_filterRow->setObjectName(QStringLiteral("planFilterRow"));
    column->addWidget(m_filterRow);

    const QColor orange = hueColor(Hue::orange);
    m_execBanner = new QWidget(m_board);
    m_execBanner->setObjectName(QStringLiteral("planExecutionBanner"));
    m_execBanner->setAttribute(Qt::WA_StyledBackground, true);
    m_execBanner->setCursor(Qt::PointingHandCursor);
    m_execBanner->setStyleSheet(
        QStringLiteral("#planExecutionBanner{background:%1;border:1px solid %2;border-radius:8px;}")
            .arg(AppTheme::css(orange, 0.10), AppTheme::css(orange, 0.35)));
    auto* bannerRow = new QHBoxLayout(m_execBanner);
    bannerRow->setContentsMargins(12, 8, 10, 8);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(new PulsingDot(orange, m_execBanner), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    m_execText = new TextLabel(m_execBanner);
    m_execText->setObjectName(QStringLiteral("planExecutionBannerText"));
    m_execText->setFont(PlanLook::sized(m_execText->font(), 9, QFont::DemiBold));
    m_execText->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(orange)));
    m_execTitle = new TextLabel(m_execBanner);
    m_execTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_execTitle->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    texts->addWidget(m_execText);
    texts->addWidget(m_execTitle);
    bannerRow->addLayout(texts, 1);
    bannerRow->addWidget(glyphLabel(kPlansTabChevron, orange, 18, m_execBanner));
    // Clicks on the banner arrive in eventFilter(), as it is a plain widget too.
    m_execBanner->installEventFilter(this);
    auto* bannerHolder = new QHBoxLayout();
    bannerHolder->setContentsMargins(12, 4, 12, 6);
    bannerHolder->addWidget(m_execBanner);
    column->addLayout(bannerHolder);

    auto* divider = new QFrame(m_board);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;border:none;")
                               .arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider))));
    column->addWidget(divider);

    m_body = new QStackedWidget(m_board);
    m_empty = new TextLabel(QStringLiteral("No plans yet"), m_body);
    m_empty->setObjectName(QStringLiteral("plansEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    m_body->addWidget(m_empty);
    m_scroll = new BoardScroll(m_body);
    m_scroll->setObjectName(QStringLiteral("plansBoard"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the view, and with the horizontal bar switched off the parts
    // have to fit into it; the board scrolls up and down.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);
    m_pages->addWidget(m_board);

    // Both sources are optional. Without projects the tab stays an empty board, and without a
    // trigger nothing here opens the create panel.
    if (m_in.projects)
        connect(m_in.projects, &CubitBase::stateChanged, this, &PlansTab::follow);
    if (m_in.addTrigger)
        connect(m_in.addTrigger, &ObservableBase::changed, this, &PlansTab::onAddTriggered);
    // Draws the empty board first, so the filter row and banners are in a proper state even if
    // follow() finds nothing loaded. If the project is already loaded, follow() fills the board at
    // once instead of waiting for the next state change.
    render();
    follow();
}

// Looks the active plan up at the time of the click, so it goes by the latest m_plans. The task
// plan id passed on may be unset, which renderBanner() words as an execution that is still
// starting. The release counts as handled even when there is nothing to open.
bool PlansTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_execBanner && event->type() == QEvent::MouseButtonRelease) {
        const auto active = std::find_if(m_plans.begin(), m_plans.end(), [](const ProjectPlan& p) {
            return p.status == QLatin1String("active");
        });
        if (active != m_plans.end() && m_in.openTaskMonitor)
            m_in.openTaskMonitor(active->linkedTaskPlanId);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs on every state change of the cubit, but passes on just a loaded detail of this tab's own
// project. In other states, such as another project being opened, the board keeps what it last
// showed.
void PlansTab::follow() {
    if (!m_in.projects)
        return;
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&m_in.projects->state())) {
        if (detail->project.projectId == m_in.project.projectId)
            setData(detail->plans, detail->logs, detail->autopilotStatus);
    }
}

void PlansTab::setData(std::vector<ProjectPlan> plans, std::vector<ProgressLog> logs,
                       std::optional<AutopilotState> autopilot) {
    // Refreshes come every few seconds while a plan runs; an unchanged board keeps its widgets.
    // Each plan's signature and log count are worked out once here; the cards' keys reuse them.
    QStringList parts;
    QHash<QString, QString> signatures;
    signatures.reserve(qsizetype(plans.size()));
    for (const ProjectPlan& p : plans) {
        QString plan = PlanBoard::signatureOf(p);
        // The copy goes into the lookup before the text is moved into parts, as the move leaves
        // the variable without its value.
        signatures.insert(p.projectPlanId, plan);
        parts << std::move(plan);
    }
    QHash<QString, int> logCounts;
    // Each log adds to the board's signature, but a log without a plan counts towards no card.
    for (const ProgressLog& l : logs) {
        parts << l.logId + QLatin1Char('|') + l.planId.value_or(QString());
        if (l.planId)
            ++logCounts[*l.planId];
    }
    // Of the autopilot just the status takes part, with a dash when there is none. A change in its
    // other fields alone redraws nothing.
    parts << (autopilot ? autopilot->status : QStringLiteral("-"));
    // Joining with a control character keeps a border between the parts, so that text moving from
    // the end of one to the start of the next still changes the whole.
    QString signature = parts.join(QChar(0x1d));
    // The first data counts as changed whatever it holds, because m_loaded is still false.
    const bool changed = !m_loaded || signature != m_signature;
    // The fields are replaced even when nothing changed, and before anything is drawn:
    // renderBody() takes its card keys from m_signatures and m_logCounts, and the open viewer is
    // given m_logs.
    m_plans = std::move(plans);
    m_logs = std::move(logs);
    m_signatures = std::move(signatures);
    m_logCounts = std::move(logCounts);
    m_autopilot = std::move(autopilot);
    // The open plan is matched by id, since m_open is a copy. If the plan has left the project its
    // viewer is closed; otherwise a changed board refreshes both the copy and the viewer.
    if (m_open) {
        const auto same = std::find_if(m_plans.begin(), m_plans.end(), [&](const ProjectPlan& p) {
            return p.projectPlanId == m_open->projectPlanId;
        });
        if (same == m_plans.end()) {
            closePlan();
        } else if (changed) {
            // The viewer is rebuilt only when something it shows may differ.
            m_open = *same;
            if (m_viewer)
                m_viewer->setPlan(*same, m_logs);
        }
    }
    if (!changed)
        return;
    m_loaded = true;
    m_signature = std::move(signature);
    render();
}

// A trigger that fires while the tab is not visible is dropped, not remembered. With a plan open
// the viewer stays in front, and the panel appears once the plan is closed.
void PlansTab::onAddTriggered() {
    if (!isVisible())
        return;
    m_creating = true;
    updatePage();
}

void PlansTab::render() {
    renderFilter();
    renderBanner();
    renderBody();
}

// Sets or, with no value, clears the filter. The banners are left out, as they do not depend on
// it.
void PlansTab::setFilter(std::optional<QString> status) {
    m_filter = std::move(status);
    renderFilter();
    renderBody();
}

// Offers "all" and one chip per status found, in order of first appearance. Visibility goes by all
// plans and not by the filtered ones, so when a filter leaves the board empty the row is still
// there to clear it.
void PlansTab::renderFilter() {
    m_filterRow->setVisible(!m_plans.empty());
    QList<WsFilterChipConfig> chips;
    chips.append(WsFilterChipConfig{QStringLiteral("all"), !m_filter, [this] { setFilter(std::nullopt); }});
    QStringList statuses;
    for (const ProjectPlan& p : m_plans)
        if (!statuses.contains(p.status))
            statuses << p.status;
    for (const QString& s : statuses)
        chips.append(WsFilterChipConfig{PlanLook::chipLabel(s), m_filter == s, [this, s] {
                                            // A second click on the chosen status goes back to all
                                            // plans.
                                            if (m_filter == s)
                                                setFilter(std::nullopt);
                                            else
                                                setFilter(s);
                                        }});
    m_filterRow->setChips(chips);
}

// The autopilot banner shows while there is no autopilot state or it is idle. The execution banner
// follows the first active plan among all plans, even if the filter hides that plan's card.
void PlansTab::renderBanner() {
    if (m_autopilotBanner)
        m_autopilotBanner->setVisible(!m_autopilot || m_autopilot->statusEnum() == AutopilotStatus::idle);
    const auto active = std::find_if(m_plans.begin(), m_plans.end(), [](const ProjectPlan& p) {
        return p.status == QLatin1String("active");
    });
    m_execBanner->setVisible(active != m_plans.end());
    if (active == m_plans.end()) {
        m_execText->clear();
        return;
    }
    m_execText->setText(active->linkedTaskPlanId
                            ? QStringLiteral("Execution in progress — tap to open Task Monitor")
                            : QStringLiteral("Execution starting — waiting for task agent…"));
    // The title is cut at a fixed 600 pixels, whatever the width of the banner, so the tooltip
    // carries it in full.
    m_execTitle->setText(m_execTitle->fontMetrics().elidedText(active->title, Qt::ElideRight, 600));
    m_execTitle->setToolTip(active->title);
}

// A plan without logs is not in the lookup, and value() then gives 0.
int PlansTab::logCountOf(const ProjectPlan& plan) const {
    return m_logCounts.value(plan.projectPlanId);
}

// Brings the page in line with the filtered plans in steps: take over parts whose key and kind are
// still wanted, make the missing ones, drop the rest, then put the widgets in order. With no plans
// to show, the whole page is thrown away and the empty text takes its place.
void PlansTab::renderBody() {
    const std::vector<ProjectPlan> plans = PlanBoard::filtered(m_plans, m_filter);
    if (plans.empty()) {
        // The parts hold plain pointers to widgets inside m_content, so they are forgotten before
        // it is deleted. With m_content null the next call with plans starts a fresh page.
        m_parts.clear();
        if (m_content)
            m_content->deleteLater();
        m_content = nullptr;
        m_body->setCurrentWidget(m_empty);
        return;
    }
    const bool fresh = !m_content;
    if (fresh) {
        m_content = new QWidget;
        m_content->setObjectName(QStringLiteral("plansBoardContent"));
        // Cards measured off screen change the page's height below the view: what is on screen
        // stays painted.
        m_content->setAttribute(Qt::WA_StaticContents);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(8, 10, 8, 24);
        column->setSpacing(kPartSpacing);
        // The stretch stays last, since parts are inserted in front of it, and keeps a short board
        // at the top.
        column->addStretch(1);
    }
    // The board changes in place, also when its shape changes: each part shown under a key the
    // new board still has stays (a grid keeps its cards, a fold stays open or closed), only what
    // differs in it changes, and only parts new to the board are made.
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    // Parts are taken out of this lookup as the new board claims them, so what remains at the end
    // is what has to go. It relies on the keys being unique within a board: a second part with the
    // same key would replace the first here, and its widget would never be dropped.
    QHash<QString, ShownPart> shown;
    for (ShownPart& part : m_parts)
        shown.insert(part.key, std::move(part));
    std::vector<ShownPart> next;
    for (const PlanBoardPart& part : PlanBoard::layout(plans)) {
        ShownPart view;
        auto kept = shown.find(part.key);
        // The kind must match as well, because the branches below cast and use the widget
        // according to it. A part with the same key but another kind stays in the lookup and is
        // removed later.
        if (kept != shown.end() && kept->kind == part.kind) {
            view = std::move(*kept);
            shown.erase(kept);
        }
        QString shape = part.shape();
        if (!view.widget) {
            view = makePart(part);
        } else if (part.kind == PlanBoardPart::Kind::Grid) {
            // A grid is refilled without comparing shapes. The card keys decide which cards
            // change, and the numbers have to be checked anyway when startIndex has moved.
            fillGrid(view.grid, part.plans, part.startIndex, true);
        } else if (part.kind == PlanBoardPart::Kind::Fold) {
            // Skipped for an equal shape, as setPlans() would throw away and rebuild the lines of
            // an open fold for nothing.
            if (view.shape != shape)
                static_cast<DeadPlansFold*>(view.widget)->setPlans(part.plans);
        } else if (view.shape != shape) {
            // A header whose text changed (a milestone's archived count) is made again.
            dropPart(column, view);
            view = makePart(part);
        }
        view.shape = std::move(shape);
        next.push_back(std::move(view));
    }
    // This must come before the placing below, which compares positions in the layout. Leftover
    // widgets would still take up places there.
    for (ShownPart& gone : shown)
        dropPart(column, gone);
    // After step i the places 0 to i are right. From A, B, C to A, C, B: A stays, C is found at 2
    // and moved to 1, and B is then already at 2. A new widget has index -1, so it is simply
    // inserted, and show() is needed because a child added to a page on screen starts out hidden.
    for (int i = 0; i < int(next.size()); ++i) {
        QWidget* widget = next[size_t(i)].widget;
        if (column->indexOf(widget) == i)
            continue;
        column->removeWidget(widget);
        column->insertWidget(i, widget);
        widget->show();
    }
    m_parts = std::move(next);
    // A new page goes into the view once it is whole: its grids then find their places at once.
    if (fresh)
        m_scroll->setWidget(m_content);
    m_body->setCurrentWidget(m_scroll);
}

// Makes the widget for one part as a child of m_content, which must exist by now. The grid pointer
// is set for grids alone, and the shape is filled in by renderBody().
PlansTab::ShownPart PlansTab::makePart(const PlanBoardPart& part) {
    ShownPart view;
    view.key = part.key;
    view.kind = part.kind;
    const QColor primary = AppTheme::primary(m_in.dark);
    switch (part.kind) {
    case PlanBoardPart::Kind::Proposals:
        view.widget =
            makeSection(kPlansTabSparkle, QStringLiteral("Board Proposals"), PlanLook::proposalColor());
        break;
    case PlanBoardPart::Kind::Plans:
        view.widget = makeSection(kPlansTabMap, QStringLiteral("Plans"), primary);
        break;
    case PlanBoardPart::Kind::Unassigned:
        view.widget = makeSection(kInbox, QStringLiteral("(Unassigned)"), hueColor(Hue::grey));
        break;
    case PlanBoardPart::Kind::Milestone:
        view.widget = makeMilestone(part.milestone, part.archived);
        break;
    case PlanBoardPart::Kind::Grid:
        view.grid = makeMasonryRow(part.plans, part.startIndex);
        view.widget = view.grid;
        break;
    case PlanBoardPart::Kind::Fold: {
        auto* fold = new DeadPlansFold(m_in.dark, m_content);
        fold->setPlans(part.plans);
        view.widget = fold;
        break;
    }
    case PlanBoardPart::Kind::Gap:
        // With the column's spacing on each side, the gap between proposals and plans.
        view.widget = new QWidget(m_content);
        // 14 - 2 * 6 leaves 2 pixels, and 6 + 2 + 6 makes up the full gap. The lower bound keeps
        // the height from going negative if the spacing is ever raised above half the gap.
        view.widget->setFixedHeight(std::max(0, kProposalsGap - 2 * kPartSpacing));
        break;
    }
    return view;
}

// Takes the widget out of the layout and hides it at once, while its deletion waits for the event
// loop. Hiding a widget that holds the focus is what leads to BoardScroll::focusNextPrevChild().
// Both pointers are cleared, so a second call does nothing.
void PlansTab::dropPart(QVBoxLayout* column, ShownPart& part) {
    if (!part.widget)
        return;
    column->removeWidget(part.widget);
    part.widget->hide();
    part.widget->deleteLater();
    part.widget = nullptr;
    part.grid = nullptr;
}

// A heading of glyph, label and a thin line that fills the rest of the row. The label's object
// name matters: sections() finds the text by it.
QWidget* PlansTab::makeSection(char16_t glyph, const QString& label, const QColor& color) {
    auto* section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("planSection"));
    auto* row = new QHBoxLayout(section);
    row->setContentsMargins(4, 6, 4, 2);
    row->setSpacing(6);
    row->addWidget(glyphLabel(glyph, color, 15, section));
    auto* text = new TextLabel(label, section);
    text->setObjectName(QStringLiteral("planSectionLabel"));
    text->setFont(PlanLook::sized(text->font(), 9.5, QFont::Bold));
    // The text gets a readable variant of the colour, while the glyph and the line use the colour
    // itself.
    text->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::readableInk(color, m_in.dark))));
    row->addWidget(text);
    auto* line = new QFrame(section);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(AppTheme::css(color, 0.25)));
    row->addWidget(line, 1);
    return section;
}

// The heading of a milestone, with a chip for its archived plans when there are some. The count is
// fixed once made, so renderBody() replaces the whole heading when it changes. The label shares
// its object name with makeSection(), and sections() therefore returns it with the "Milestone: "
// prefix.
QWidget* PlansTab::makeMilestone(const QString& milestone, int archived) {
    const QColor primary = AppTheme::primary(m_in.dark);
    auto* header = new QWidget(m_content);
    header->setObjectName(QStringLiteral("planSection"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 8, 4, 2);
    row->setSpacing(6);
    row->addWidget(glyphLabel(kFlag, primary, 15, header));
    auto* text = new TextLabel(QStringLiteral("Milestone: ") + milestone, header);
    text->setObjectName(QStringLiteral("planSectionLabel"));
    text->setFont(PlanLook::sized(text->font(), 9.5, QFont::Bold));
    text->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::primaryText(m_in.dark))));
    row->addWidget(text);
    if (archived > 0) {
        const QColor grey = hueColor(Hue::grey);
        auto* chip = new TextLabel(QString::number(archived) + QStringLiteral(" archived"), header);
        chip->setObjectName(QStringLiteral("milestoneArchived"));
        chip->setFont(PlanLook::sized(chip->font(), 7.5));
        chip->setStyleSheet(
            QStringLiteral("color:%1;background:%2;border-radius:4px;padding:0 5px;")
                .arg(AppTheme::css(AppTheme::chipInk(grey, 0.15, AppTheme::hardestSurface(m_in.dark))),
                     AppTheme::css(grey, 0.15)));
        row->addWidget(chip);
    }
    row->addStretch(1);
    return header;
}

// Sets up a new grid and fills it through fillGrid(), not in place because it has no cards to keep
// yet.
MasonryGrid* PlansTab::makeMasonryRow(const std::vector<ProjectPlan>& plans, int startIndex) {
    auto* grid = new MasonryGrid(m_content);
    grid->setObjectName(QStringLiteral("planGrid"));
    MasonryGrid::Metrics metrics;
    metrics.columnUnit = kColumnUnit;
    metrics.maxColumns = 0;
    metrics.columnPadding = 4;
    metrics.gapBelow = 8;
    grid->setMetrics(metrics);
    grid->setFitsContent(true);
    // Only the cards in view are built (and measured): a board of hundreds opens as fast as
    // one of tens.
    grid->setLazyHeights(kCardEstimate);
    grid->setFrameShape(QFrame::NoFrame);
    grid->viewport()->setAutoFillBackground(false);
    fillGrid(grid, plans, startIndex, false);
    return grid;
}

// Gives the grid its keys and a factory for the cards. In place, cards whose key is unchanged are
// kept; otherwise the grid is filled from scratch. startIndex is the number of plans counted
// before this grid, so that numbering runs on from one grid to the next.
void PlansTab::fillGrid(MasonryGrid* grid, const std::vector<ProjectPlan>& plans, int startIndex,
                        bool inPlace) {
    // A card is named by its plan and what it shows: a plan that changed gets a new card, the
    // others keep theirs.
    QStringList keys;
    keys.reserve(int(plans.size()));
    for (const ProjectPlan& p : plans) {
        // A plan with signature S and 3 logs gets the key S#3; a fourth log makes it S#4 and so
        // brings a new card. The card's number is left out on purpose of the key, so a plan that
        // merely moved keeps its card and is renumbered below.
        auto known = m_signatures.constFind(p.projectPlanId);
        keys << (known != m_signatures.constEnd() ? *known : PlanBoard::signatureOf(p)) + QLatin1Char('#') +
                    QString::number(logCountOf(p));
    }
    QPointer<PlansTab> self(this);
    // The grid builds cards as they come into view, which may be long after this call. The factory
    // therefore holds its own copy of the plans, shared between copies of the factory, instead of
    // pointing into a list that the next refresh replaces.
    auto shared = std::make_shared<const std::vector<ProjectPlan>>(plans);
    auto factory = [self, shared, startIndex](int i) -> QWidget* {
        // The factory has to return a widget, so without the tab it hands back an empty one.
        if (!self)
            return new QWidget;
        PlanCard::Inputs in;
        in.plan = shared->at(size_t(i));
        in.projectId = self->m_in.project.projectId;
        in.projects = self->m_in.projects;
        in.chat = self->m_in.chat;
        in.dark = self->m_in.dark;
        // Read when the card is built, not when the factory is made.
        in.logCount = self->logCountOf(in.plan);
        // Numbers start at 1: with a startIndex of 4 the first card of this grid is number 5.
        in.number = startIndex + i + 1;
        in.openTaskMonitor = self->m_in.openTaskMonitor;
        in.onOpen = [self](const ProjectPlan& plan) {
            if (self)
                self->openPlan(plan);
        };
        return new PlanCard(std::move(in));
    };
    if (!inPlace) {
        grid->setItems(int(plans.size()), factory, {}, keys);
        return;
    }
    // Kept cards may carry an old number, for example after a plan was added in an earlier grid.
    // The cast passes over widgets that are not plan cards, and equal numbers are left alone.
    grid->updateItems(int(plans.size()), factory, keys, [startIndex](QWidget* card, int i) {
        if (auto* plan = qobject_cast<PlanCard*>(card); plan && plan->number() != startIndex + i + 1)
            plan->setNumber(startIndex + i + 1);
    });
}

// Keeps a copy of the plan and shows it, reusing a viewer that is already there. Setting m_open
// and making sure of m_viewer both come before updatePage(), which uses the viewer without
// checking it.
void PlansTab::openPlan(const ProjectPlan& plan) {
    m_open = plan;
    if (m_viewer) {
        m_viewer->setPlan(plan, m_logs);
    } else {
        PlanViewerPane::Inputs in;
        in.plan = plan;
        in.projectId = m_in.project.projectId;
        in.logs = m_logs;
        in.projects = m_in.projects;
        in.chat = m_in.chat;
        in.dark = m_in.dark;
        in.openTaskMonitor = m_in.openTaskMonitor;
        QPointer<PlansTab> self(this);
        in.onClose = [self] {
            if (self)
                self->closePlan();
        };
        m_viewer = new PlanViewerPane(std::move(in), m_pages);
        m_pages->addWidget(m_viewer);
    }
    updatePage();
}

// Drops the viewer along with the plan. The call can come from the viewer's own onClose, so it is
// deleted later and not while its callback is still running. The page shown next is the create
// panel if m_creating is still set, otherwise the board.
void PlansTab::closePlan() {
    m_open.reset();
    if (m_viewer) {
        m_pages->removeWidget(m_viewer);
        m_viewer->hide();
        m_viewer->deleteLater();
        m_viewer = nullptr;
    }
    updatePage();
}

// An open plan wins over the create panel, and the panel over the board.
PlansTab::Shows PlansTab::shows() const {
    if (m_open)
        return Shows::Viewer;
    return m_creating ? Shows::Create : Shows::Board;
}

// Makes the stack match shows(). The create panel is built on its first showing, survives while a
// viewer covers it, and is thrown away once the board is back, so each new creation starts with a
// fresh panel.
void PlansTab::updatePage() {
    switch (shows()) {
    case Shows::Viewer:
        m_pages->setCurrentWidget(m_viewer);
        m_viewer->setFocus();
        return;
    case Shows::Create: {
        if (!m_create) {
            // The callbacks hold guarded pointers and a copy of the id, because the tab or the
            // cubit may be destroyed before they run or while the plan is being created.
            QPointer<PlansTab> self(this);
            QPointer<ProjectCubit> projects = m_in.projects;
            const QString projectId = m_in.project.projectId;
            WsAiCreatePanel::Config config;
            config.hint = QStringLiteral("e.g. Migrate auth module to Firebase v2, set up CI pipeline…");
            config.submitLabel = QStringLiteral("Create Plan");
            config.subtitle = QStringLiteral("Describe what you want to plan and AI will set it up for you.");
            config.onSubmit = [self, projects, projectId](QString text) -> QCoro::Task<void> {
                // Null when the cubit is gone or was never given. The exception ends the task as
                // failed, and the message about success is not shown.
                if (!projects)
                    throw PlainException(QStringLiteral("The project is not open."));
                co_await projects->createPlan(projectId, text.trimmed());
                // The panel closes and the new plan lands among the others, maybe out of view.
                if (self)
                    Snack::show(self, QStringLiteral("Plan created. It is on the board among the plans."),
                                4000);
            };
            config.onClose = [self] {
                if (!self)
                    return;
                // Cleared first, since updatePage() would otherwise choose the create page again.
                self->m_creating = false;
                self->updatePage();
            };
            m_create = new WsAiCreatePanel(std::move(config), m_pages);
            m_pages->addWidget(m_create);
        }
        m_pages->setCurrentWidget(m_create);
        return;
    }
    case Shows::Board:
        if (m_create) {
            m_pages->removeWidget(m_create);
            // Deleted later because this can run inside the panel's own onClose.
            m_create->deleteLater();
            m_create = nullptr;
        }
        m_pages->setCurrentWidget(m_board);
        return;
    }
}

QList<MasonryGrid*> PlansTab::grids() const {
    QList<MasonryGrid*> out;
    for (const ShownPart& part : m_parts)
        if (part.grid)
            out << part.grid;
    return out;
}

// Lists the plan cards in board order. The grids build cards lazily, and places where cardAt()
// yields no PlanCard are skipped, so there can be fewer cards than plans.
QList<PlanCard*> PlansTab::cards() const {
    QList<PlanCard*> out;
    for (MasonryGrid* grid : grids())
        for (int i = 0; i < grid->count(); ++i)
            if (auto* card = qobject_cast<PlanCard*>(grid->cardAt(i)))
                out << card;
    return out;
}

// Reads the headings back from the widgets, in board order. Grids, folds and gaps have no heading
// and are passed over.
QStringList PlansTab::sections() const {
    QStringList out;
    for (const ShownPart& part : m_parts) {
        if (part.kind == PlanBoardPart::Kind::Grid || part.kind == PlanBoardPart::Kind::Fold ||
            part.kind == PlanBoardPart::Kind::Gap)
            continue;
        if (auto* label = part.widget->findChild<QLabel*>(QStringLiteral("planSectionLabel")))
            out << label->text();
    }
    return out;
}

QStringList PlansTab::foldSummaries() const {
    QStringList out;
    for (const ShownPart& part : m_parts) {
        if (part.kind != PlanBoardPart::Kind::Fold)
            continue;
        if (auto* label = part.widget->findChild<QLabel*>(QStringLiteral("deadPlansSummary")))
            out << label->text();
    }
    return out;
}

QStringList PlansTab::partKeys() const {
    QStringList out;
    for (const ShownPart& part : m_parts)
        out << part.key;
    return out;
}

// Null when no part has the key. The widget belongs to the board and goes away when a later render
// drops its part.
QWidget* PlansTab::partWidget(const QString& key) const {
    for (const ShownPart& part : m_parts)
        if (part.key == key)
            return part.widget;
    return nullptr;
}

// Null while no plan is open.
PlanViewerPane* PlansTab::viewer() const {
    return m_viewer;
}

// Null until the create page is first shown, and again once the board has replaced it.
WsAiCreatePanel* PlansTab::createPanel() const {
    return m_create;
}

bool PlansTab::showsEmpty() const {
    return m_body->currentWidget() == m_empty;
}

// isHidden() tells whether the banner itself was hidden, so the answer holds even while the tab is
// not on screen, where isVisible() would be false. The same goes for executionBannerText().
bool PlansTab::showsAutopilotBanner() const {
    return m_autopilotBanner && !m_autopilotBanner->isHidden();
}

QString PlansTab::executionBannerText() const {
    return m_execBanner->isHidden() ? QString() : m_execText->text();
}

} // namespace ks::inline plans

#include "moc_plans_tab.cpp"
