/*
 * Builds a project's groups tab as one stack of widgets: a scrolling page, a spinner, the group
 * builder and a meeting's detail, with showCurrent() choosing which is in front. The page draws
 * groups from the groups cubit and draws both live and past meetings from one list, m_meetings,
 * which loadMeetings() fills. Cubit changes, triggers and buttons lead to a load, and its answer
 * to the rebuild functions, which update a grid in place where one is up and otherwise clear the
 * section and build it anew. Loads and dialogs are coroutines, so the panel may be gone when they
 * resume; they hold a QPointer to it and test that first. An opened meeting is fetched apart from
 * the list and, while live, polled until it ends or is closed.
 */
#include "groups/project_groups_panel.h"

#include "agents_state/agents_cubit.h"
#include "groups/group_builder_panel.h"
#include "groups/meeting_detail_view.h"
#include "groups/meeting_history_card.h"
#include "groups/meeting_palette.h"
#include "groups/tag_cloud_panel.h"
#include "groups_state/agent_group_api.h"
#include "groups_state/agent_group_cubit.h"
#include "groups_state/board_meeting_cubit.h"
#include "groups_state/tags_cubit.h"
#include "project_state/project_cubit.h"
#include "shared/clock.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/observable.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "ui/clamped_label.h"
#include "ui/confirm_dialog.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/text_label.h"
#include "workspace/context_drag.h"
#include "workspace/tab_poller.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

namespace ks::inline groups {

namespace {

constexpr char16_t kGroups = IconGlyph::group;
constexpr char16_t kRefresh = IconGlyph::refresh;
constexpr char16_t kProjectGroupsForum = IconGlyph::forum;
constexpr char16_t kProjectGroupsAgent = IconGlyph::smartToy;
constexpr char16_t kLoop = IconGlyph::loop;
constexpr char16_t kEdit = IconGlyph::edit;
constexpr char16_t kProjectGroupsClose = IconGlyph::close;
constexpr char16_t kChevron = IconGlyph::chevronRight;
constexpr char16_t kWarning = IconGlyph::warning;

// The icon is one character of the icon font, drawn as text, so `size` is a font size in pixels. A
// single QChar carries it, which limits icons to code points that fit in 16 bits.
QLabel* glyph(char16_t g, int size, const QColor& colour, QWidget* parent) {
    auto* l = new TextLabel(QString(QChar(g)), parent);
    l->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; color: %3;")
                         .arg(AppTheme::iconFontFamily())
                         .arg(size)
                         .arg(AppTheme::css(colour)));
    return l;
}

// PlainText matters because names, topics and messages come through here: with Qt's automatic
// detection, a text holding tags would be drawn as markup instead of as written.
QLabel* text(const QString& t, QWidget* parent, const QString& css = {}) {
    auto* l = new TextLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!css.isEmpty())
        l->setStyleSheet(css);
    return l;
}

// Wrapped text of at most `lines` whole lines, cut with an ellipsis.
QLabel* clamped(const QString& t, int lines, QWidget* parent, const QString& css = {}) {
    auto* l = new ClampedLabel(t, lines, parent);
    if (!css.isEmpty())
        l->setStyleSheet(css);
    return l;
}

// The label alone stands for the wait; nothing in it moves, so dropping the box leaves no
// animation to stop.
QWidget* spinnerBox(const QString& label, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    auto* t = new TextLabel(label, w);
    t->setAlignment(Qt::AlignCenter);
    l->addWidget(t);
    return w;
}

// Used both for the pill's fill and for working out its text colour. The two must agree, or the
// ink is chosen for a background that is not the one drawn.
constexpr double kGroupsPillTint = 0.15;

// A pill filled with its colour over `ground`, its text in the colour where that reads there.
QString pillCss(const QColor& c, const QColor& ground) {
    return QStringLiteral("border-radius: 8px; padding: 1px 8px; background: %1; color: %2;")
        .arg(AppTheme::css(c, kGroupsPillTint), AppTheme::css(AppTheme::chipInk(c, kGroupsPillTint, ground)));
}

// Shared by the live frame's style and by liveGround(), so that text colours are worked out
// against the tint really painted.
double liveTint(bool dark) {
    return dark ? 0.08 : 0.05;
}

// What the live section's texts stand on: its tint of green over the page.
QColor liveGround(bool dark) {
    // The tint is see-through, so contrast can't be measured against it directly; laid over the
    // surface colour it gives the colour that the pills and heading stand on.
    return AppTheme::over(AppTheme::withAlpha(project::meetingPalette::green(), liveTint(dark)),
                          AppTheme::hardestSurface(dark));
}

// A card that runs an action on a click.
class ClickCard : public QFrame {
public:
    using QFrame::QFrame;
    // May be left empty; a click then does nothing.
    std::function<void()> onClick;

protected:
    // The base handler isn't called, since QWidget's would ignore the event and pass it to the
    // parent. Keeping the press also makes Qt send the matching release here.
    void mousePressEvent(QMouseEvent* e) override { m_pressed = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A click counts only if the left button went down on the card and comes up inside it, so
        // sliding off before letting go cancels it.
        if (m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
            onClick();
        // Written after the callback has run, so a callback must not delete the card outright. The
        // rebuild functions use deleteLater() and keep to this.
        m_pressed = false;
    }

private:
    bool m_pressed = false;
};

// One set-up for the group grid and the history grid, which differ here only in column unit.
// Callers add the object name, the items and, for history, lazy heights.
MasonryGrid* makeGrid(int unit, QWidget* parent) {
    auto* grid = new MasonryGrid(parent);
    MasonryGrid::Metrics metrics;
    metrics.columnUnit = unit;
    metrics.maxColumns = 0;
    grid->setMetrics(metrics);
    grid->setFitsContent(true);
    grid->setFrameShape(QFrame::NoFrame);
    return grid;
}

} // namespace

// Whole columns that fit, never fewer than one. With columns of 260, a width of 700 gives 700 /
// 260 = 2, and a width of 200 gives 0, raised to 1. The inner max keeps a column width of zero
// from dividing by zero.
int ProjectGroupsPanel::columnsFor(int width, int columnWidth) {
    return std::max(1, width / std::max(1, columnWidth));
}

// Asks the card's class for the wording, so that historyKeys() can include the pill without a
// second copy of the rules.
QString ProjectGroupsPanel::historyPill(const BoardMeeting& m) {
    return MeetingHistoryCard::pillText(m);
}

// Gives "speaker: content" for the newest message, just the content when the speaker is empty, and
// an empty string for an empty transcript, which last() could not be called on.
QString ProjectGroupsPanel::lastLine(const BoardMeeting& m) {
    if (m.transcript.isEmpty())
        return QString();
    const BoardMessage& last = m.transcript.last();
    QString content = last.content;
    // The limit covers the content only: 130 characters become the first 120 plus the ellipsis,
    // and the speaker's name comes on top of that.
    if (content.size() > 120)
        content = content.left(120) + QStringLiteral("…");
    const QString speaker = last.speaker();
    return speaker.isEmpty() ? content : speaker + QStringLiteral(": ") + content;
}

// Takes the first non-empty of topic and group name, then falls back to the start date: a nameless
// meeting begun on 5 March is titled "Meeting Mar 5".
QString ProjectGroupsPanel::dragTitle(const BoardMeeting& m) {
    if (m.topic && !m.topic->isEmpty())
        return *m.topic;
    if (m.groupName && !m.groupName->isEmpty())
        return *m.groupName;
    // The English locale is fixed so that the month matches the English word before it, whatever
    // the system language is.
    return QStringLiteral("Meeting ") +
           QLocale(QLocale::English).toString(m.startedAt, QStringLiteral("MMM d"));
}

// Widgets come first, then connections, then one draw from the present state. The rebuild
// functions use the layouts and the pulse animation without null checks, so none of them may run
// before these exist.
ProjectGroupsPanel::ProjectGroupsPanel(const WorkspaceTabContext& context, MaybeNull<AgentGroupCubit> groups,
                                       MaybeNull<TagsCubit> tags, QWidget* parent)
    : QWidget(parent), m_context(context), m_projectId(context.project.projectId), m_groups(groups),
      m_tags(tags) {
    setObjectName(QStringLiteral("projectGroupsPanel"));
    // Without a backend there is no API to ask, and loadMeetings() turns that into an error text.
    // The object is reached through the backend and is not the panel's to delete.
    if (context.deps.backend)
        m_api = &AgentGroupApi::of(*context.deps.backend);
    const bool dark = context.dark;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("groupsPage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_page = scroll;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    // Live now.
    m_live = new QFrame(body);
    m_live->setObjectName(QStringLiteral("groupsLive"));
    const QColor green = project::meetingPalette::green();
    // The selector names this one frame. A bare rule would pass down to the cards and labels
    // inside, which are frames too, and give each its own border and fill.
    m_live->setStyleSheet(
        QStringLiteral("QFrame#groupsLive { border-radius: 12px; background: %1; border: 1px solid %2; }")
            .arg(AppTheme::css(green, liveTint(dark)), AppTheme::css(green, 0.35)));
    const QColor liveOn = liveGround(dark);
    auto* liveColumn = new QVBoxLayout(m_live);
    auto* liveHeader = new QHBoxLayout;
    auto* dot = new TextLabel(m_live);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("border-radius: 4px; background: %1;").arg(AppTheme::css(green)));
    auto* pulse = new QGraphicsOpacityEffect(dot);
    dot->setGraphicsEffect(pulse);
    // Animates the effect's opacity rather than the dot's style, so no style sheet is parsed again
    // for each frame. The dot owns both the effect and the animation.
    auto* anim = new QPropertyAnimation(pulse, "opacity", dot);
    anim->setDuration(1800);
    // The first and last key values are equal, so the loop joins without a jump: 0.4 at the start,
    // 1.0 after 900 ms, 0.4 again at 1800 ms.
    anim->setKeyValueAt(0, 0.4);
    anim->setKeyValueAt(0.5, 1.0);
    anim->setKeyValueAt(1, 0.4);
    anim->setEasingCurve(QEasingCurve::InOutSine);
    // Runs until stopped. It isn't started here; updateLivePulse() does that once the dot can be
    // seen.
    anim->setLoopCount(-1);
    m_livePulse = anim;
    liveHeader->addWidget(dot);
    liveHeader->addWidget(text(QStringLiteral("Live Now"), m_live,
                               QStringLiteral("font-weight: 600; color: %1;")
                                   .arg(AppTheme::css(AppTheme::readableOn(green, liveOn)))));
    m_liveCount = text(QString(), m_live, pillCss(green, liveOn));
    liveHeader->addWidget(m_liveCount);
    liveHeader->addStretch(1);
    liveColumn->addLayout(liveHeader);
    m_liveList = new QVBoxLayout;
    liveColumn->addLayout(m_liveList);
    column->addWidget(m_live);

    m_groupsSection = new QWidget(body);
    m_groupsSection->setObjectName(QStringLiteral("groupsSection"));
    m_groupsLayout = new QVBoxLayout(m_groupsSection);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_groupsSection);

    auto* rule = new QFrame(body);
    rule->setFixedHeight(1);
    rule->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppTheme::css(AppTheme::mutedMark(dark), 0.25)));
    column->addWidget(rule);
    auto* pastHeader = new QHBoxLayout;
    pastHeader->addWidget(
        text(QStringLiteral("Past Meetings"), body, QStringLiteral("font-weight: 600; font-size: 15px;")), 1);
    auto* refreshMeetings = new IconButton(kRefresh, QStringLiteral("Refresh meetings"), body);
    refreshMeetings->setObjectName(QStringLiteral("groupsRefreshMeetings"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(refreshMeetings, &QToolButton::clicked, this, [this] { loadMeetings(); });
    pastHeader->addWidget(refreshMeetings);
    column->addLayout(pastHeader);
    m_history = new QWidget(body);
    m_history->setObjectName(QStringLiteral("groupsHistory"));
    m_historyLayout = new QVBoxLayout(m_history);
    m_historyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_history);
    // Takes up the spare height, so a short page keeps its sections at the top instead of
    // spreading them out.
    column->addStretch(1);
    scroll->setWidget(body);
    m_stack->addWidget(m_page);
    // Stands in the stack for the time between clicking a meeting and getting its first answer;
    // the sections on the page make their own boxes for their loads.
    m_spinner = spinnerBox(QStringLiteral("Loading…"), m_stack);
    m_stack->addWidget(m_spinner);

    if (m_groups)
        connect(m_groups, &CubitBase::stateChanged, this, &ProjectGroupsPanel::rebuildGroups);
    if (BoardMeetingCubit* meetings = context.deps.meetings) {
        // Every state redraws the live section from the list already held. Only running, stopped
        // and complete ask for a new read, as only that can bring in a changed meeting.
        connect(meetings, &CubitBase::stateChanged, this, [this, meetings] {
            rebuildLive();
            const BoardMeetingState& s = meetings->state();
            if (std::holds_alternative<BoardMeetingRunning>(s) ||
                std::holds_alternative<BoardMeetingStopped>(s) ||
                std::holds_alternative<BoardMeetingComplete>(s))
                scheduleReload();
        });
    }
    if (ProjectCubit* projects = context.deps.projects) {
        // Held by a shared pointer because the connected lambda needs the last status after the
        // constructor has returned, and must be able to write it from a const call operator.
        auto lastStatus = std::make_shared<std::optional<AutopilotStatus>>();
        auto statusOf = [](const ProjectState& s) -> std::optional<AutopilotStatus> {
            const auto* d = std::get_if<ProjectDetailLoaded>(&s);
            if (!d || !d->autopilotStatus)
                return std::nullopt;
            return d->autopilotStatus->statusEnum();
        };
        *lastStatus = statusOf(projects->state());
        connect(projects, &CubitBase::stateChanged, this, [this, projects, lastStatus, statusOf] {
            const std::optional<AutopilotStatus> now = statusOf(projects->state());
            // Project states can repeat the same status, so only a change counts: going from
            // another status to completed asks for one reload, and further completed states ask
            // for none. Having no loaded detail counts as a status of its own.
            const bool changed = now != *lastStatus;
            *lastStatus = now;
            if (changed && now &&
                (*now == AutopilotStatus::awaitingApproval || *now == AutopilotStatus::completed ||
                 *now == AutopilotStatus::failed))
                scheduleReload();
        });
    }
    // The change itself is the signal; no value is read from the trigger. The same holds for the
    // refresh trigger below.
    if (context.addTrigger)
        connect(context.addTrigger, &ObservableBase::changed, this,
                [this] { openBuilder(QStringLiteral("new")); });
    if (context.refreshTrigger)
        connect(context.refreshTrigger, &ObservableBase::changed, this, [this] {
            if (m_groups)
                m_groups->loadGroups(m_projectId);
        });
    // A signal reports only later changes, so the present state is drawn once by hand. With no
    // meetings read yet, this also hides the live section.
    rebuildGroups();
    rebuildLive();
    rebuildHistory();
    QPointer<ProjectGroupsPanel> self(this);
    // The first loads wait for the event loop, so that no state change or redraw comes while the
    // panel is still being constructed.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // The cubit is passed in and may already hold groups or be loading them; only an
            // untouched one is asked. Meetings are kept by this panel itself, so they are read
            // regardless.
            if (self->m_groups && std::holds_alternative<AgentGroupInitial>(self->m_groups->state()))
                self->m_groups->loadGroups(self->m_projectId);
            self->loadMeetings();
        },
        Qt::QueuedConnection);
}

ProjectGroupsPanel::~ProjectGroupsPanel() {
    // The poll callback holds a bare `this`, so polling must end before the members it reads are
    // destroyed.
    stopDetailRefresh();
}

void ProjectGroupsPanel::stopDetailRefresh() {
    // Not at once: this may run inside the poll's own tick.
    if (m_detailTimer) {
        m_detailTimer->setWanted(false);
        m_detailTimer->deleteLater();
        // Null means "not refreshing": detailRefreshing() reports it, and fetchDetail() uses it to
        // tell whether the end of a meeting has been handled.
        m_detailTimer = nullptr;
    }
}

// Tells only which widget of the stack is in front. The tab may still be hidden, so callers that
// care test isVisible() as well.
bool ProjectGroupsPanel::showsPage() const {
    return m_stack->currentWidget() == m_page;
}

bool ProjectGroupsPanel::detailRefreshing() const {
    return m_detailTimer != nullptr;
}

QStringList ProjectGroupsPanel::liveTitles() const {
    QStringList out;
    for (const BoardMeeting& m : m_meetings) {
        if (m.isLive())
            out << (m.topic ? *m.topic : m.groupName ? *m.groupName : QStringLiteral("Board Meeting"));
    }
    return out;
}

void ProjectGroupsPanel::scheduleReload() {
    // With the builder or a detail in front the request is dropped, not put off. fetchDetail()
    // reads the list itself when the watched meeting ends.
    if (!showsPage())
        return;
    // Off screen the list is read once when the tab comes back; on screen one read waits at a
    // time, however many meeting states arrive meanwhile.
    if (!isVisible()) {
        m_reloadDue = true;
        return;
    }
    if (m_reloadWaiting)
        return;
    // The first request starts the wait and later ones neither add to it nor extend it: three
    // states arriving within the delay end in one loadMeetings().
    m_reloadWaiting = true;
    KsTimer* once = Clock::instance().createPause(this);
    once->setSingleShot(true);
    connect(once, &KsTimer::timeout, this, [this, once] {
        // Deferred, because the timer is still emitting this very signal.
        once->deleteLater();
        m_reloadWaiting = false;
        // The tab may have been hidden during the wait; the read is then left to showEvent().
        if (!isVisible()) {
            m_reloadDue = true;
            return;
        }
        loadMeetings();
    });
    once->start(kReloadDelayMs);
}

void ProjectGroupsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateLivePulse();
    // The exchange reads and clears the mark in one step, before showsPage() is tested, so the
    // mark is used up whichever widget is in front.
    if (std::exchange(m_reloadDue, false) && showsPage())
        loadMeetings();
}

void ProjectGroupsPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateLivePulse();
}

// Must be called wherever either condition may change: showEvent(), hideEvent() and the end of
// rebuildLive().
void ProjectGroupsPanel::updateLivePulse() {
    // The dot pulses only while someone can see it: a hidden tab keeps no frame timer going.
    const bool seen = isVisible() && !m_live->isHidden();
    if (seen && m_livePulse->state() != QAbstractAnimation::Running)
        m_livePulse->start();
    else if (!seen)
        m_livePulse->stop();
}

// The order is the rule: builder, then spinner, then detail, then page. Closing the one in front
// therefore uncovers what was below it, such as a detail under the builder. Callers set or clear
// the members first and call this last.
void ProjectGroupsPanel::showCurrent() {
    if (m_builder) {
        m_stack->setCurrentWidget(m_builder);
        return;
    }
    if (m_detailLoading) {
        m_stack->setCurrentWidget(m_spinner);
        return;
    }
    if (m_detail) {
        m_stack->setCurrentWidget(m_detail);
        return;
    }
    m_stack->setCurrentWidget(m_page);
}

// ---- groups ------------------------------------------------------------------------------

void ProjectGroupsPanel::rebuildGroups() {
    // Having no cubit counts as loading, which also keeps the code below from reaching through a
    // null pointer.
    const bool loading = !m_groups || std::holds_alternative<AgentGroupLoading>(m_groups->state());
    // A reload leaves the grid as it is until its answer; the answer changes it in place.
    if (loading && m_groupsGrid)
        return;
    const std::vector<AgentGroup> groups = loading ? std::vector<AgentGroup>() : m_groups->currentGroups();
    // Both sides are needed: without a grid there is nothing to update, and with no groups left
    // the grid must give way to the empty box below.
    if (!groups.empty() && m_groupsGrid) {
        QPointer<ProjectGroupsPanel> self(this);
        m_groupsGrid->updateItems(
            int(groups.size()),
            [self, groups](int i) -> QWidget* { return self ? self->groupCard(groups[size_t(i)]) : nullptr; },
            groupKeys(groups), {});
        return;
    }
    // Cleared before its widget is dropped, so that the next rebuild makes a new grid instead of
    // updating one that is about to be deleted.
    m_groupsGrid = nullptr;
    while (QLayoutItem* item = m_groupsLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        // takeAt() hands over the layout item but not its widget, so the two are released
        // separately.
        delete item;
    }
    const bool dark = m_context.dark;
    if (loading) {
        m_groupsLayout->addWidget(spinnerBox(QStringLiteral("Loading groups…"), m_groupsSection));
        return;
    }
    if (groups.empty()) {
        auto* box = new QFrame(m_groupsSection);
        box->setObjectName(QStringLiteral("groupsEmpty"));
        box->setStyleSheet(QStringLiteral("QFrame#groupsEmpty { border-radius: 12px; border: 1px solid %1; }")
                               .arg(AppTheme::css(AppTheme::mutedMark(dark), 0.3)));
        auto* l = new QVBoxLayout(box);
        auto* icon = glyph(kGroups, 36, AppTheme::mutedMark(dark), box);
        icon->setAlignment(Qt::AlignCenter);
        l->addWidget(icon);
        auto* title = text(QStringLiteral("No groups yet"), box, QStringLiteral("font-weight: 600;"));
        title->setAlignment(Qt::AlignCenter);
        l->addWidget(title);
        auto* hint =
            text(QStringLiteral("Tap + to create a group and run structured\ndiscussions between agents."),
                 box, QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
        hint->setAlignment(Qt::AlignCenter);
        l->addWidget(hint);
        m_groupsLayout->addWidget(box);
        return;
    }
    auto* header = new QWidget(m_groupsSection);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(
        text(QStringLiteral("Your Groups"), header, QStringLiteral("font-weight: 600; font-size: 15px;")), 1);
    auto* refresh = new IconButton(kRefresh, QStringLiteral("Refresh groups"), header);
    refresh->setObjectName(QStringLiteral("groupsRefresh"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (m_groups)
            m_groups->loadGroups(m_projectId);
    });
    row->addWidget(refresh);
    m_groupsLayout->addWidget(header);

    auto* grid = makeGrid(kGroupColumn, m_groupsSection);
    grid->setObjectName(QStringLiteral("groupsGrid"));
    QPointer<ProjectGroupsPanel> self(this);
    // The builder function holds its own copy of the groups because the grid may call it after
    // this method has returned. Mind the argument order: the keys come last here but third in
    // updateItems().
    grid->setItems(
        int(groups.size()),
        [self, groups](int i) -> QWidget* { return self ? self->groupCard(groups[size_t(i)]) : nullptr; }, {},
        groupKeys(groups));
    m_groupsGrid = grid;
    m_groupsLayout->addWidget(grid);
    // Belongs to the same layout as the grid, so it survives updates in place and is made anew
    // only when the section is cleared.
    auto* cloud = new TagCloudPanel(m_tags, m_groupsSection);
    m_groupsLayout->addWidget(cloud);
}

// A key is the group's id plus a revision that rises when the group reads differently. While its
// JSON stays the same, "a#1" remains "a#1"; after a rename it becomes "a#2", and the grid sees a
// changed item.
QStringList ProjectGroupsPanel::groupKeys(const std::vector<AgentGroup>& groups) {
    QStringList keys;
    keys.reserve(qsizetype(groups.size()));
    for (const AgentGroup& g : groups) {
        // The whole JSON is compared, not just what the card draws, because the card's callbacks
        // hold a copy of the group and would otherwise go on using the old one.
        const QString reads = QString::fromStdString(g.toJson().dump());
        auto& [read, revision] = m_groupRevisions[g.groupId];
        if (read != reads) {
            read = reads;
            ++revision;
        }
        keys << g.groupId + u'#' + QString::number(revision);
    }
    return keys;
}

// The card is made without a parent and handed to the grid that asked for it. Its callbacks reach
// the panel through a QPointer, as the two need not go at the same moment.
QWidget* ProjectGroupsPanel::groupCard(const AgentGroup& g) {
    const bool dark = m_context.dark;
    QPointer<ProjectGroupsPanel> self(this);
    auto* card = new ClickCard;
    card->setObjectName(QStringLiteral("groupCard"));
    card->setProperty("groupId", g.groupId);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(
        QStringLiteral("QFrame#groupCard { border-radius: 12px; background: %1; border: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::noteCardColor(g.groupId, dark)),
                 AppTheme::css(AppTheme::noteBorderColor(g.groupId, dark))));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 8, 10);
    auto* top = new QHBoxLayout;
    top->addWidget(glyph(kGroups, 20, AppTheme::primary(dark), card));
    // The pill's text colour is measured against this card's own fill, which varies with the group
    // id, not against the page.
    if (g.autoTrigger)
        top->addWidget(
            text(QStringLiteral("auto"), card,
                 pillCss(project::meetingPalette::green(), AppTheme::noteCardColor(g.groupId, dark))));
    top->addStretch(1);
    auto* del = new IconButton(kProjectGroupsClose, QStringLiteral("Delete group"), card);
    del->setObjectName(QStringLiteral("groupDelete"));
    del->setColors(AppTheme::errorColor(dark), QColor(), 14);
    top->addWidget(del);
    col->addLayout(top);
    auto* name = clamped(g.name, 2, card, QStringLiteral("font-weight: 600;"));
    name->setObjectName(QStringLiteral("groupName"));
    col->addWidget(name);
    if (g.description && !g.description->isEmpty()) {
        auto* d = clamped(*g.description, 2, card,
                          QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
        d->setObjectName(QStringLiteral("groupDescription"));
        col->addWidget(d);
    }
    auto* bottom = new QHBoxLayout;
    const QColor muted = AppTheme::muted(dark);
    bottom->addWidget(glyph(kProjectGroupsAgent, 14, muted, card));
    bottom->addWidget(text(QString::number(g.memberAgentNames.size()), card));
    bottom->addSpacing(8);
    bottom->addWidget(glyph(kLoop, 14, muted, card));
    bottom->addWidget(text(QString::number(g.discussionRounds), card));
    bottom->addStretch(1);
    auto* edit = new IconButton(kEdit, QStringLiteral("Edit group"), card);
    edit->setObjectName(QStringLiteral("groupEdit"));
    bottom->addWidget(edit);
    col->addLayout(bottom);
    // Only the id is kept, so openBuilder() looks up the group as it is at that time. The button
    // consumes its own clicks, so the card's onClick does not run as well.
    QObject::connect(edit, &QToolButton::clicked, card, [self, id = g.groupId] {
        if (self)
            self->openBuilder(id);
    });
    QObject::connect(del, &QToolButton::clicked, card, [self, g] {
        if (self)
            self->confirmDelete(g);
    });
    // Goes to the meetings cubit rather than to a view of this panel; without that cubit the click
    // does nothing.
    card->onClick = [self, g] {
        if (self && self->m_context.deps.meetings)
            self->m_context.deps.meetings->selectGroup(g, self->m_projectId);
    };
    return card;
}

// The group is taken by value because the dialog outlasts the call: the card whose lambda holds
// the original may be rebuilt while the question is open.
QCoro::Task<void> ProjectGroupsPanel::confirmDelete(AgentGroup group) {
    QPointer<ProjectGroupsPanel> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Delete Group?");
    request.paragraphs = {QStringLiteral("Delete \"") + group.name +
                          QStringLiteral("\"? This cannot be undone.")};
    request.yesText = QStringLiteral("Delete");
    request.yesIsDestructive = true;
    request.objectName = QStringLiteral("deleteGroupDialog");
    const bool yes = co_await askConfirmation(this, std::move(request));
    // The panel and the cubit are tested again after the wait, since either may have gone while
    // the dialog was up.
    if (yes && self && self->m_groups)
        self->m_groups->deleteGroup(group.groupId);
}

// ---- builder -----------------------------------------------------------------------------

void ProjectGroupsPanel::openBuilder(const QString& target) {
    // There is at most one builder. Opening another discards the one in the stack along with what
    // was typed in it.
    if (m_builder)
        closeBuilder();
    std::optional<AgentGroup> group;
    // "new" is a reserved target and not an id; it leaves `group` empty, which is how the builder
    // is told to start a new group.
    if (target != QLatin1String("new") && m_groups)
        group = m_groups->find(target);
    QPointer<ProjectGroupsPanel> self(this);
    m_builder = new GroupBuilderPanel(
        m_groups, m_context.deps.agents, m_tags, group, m_projectId,
        [self] {
            if (self)
                self->closeBuilder();
        },
        [self](const AgentGroup& saved) {
            if (!self)
                return;
            self->closeBuilder();
            // The cloud under the grid counts the saved group's tags too.
            if (!saved.tags.isEmpty() && self->m_tags)
                self->m_tags->load();
        },
        m_context.dark, m_stack);
    m_stack->addWidget(m_builder);
    showCurrent();
}

void ProjectGroupsPanel::closeBuilder() {
    if (!m_builder)
        return;
    m_stack->removeWidget(m_builder);
    m_builder->hide();
    // Not deleted at once: both builder callbacks come here from within the builder, and the
    // saving one still reads `saved` afterwards.
    m_builder->deleteLater();
    // Must be null before showCurrent(), which would otherwise put the closed builder back in
    // front.
    m_builder = nullptr;
    showCurrent();
}

// ---- meetings ----------------------------------------------------------------------------

QCoro::Task<void> ProjectGroupsPanel::loadMeetings() {
    // Taken before the first wait; after it, `this` may no longer exist and only this pointer can
    // tell.
    QPointer<ProjectGroupsPanel> self(this);
    if (!m_api) {
        // Handled as a failed load without any request, so the history shows this text with its
        // Retry button.
        m_meetingsError = QStringLiteral("Not signed in.");
        rebuildHistory();
        co_return;
    }
    // A list on screen stays while it is read again (no spinner in its place), and a read that
    // brings the same meetings redraws nothing.
    const bool listed = m_meetingsListed && !m_meetingsError;
    // Only a first read, or one after a failure, shows the spinner. Clearing the error here also
    // takes the error box away while the retry runs.
    if (!listed) {
        m_meetingsLoading = true;
        m_meetingsError.reset();
        rebuildHistory();
    }
    AgentGroupApi* api = m_api;
    const QString projectId = m_projectId;
    try {
        std::vector<BoardMeeting> list = co_await api->listMeetings(projectId);
        if (!self)
            co_return;
        // The members are tested again because another read may have ended during the wait. If
        // that one failed, the error box is up and even an equal list must be drawn.
        if (listed && m_meetingsListed && !m_meetingsError && list == m_meetings)
            co_return;
        m_meetings = std::move(list);
        m_meetingsError.reset();
        m_meetingsListed = true;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // m_meetings keeps its old content: the history shows the error, while the live section
        // still draws the meetings last read.
        m_meetingsError = shownErrorText(e);
        m_meetingsListed = false;
    }
    m_meetingsLoading = false;
    rebuildHistory();
    rebuildLive();
}

// Draws from m_meetings without asking the server, so it is cheap enough to run on every meeting
// state. The cards are made anew each time.
void ProjectGroupsPanel::rebuildLive() {
    while (QLayoutItem* item = m_liveList->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const bool dark = m_context.dark;
    int count = 0;
    for (const BoardMeeting& m : m_meetings) {
        if (!m.isLive())
            continue;
        ++count;
        // Live covers more than running: a live meeting that is not running gets purple and,
        // below, the word "Synthesizing".
        const QColor accent =
            m.isRunning() ? project::meetingPalette::green() : project::meetingPalette::purple();
        auto* card = new ClickCard(m_live);
        card->setObjectName(QStringLiteral("liveMeetingCard"));
        card->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(card);
        auto* dot = new TextLabel(card);
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("border-radius: 4px; background: %1;").arg(AppTheme::css(accent)));
        row->addWidget(dot);
        auto* col = new QVBoxLayout;
        const QString title = m.topic       ? *m.topic
                              : m.groupName ? *m.groupName
                                            : QStringLiteral("Board Meeting");
        col->addWidget(text(title, card, QStringLiteral("font-weight: 600;")));
        const QString line = m.transcript.isEmpty()
                                 ? m.topic.value_or(QStringLiteral("Board meeting in progress…"))
                                 : lastLine(m);
        auto* l =
            clamped(line, 2, card, QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
        col->addWidget(l);
        row->addLayout(col, 1);
        row->addWidget(text(m.isRunning() ? QStringLiteral("Discussing") : QStringLiteral("Synthesizing"),
                            card, pillCss(accent, liveGround(dark))));
        row->addWidget(glyph(kChevron, 18, AppTheme::mutedMark(dark), card));
        QPointer<ProjectGroupsPanel> self(this);
        // The meeting is copied into the callback, since m_meetings may be replaced while this
        // card is still on screen.
        card->onClick = [self, m] {
            if (self)
                self->viewMeeting(m);
        };
        m_liveList->addWidget(card);
    }
    m_liveCount->setText(QString::number(count));
    // With no live meeting the whole frame goes, heading included. This must come before
    // updateLivePulse(), which reads the frame's hidden flag.
    m_live->setVisible(count > 0);
    updateLivePulse();
}

void ProjectGroupsPanel::rebuildHistory() {
    // A list on screen changes in place: the reload every running meeting asks for touches only
    // the cards that read differently.
    const bool listing = !m_meetingsLoading && !m_meetingsError && !m_meetings.empty();
    if (listing && m_historyGrid) {
        const std::vector<BoardMeeting> meetings = m_meetings;
        QPointer<ProjectGroupsPanel> self(this);
        m_historyGrid->updateItems(int(meetings.size()),
                                   [self, meetings](int i) -> QWidget* {
                                       return self ? self->historyCard(meetings[size_t(i)]) : nullptr;
                                   },
                                   historyKeys(meetings), {});
        return;
    }
    m_historyGrid = nullptr;
    while (QLayoutItem* item = m_historyLayout->takeAt(0)) {
        // Deferred deletion is needed here: a click on Retry leads straight into this loop, and
        // the button is still inside its own signal when its box is dropped.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const bool dark = m_context.dark;
    const QString muted = QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark)));
    // Loading and error are tested before the list, because m_meetings may still hold meetings
    // from an earlier read while either applies.
    if (m_meetingsLoading) {
        m_historyLayout->addWidget(spinnerBox(QStringLiteral("Loading meetings…"), m_history));
        return;
    }
    if (m_meetingsError) {
        auto* box = new QWidget(m_history);
        box->setObjectName(QStringLiteral("meetingsError"));
        auto* l = new QVBoxLayout(box);
        auto* icon = glyph(kWarning, 28, AppTheme::errorColor(dark), box);
        icon->setAlignment(Qt::AlignCenter);
        l->addWidget(icon);
        auto* title =
            text(QStringLiteral("Could not load meetings"), box, QStringLiteral("font-weight: 600;"));
        title->setAlignment(Qt::AlignCenter);
        l->addWidget(title);
        auto* why = clamped(*m_meetingsError, 3, box, muted);
        why->setAlignment(Qt::AlignCenter);
        l->addWidget(why);
        auto* retry = new QPushButton(QStringLiteral("Retry"), box);
        retry->setObjectName(QStringLiteral("meetingsRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { loadMeetings(); });
        l->addWidget(retry, 0, Qt::AlignHCenter);
        m_historyLayout->addWidget(box);
        return;
    }
    if (m_meetings.empty()) {
        auto* box = new QWidget(m_history);
        box->setObjectName(QStringLiteral("meetingsEmpty"));
        auto* l = new QVBoxLayout(box);
        auto* icon = glyph(kProjectGroupsForum, 28, AppTheme::mutedMark(dark), box);
        icon->setAlignment(Qt::AlignCenter);
        l->addWidget(icon);
        auto* t = text(QStringLiteral("No meetings yet"), box, muted);
        t->setAlignment(Qt::AlignCenter);
        l->addWidget(t);
        m_historyLayout->addWidget(box);
        return;
    }
    auto* grid = makeGrid(kMeetingColumn, m_history);
    grid->setObjectName(QStringLiteral("historyGrid"));
    // A project holds hundreds of meetings: only the cards the page shows are built.
    grid->setLazyHeights(kHistoryCardEstimate);
    // Cards are built as they come into view, long after this call, so the builder function needs
    // a copy that a later read can't change under it.
    const std::vector<BoardMeeting> meetings = m_meetings;
    QPointer<ProjectGroupsPanel> self(this);
    grid->setItems(
        int(meetings.size()),
        [self, meetings](int i) -> QWidget* {
            return self ? self->historyCard(meetings[size_t(i)]) : nullptr;
        },
        {}, historyKeys(meetings));
    m_historyGrid = grid;
    m_historyLayout->addWidget(grid);
}

// Two reads giving the same key leave the card alone, so whatever should renew a card must be
// listed here. A missing topic or group name counts the same as an empty one.
QStringList ProjectGroupsPanel::historyKeys(const std::vector<BoardMeeting>& meetings) {
    QStringList keys;
    keys.reserve(qsizetype(meetings.size()));
    // The separator keeps neighbouring fields apart: topic "ab" with group "c" must not give the
    // same key as topic "a" with group "bc".
    for (const BoardMeeting& m : meetings)
        keys << QStringList{m.meetingId,
                            QString::number(m.startedAt.toMSecsSinceEpoch()),
                            historyPill(m),
                            m.topic.value_or(QString()),
                            m.groupName.value_or(QString()),
                            m.artifactSummary()}
                    .join(QChar(0x1F));
    return keys;
}

QWidget* ProjectGroupsPanel::historyCard(const BoardMeeting& m) {
    const bool dark = m_context.dark;
    QPointer<ProjectGroupsPanel> self(this);
    auto* card = new MeetingHistoryCard(m, dark);
    // The copy held here serves as the fallback only; viewMeeting() asks for a fresh one, so a
    // card that was not renewed still opens the current meeting.
    card->onActivate = [self, m] {
        if (self)
            self->viewMeeting(m);
    };
    // The drag callback is stored in the card, so it holds the card weakly and tests it before
    // use.
    QPointer<MeetingHistoryCard> source(card);
    card->onDrag = [source, m, dark] {
        if (!source)
            return;
        // The card is faded for as long as it is dragged. It takes ownership of the effect, and
        // setting a null effect afterwards deletes it.
        auto* fade = new QGraphicsOpacityEffect(source);
        fade->setOpacity(0.4);
        source->setGraphicsEffect(fade);
        const QString title = dragTitle(m);
        ContextDrag::run(source, ProjectContextRef(QStringLiteral("MEETING"), m.meetingId, title),
                         kProjectGroupsForum, ContextDrag::cut(title, 40), dark);
        // Tested again because events go on during the drag, and a reload may have removed the
        // card meanwhile.
        if (source)
            source->setGraphicsEffect(nullptr);
    };
    return card;
}

// ---- detail ------------------------------------------------------------------------------

void ProjectGroupsPanel::viewMeeting(const BoardMeeting& meeting) {
    stopDetailRefresh();
    // Set before the fetch, which compares it with its own id when the answer comes and gives up
    // if they differ.
    m_detailId = meeting.meetingId;
    m_detailLoading = true;
    showCurrent();
    fetchDetail(meeting.meetingId, true, meeting);
}

// Used both for opening a meeting and for each poll. The arguments are taken by value because the
// coroutine outlives the caller's copies; `fallback` is what an opening shows when nothing could
// be fetched.
QCoro::Task<void> ProjectGroupsPanel::fetchDetail(QString meetingId, bool opening, BoardMeeting fallback) {
    QPointer<ProjectGroupsPanel> self(this);
    std::optional<BoardMeeting> fetched;
    if (m_api) {
        try {
            fetched = co_await m_api->getMeeting(m_projectId, meetingId);
        } catch (const std::exception&) {
            // Opening: the list's copy is shown; refreshing: the next tick tries again.
        }
    }
    // Drops an answer nobody waits for: the meeting was closed, which leaves m_detailId empty, or
    // another was opened in the meantime.
    if (!self || m_detailId != meetingId)
        co_return;
    // A failed refresh leaves the view as it is. Its fallback is an empty meeting and must not get
    // past this point.
    if (!opening && !fetched)
        co_return;
    const BoardMeeting shown = fetched.value_or(fallback);
    const bool live = shown.isLive();
    // A refresh changes the view already there instead of replacing it, so it stays the same
    // widget in the stack.
    if (m_detail) {
        m_detail->setMeeting(shown, live);
    } else {
        m_detail = new MeetingDetailView(
            shown, m_context.dark,
            [self] {
                if (self)
                    self->closeMeetingDetail();
            },
            live, m_stack);
        m_stack->addWidget(m_detail);
    }
    if (opening) {
        m_detailLoading = false;
        // Polling needs a real answer that is still live; a meeting shown from the list's copy is
        // not followed.
        if (fetched && live) {
            // Kept fresh while the meeting is on screen; back on screen it reads at once.
            m_detailTimer = new TabPoller(m_detail, kDetailRefreshMs, [this, meetingId] {
                // Ends the polling by itself if the detail has gone or belongs to another meeting
                // by now.
                if (!m_detail || m_detailId != meetingId) {
                    stopDetailRefresh();
                    return;
                }
                fetchDetail(meetingId, false, BoardMeeting());
            });
        }
        showCurrent();
    } else if (shown.isTerminal() && m_detailTimer) {
        // The timer was tested too, so of two late answers that both report the end only the first
        // gets here.
        stopDetailRefresh();
        // Called directly, since scheduleReload() does nothing while a detail covers the page. The
        // list is thus up to date when the user goes back.
        loadMeetings();
    }
}

void ProjectGroupsPanel::closeMeetingDetail() {
    stopDetailRefresh();
    // An empty id matches no meeting, so an answer still on its way is dropped instead of opening
    // the view again.
    m_detailId.reset();
    if (m_detail) {
        m_stack->removeWidget(m_detail);
        m_detail->hide();
        // The view's own close callback leads here, so it has to outlive this call.
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    showCurrent();
}

} // namespace ks::inline groups

#include "moc_project_groups_panel.cpp"
