/*
 * Shows one task plan as it moves on: its status, the approval of its tasks, the coverage of its
 * requirements and a card for each task. Reads and commands go through m_holder; its stateChanged
 * reaches onState, which calls rebuild when the visible part differs from m_lastShown, and rebuild
 * replaces the whole body. What has to outlast a rebuild (open folds, the scroll position, a
 * running drag) is therefore kept by the monitor and not by the widgets. Ticks from its own
 * poller, or from a TaskPlanFocus after followTicksOf, repeat the read until tickFor says stop.
 */
#include "task_plans/task_plan_monitor.h"

#include "models/project_context_ref.h"
#include "shared/clock.h"
#include "shared/icon_glyphs.h"
#include "task_plans/task_plan_review.h"
#include "task_plans_state/task_plan_cubit.h"
#include "task_plans_state/task_plan_focus.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "widgets/markdown_body.h"
#include "workspace/context_drag.h"
#include "workspace/tab_poller.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

namespace ks::inline task_plans {

namespace {

constexpr char16_t kReview = IconGlyph::rateReview;
constexpr char16_t kCheckFilled = IconGlyph::checkCircle;
constexpr char16_t kErrorOutline = IconGlyph::errorOutline;
constexpr char16_t kStop = IconGlyph::stop;
constexpr char16_t kRefresh = IconGlyph::refresh;
constexpr char16_t kWarning = IconGlyph::warning;
constexpr char16_t kFactCheck = IconGlyph::factCheck;
constexpr char16_t kExpandMore = IconGlyph::expandMore;
constexpr char16_t kExpandLess = IconGlyph::expandLess;
constexpr char16_t kCheck = IconGlyph::check;
constexpr char16_t kError = IconGlyph::error;
constexpr char16_t kPriorityHigh = IconGlyph::priorityHigh;
constexpr char16_t kDescription = IconGlyph::description;
constexpr char16_t kDifference = IconGlyph::difference;
constexpr char16_t kVerified = IconGlyph::verified;
constexpr char16_t kHelp = IconGlyph::help;
constexpr char16_t kBlock = IconGlyph::block;
constexpr char16_t kPending = IconGlyph::pending;

// A factor of 115 divides the brightness by 1.15, which leaves about 87 % of it; the warning
// glyphs use this shade.
QColor deepAmber() {
    return hueColor(Hue::amber).darker(115);
}
// A factor of 150 leaves about 67 % of the brightness, for whole sentences in amber, which need
// more contrast than a glyph.
QColor darkAmber() {
    return hueColor(Hue::amber).darker(150);
}

// A pointSize of 0 keeps the label's own size. The format is plain because titles, results and
// reasons are data, not markup. Wrapping is on for all labels made here, so a caller that needs
// its line breaks kept turns it off again, as the beforeSlice label does.
QLabel* text(const QString& value, QWidget* parent, qreal pointSize = 0, int weight = QFont::Normal) {
    auto* label = new TextLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    return label;
}

// Works through the palette and leaves the label's font and style sheet as they are.
void colour(QLabel* label, const QColor& c) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

// At most `lines` lines of the label's text, the last one cut with an ellipsis.
void clampLines(QLabel* label, int lines) {
    // The limit is in pixels and taken from the label's present font, so the font has to be set
    // first. At a line spacing of 16, two lines give 16 * 2 + 2 = 34.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
}

// A small label on a tint of its colour.
// A chip tinted with `c`, its text in `c` as it reads on that tint in the theme of `dark`.
QLabel* chip(const QString& value, const QColor& c, qreal tint, bool bold, qreal pointSize, bool dark,
             QWidget* parent, const char* name) {
    auto* label = new TextLabel(value, parent);
    // The name is also the id in the style's selector below, so it has to be a plain identifier.
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(f);
    // The same tint goes into the text colour and the background: chipInk has to be given the
    // strength that is really painted, or the text is fitted to a ground that is not there. A chip
    // is told the theme but not the surface it sits on, hence hardestSurface.
    label->setStyleSheet(
        QStringLiteral("QLabel#%1{color:%2;background:%3;border-radius:5px;padding:1px 6px;}")
            .arg(QString::fromLatin1(name),
                 AppTheme::css(AppTheme::chipInk(c, tint, AppTheme::hardestSurface(dark))),
                 AppTheme::css(c, tint)));
    return label;
}

// The orange dot of work in progress, easing between faint and full.
class PulsingDot : public QWidget {
public:
    explicit PulsingDot(QWidget* parent) : QWidget(parent), m_anim(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("pulsingDot"));
        setFixedSize(12, 12);
        // One round takes 1.8 s: from 0.4 up to 1.0 at the half and back to 0.4. First and last
        // value are equal, so the loop closes without a jump.
        m_anim->setDuration(1800);
        m_anim->setKeyValueAt(0, 0.4);
        m_anim->setKeyValueAt(0.5, 1.0);
        m_anim->setKeyValueAt(1, 0.4);
        m_anim->setEasingCurve(QEasingCurve::InOutSine);
        // Runs without end, but the animation is a child of the dot and goes with it when a
        // rebuild removes the card.
        m_anim->setLoopCount(-1);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toReal();
            update();
        });
        m_anim->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(hueColor(Hue::orange));
        p.drawEllipse(QRectF(2, 2, 8, 8));
    }

private:
    QVariantAnimation* m_anim;
    // Equal to the first key value, so a paint that comes before the first step already fits.
    qreal m_opacity = 0.4;
};

// A header that toggles its section when clicked or pressed with Space or Enter.
class Toggle : public QFrame {
public:
    Toggle(std::function<void()> onToggle, QWidget* parent)
        : QFrame(parent), m_onToggle(std::move(onToggle)) {
        setCursor(Qt::PointingHandCursor);
        // A plain frame takes no focus by itself; without this, Space and Enter would not reach
        // keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release outside the header does not count, so a user who pressed by mistake can move
        // away and let go.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onToggle();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            return m_onToggle();
        QFrame::keyPressEvent(e);
    }

private:
    std::function<void()> m_onToggle;
};

// A task card that can be dragged onto the chat or a meeting as a reference to the task.
class TaskCard : public QFrame {
public:
    // `dragging` is told when a drag of this card starts (true) and ends (false).
    TaskCard(const Task& task, bool dark, std::function<void(bool)> dragging, QWidget* parent)
        : QFrame(parent), m_ref(QStringLiteral("TASK"), task.taskId, task.title), m_status(task.status),
          m_dark(dark), m_dragging(std::move(dragging)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Only notes the place of the press; whether it turns into a drag is decided in
        // mouseMoveEvent.
        if (e->button() == Qt::LeftButton)
            m_pressAt = e->position().toPoint();
        QFrame::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // manhattanLength adds the way across and the way down: with a start distance of 10, a
        // move by 6 and 3 (9) is no drag yet, one by 6 and 4 (10) is. An empty m_pressAt means
        // that no press is waiting, or that its drag has already begun.
        if (!(e->buttons() & Qt::LeftButton) || !m_pressAt ||
            (e->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return QFrame::mouseMoveEvent(e);
        // Cleared before the drag runs, so that further moves of the same press cannot start a
        // second one.
        m_pressAt.reset();
        // The card stays in place, faded, while its chip travels with the pointer.
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.4);
        // The card owns the effect from here on; setting a null effect after the drag also deletes
        // this one.
        setGraphicsEffect(faded);
        // The card may be deleted before the drag returns, so nothing below may count on it.
        // `self` tells whether it is still there, and the local copy of the callback stays usable
        // when m_dragging has gone with the card.
        QPointer<TaskCard> self(this);
        const std::function<void(bool)> dragging = m_dragging;
        // Told before the drag begins, so that the monitor holds its rebuilds back for the whole
        // of it.
        if (dragging)
            dragging(true);
        ContextDrag::run(this, m_ref, TaskPlanReview::taskStatusGlyph(m_status),
                         TaskPlanReview::dragTitle(m_ref.title), m_dark);
        if (self)
            setGraphicsEffect(nullptr);
        // Told even when the card is gone: without this call the monitor would go on holding its
        // rebuilds back and its body would no longer change.
        if (dragging)
            dragging(false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        m_pressAt.reset();
        QFrame::mouseReleaseEvent(e);
    }

private:
    ProjectContextRef m_ref;
    QString m_status;
    bool m_dark;
    std::function<void(bool)> m_dragging;
    // Where the left button went down, in the card's coordinates; empty when no press is waiting
    // to become a drag.
    std::optional<QPoint> m_pressAt;
};

// A text button in `c`, its label as it reads, under the pointer too, in the theme of `dark`.
QPushButton* textButton(const QString& label, const QColor& c, bool dark, QWidget* parent, const char* name) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:4px 10px;"
                       "font-weight:600;}QPushButton:hover{background:%2;border-radius:6px;}")
            .arg(AppTheme::css(AppTheme::chipInk(c, 0.08, AppTheme::hardestSurface(dark))),
                 AppTheme::css(c, 0.08)));
    return b;
}

// A button filled with `fill` and labelled in `fg`: an opaque fill moves away from its label as
// far as the label needs to read, a label on a see-through tint moves away from the tint.
QPushButton* filledButton(const QString& label, const QColor& fill, const QColor& fg, bool dark,
                          QWidget* parent, const char* name) {
    // Decides which of the two colours gives way. The Approve button passes its colour at 0.18 and
    // so takes the see-through path: over() works out the colour that the tint makes on the
    // surface, and the label is fitted to that result, not to the tint alone.
    const bool opaque = fill.alpha() == 255;
    const QColor shownFill = opaque ? AppTheme::readableOn(fill, fg) : fill;
    const QColor shownFg =
        opaque ? fg : AppTheme::readableOn(fg, AppTheme::over(fill, AppTheme::hardestSurface(dark)));
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:14px;"
                                    "padding:5px 14px;font-weight:600;}"
                                    "QPushButton:disabled{color:%3;background:%4;}")
                         .arg(AppTheme::css(shownFg), AppTheme::css(shownFill), AppTheme::css(fg, 0.5),
                              AppTheme::css(fill, 0.35)));
    return b;
}

} // namespace

TaskPlanMonitor::TaskPlanMonitor(QString taskPlanId, bool dark, BackendSession& backend,
                                 std::function<void()> onProceeded, QWidget* parent)
    : QWidget(parent), m_planId(std::move(taskPlanId)), m_dark(dark), m_onProceeded(std::move(onProceeded)),
      m_holder(new TaskPlanCubit(backend, this)) {
    setObjectName(QStringLiteral("taskPlanMonitor"));
    setProperty("ksTaskPlanId", m_planId);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Connected before the first load, so that no state it brings is missed. The rebuild in
    // between draws the holder's starting state, which gives the widget a body from the start.
    connect(m_holder, &CubitBase::stateChanged, this, &TaskPlanMonitor::onState);
    rebuild();
    m_holder->loadTaskPlan(m_planId);
    // No tick at once: the first read is the one above. Its own poll runs while it is on
    // screen; inside a workspace it takes the Tasks tab's ticks instead (followTicksOf).
    m_poll = new TabPoller(this, kPollMs, [this] { tick(); });
}

// Exchanges the monitor's own poller for the ticks of `focus`; with a null focus the own poller
// stays at work. Call it once: a second connection would run tick twice for each signal.
void TaskPlanMonitor::followTicksOf(TaskPlanFocus* focus) {
    if (!focus)
        return;
    // Deleted and not just paused, so that one source of ticks is left. The guarded pointer reads
    // null afterwards, which is why isPolling and tick test it before use.
    delete m_poll.data();
    connect(focus, &TaskPlanFocus::polled, this, &TaskPlanMonitor::tick);
    m_followsPanel = true;
}

// Tells whether ticks still count, not whether reads are being made: under the panel's ticks it
// stays true for a hidden monitor, although tick then leaves the read out. Once m_ended is set it
// is false for both sources.
bool TaskPlanMonitor::isPolling() const {
    if (m_ended)
        return false;
    return m_followsPanel || (m_poll && m_poll->isRunning());
}

void TaskPlanMonitor::onState() {
    // A read that only starts or ends, or that brings what is shown already, changes nothing
    // on screen: the body stays, with its scroll, folds and focus.
    const TaskPlanState& state = m_holder->state();
    // With a plan on screen, loading and error are put down as false and none, because rebuild
    // looks at them only without a plan. If a refresh sets isLoading and then brings the same plan
    // and tasks, both states equal m_lastShown and the body stays. rebuild fills m_lastShown by
    // the same rule, so the two places have to change together.
    Shown now{state.plan, state.tasks, state.plan ? false : state.isLoading,
              state.plan ? std::nullopt : state.error};
    if (m_lastShown && *m_lastShown == now)
        return;
    rebuild();
}

// Runs for each tick of either source. tickFor judges by the holder's state alone whether to read
// again, to wait for a later tick or to end.
void TaskPlanMonitor::tick() {
    // The panel's ticks go on while the workspace is seen; the plan is read only while shown.
    if (m_ended || (m_followsPanel && !isVisible()))
        return;
    switch (TaskPlanCubit::tickFor(m_holder->state())) {
    case TaskPlanCubit::Tick::Stop:
        // Later ticks now return at the top. The Refresh button still reads, since it calls the
        // holder directly.
        m_ended = true;
        // Null when the panel gives the ticks; then the flag alone ends the reading.
        if (m_poll)
            m_poll->setWanted(false);
        break;
    case TaskPlanCubit::Tick::Skip:
        break;
    case TaskPlanCubit::Tick::Load:
        m_holder->loadTaskPlan(m_planId);
        break;
    }
}

QCoro::Task<void> TaskPlanMonitor::proceedPressed() {
    // The monitor can be destroyed while the answer is awaited, so `self` is checked before a
    // member is touched. The window is taken before the wait and guarded separately, as it has a
    // life of its own.
    QPointer<TaskPlanMonitor> self(this);
    QPointer<QWidget> window = this->window();
    const bool taken = co_await m_holder->proceed(m_planId);
    if (!self)
        co_return;
    if (taken) {
        if (m_onProceeded)
            m_onProceeded();
        co_return;
    }
    // While a plan is shown, rebuild leaves the state's error out of the body, so this snack is
    // where the user reads why the plan did not go on.
    if (window)
        Snack::show(window, QStringLiteral("Proceed failed: ") + m_holder->state().error.value_or(QString()),
                    6000, true);
}

// Carries the cancel, approve and reject buttons: runs `send` and shows the holder's error if the
// command was not taken. Success says nothing here, since a changed state reaches the screen
// through onState. `send` is taken by value, so that it lives in the coroutine until the wait is
// over; a reference would point to a temporary of the click handler that is gone by then.
QCoro::Task<void> TaskPlanMonitor::command(std::function<QCoro::Task<bool>()> send) {
    QPointer<TaskPlanMonitor> self(this);
    QPointer<QWidget> window = this->window();
    QCoro::Task<bool> sending = send();
    const bool taken = co_await std::move(sending);
    if (!taken && self && window)
        Snack::show(window, m_holder->state().error.value_or(QString()), 6000, true);
}

void TaskPlanMonitor::rebuild() {
    // A card being dragged stays until its drag ends: the states that arrive meanwhile are
    // shown then.
    if (m_dragging) {
        // Notes only that something came, not what: the rebuild after the drag reads the holder's
        // newest state, so five states during one drag lead to a single rebuild.
        m_rebuildPending = true;
        return;
    }
    const TaskPlanState& state = m_holder->state();
    // Recorded after the check for a drag, since it has to describe what is really on screen.
    // Noting a state that was held back would make onState take it for shown.
    m_lastShown = Shown{state.plan, state.tasks, state.plan ? false : state.isLoading,
                        state.plan ? std::nullopt : state.error};
    // Read before the old body goes; 0 when the old body had no task list.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // The old body may be the sender of what asked for this (a toggle, a choice, a button):
    // it goes once that has returned.
    if (QWidget* old = m_body.data()) {
        old->hide();
        // Taken out at once, so that the column and lookups by object name meet only the new body
        // while the old one waits for its deletion.
        old->setParent(nullptr);
        old->deleteLater();
    }
    // buildPlan sets it again when there are tasks to list; the other bodies leave it null.
    m_scroll = nullptr;
    QWidget* body = nullptr;
    // The plan comes before loading and error, so a read that is under way or has failed does not
    // take a plan off the screen. The other two bodies are for the time before the first plan has
    // arrived.
    if (state.plan) {
        body = buildPlan(state, this);
    } else if (state.isLoading) {
        body = new QWidget(this);
        body->setObjectName(QStringLiteral("taskPlanLoading"));
        auto* c = new QVBoxLayout(body);
        c->addStretch(1);
        c->addWidget(new ProgressRing(24, 2.5, body), 0, Qt::AlignHCenter);
        c->addStretch(1);
    } else if (state.error) {
        body = new QWidget(this);
        auto* c = new QVBoxLayout(body);
        c->addStretch(1);
        QLabel* error = text(*state.error, body, 9);
        error->setObjectName(QStringLiteral("taskPlanError"));
        error->setAlignment(Qt::AlignCenter);
        colour(error, AppTheme::muted(m_dark));
        c->addWidget(error);
        c->addStretch(1);
    } else {
        // Neither plan, load nor error: an empty widget, so that the column and m_body have
        // something to hold.
        body = new QWidget(this);
    }
    m_body = body;
    m_column->addWidget(body);
    // The new list has its height once laid out.
    if (QPointer<QScrollArea> scroll = m_scroll; scroll && scrolled > 0)
        QTimer::singleShot(0, scroll, [scroll, scrolled] {
            // The bar keeps the value within its range: a position of 900 in a list that now ends
            // at 600 becomes 600.
            if (scroll)
                scroll->verticalScrollBar()->setValue(scrolled);
        });
}

// Stacks header, divider, approval bar, coverage and task list. Only the list scrolls, so the
// controls above it stay in reach however many tasks there are.
QWidget* TaskPlanMonitor::buildPlan(const TaskPlanState& state, QWidget* parent) {
    const TaskPlan& plan = *state.plan;
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("taskPlanBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(plan, body));
    auto* divider = new QFrame(body);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background:%1;")
            .arg(AppTheme::css(m_dark ? AppTheme::darkDivider() : AppTheme::lightDivider())));
    column->addWidget(divider);
    // Decides on the bar here and on the row in each card, so that both come and go together.
    const bool awaiting = plan.status == QLatin1String("AWAITING_APPROVAL");
    if (awaiting)
        column->addWidget(buildApprovalBar(state.tasks, body));
    // With neither requirements nor warnings there is no panel, and m_coverageOpen stays unset
    // until there is one.
    if (!plan.requirements.empty() || !plan.planWarnings.isEmpty())
        column->addWidget(buildCoverage(plan, state.tasks, body));
    // Without tasks a placeholder takes the free height. This path returns before m_scroll is set,
    // so the next rebuild has no position to restore.
    if (state.tasks.empty()) {
        auto* empty = new QWidget(body);
        empty->setObjectName(QStringLiteral("taskPlanEmpty"));
        auto* c = new QVBoxLayout(empty);
        c->addStretch(1);
        c->addWidget(glyphLabel(kPending, AppTheme::iconMuted(m_dark), 32, empty), 0, Qt::AlignHCenter);
        QLabel* label = text(QStringLiteral("Planning in progress…"), empty);
        label->setAlignment(Qt::AlignCenter);
        colour(label, AppTheme::muted(m_dark));
        c->addWidget(label);
        c->addStretch(1);
        column->addWidget(empty, 1);
        return body;
    }
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("taskList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(scroll);
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(12, 10, 12, 16);
    list->setSpacing(8);
    for (const Task& task : state.tasks)
        list->addWidget(buildTaskCard(task, awaiting, page));
    // Takes the spare height; without it a few cards would be stretched to fill the view.
    list->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);
    // Kept for rebuild, which reads the position from it before it drops the body.
    m_scroll = scroll;
    return body;
}

QWidget* TaskPlanMonitor::buildHeader(const TaskPlan& plan, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("planHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    // The last branch catches each status that is not running, done or awaiting approval, so a
    // status added later shows the red mark until it gets a branch of its own.
    QWidget* mark = nullptr;
    if (plan.isRunning())
        mark = new PulsingDot(header);
    else if (plan.isDone())
        mark = glyphLabel(kCheckFilled, hueColor(Hue::green), 20, header);
    else if (plan.status == QLatin1String("AWAITING_APPROVAL"))
        mark = glyphLabel(kReview, hueColor(Hue::blue), 20, header);
    else
        mark = glyphLabel(kErrorOutline, hueColor(Hue::red), 20, header);
    mark->setObjectName(QStringLiteral("planMark"));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // A missing request and an empty one are treated alike. The request is dereferenced only when
    // value_or gave a text that is not empty, which means that it holds a value.
    const QString title =
        plan.request.value_or(QString()).isEmpty() ? QStringLiteral("Execution plan") : *plan.request;
    QLabel* titleLabel = text(title, header, 0, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("planTitle"));
    clampLines(titleLabel, 2);
    texts->addWidget(titleLabel);
    QString subtitle = TaskPlanReview::planStatusName(plan.status);
    if (plan.failureReason && !plan.failureReason->isEmpty())
        subtitle += QStringLiteral(" — ") + *plan.failureReason;
    QLabel* status = text(subtitle, header, 9);
    status->setObjectName(QStringLiteral("planStatus"));
    colour(status, AppTheme::muted(m_dark));
    texts->addWidget(status);
    row->addLayout(texts, 1);
    if (plan.isRunning()) {
        auto* cancel = new IconButton(kStop, QStringLiteral("Cancel"), header);
        cancel->setObjectName(QStringLiteral("planCancel"));
        cancel->setColors(AppTheme::iconMuted(m_dark));
        // Sent through command, which reports a refusal. A rebuild may replace this button while
        // the answer is awaited, so the lambda holds on to the monitor and not to the button.
        connect(cancel, &QAbstractButton::clicked, this,
                [this] { command([this] { return m_holder->cancel(m_planId); }); });
        row->addWidget(cancel);
    }
    auto* refresh = new IconButton(kRefresh, QStringLiteral("Refresh"), header);
    refresh->setObjectName(QStringLiteral("planRefresh"));
    refresh->setColors(AppTheme::iconMuted(m_dark));
    // Does not pass through tick, so it also reads when polling has ended.
    connect(refresh, &QAbstractButton::clicked, this, [this] { m_holder->loadTaskPlan(m_planId); });
    row->addWidget(refresh);
    return header;
}

QWidget* TaskPlanMonitor::buildApprovalBar(const std::vector<Task>& tasks, QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("approvalBar"));
    const QColor blue = hueColor(Hue::blue);
    bar->setStyleSheet(QStringLiteral("QFrame#approvalBar{background:%1;}").arg(AppTheme::css(blue, 0.08)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(glyphLabel(kReview, blue, 18, bar));
    QLabel* label = text(TaskPlanReview::approvalText(tasks), bar, 0, QFont::Medium);
    label->setObjectName(QStringLiteral("approvalText"));
    row->addWidget(label, 1);
    QPushButton* all =
        textButton(QStringLiteral("Approve all"), AppTheme::primary(m_dark), m_dark, bar, "approveAll");
    connect(all, &QPushButton::clicked, this,
            [this] { command([this] { return m_holder->approveAll(m_planId); }); });
    row->addWidget(all);
    QPushButton* proceed =
        filledButton(QStringLiteral("Proceed"), AppTheme::primary(m_dark),
                     AppTheme::build(m_dark, 1000).scheme.onPrimary, m_dark, bar, "proceed");
    // Fixed for the life of this body: the first approval changes the tasks, and the rebuild that
    // follows makes a new button. With 0 of 4 approved it is off, with 1 of 4 it is on.
    proceed->setEnabled(TaskPlanReview::approvedCount(tasks) >= 1);
    connect(proceed, &QPushButton::clicked, this, [this] { proceedPressed(); });
    row->addWidget(proceed);
    return bar;
}

QWidget* TaskPlanMonitor::buildCoverage(const TaskPlan& plan, const std::vector<Task>& tasks,
                                        QWidget* parent) {
    const bool warned = !plan.planWarnings.isEmpty();
    // Unset until the panel is first built; then it starts open with warnings and closed without.
    // From there on only a click changes it: a warning that arrives later alters the colour and
    // the glyph but does not unfold the panel.
    if (!m_coverageOpen)
        m_coverageOpen = warned;
    const QColor band = warned ? hueColor(Hue::amber) : hueColor(Hue::green);
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("coveragePanel"));
    panel->setProperty("ksWarned", warned);
    panel->setStyleSheet(
        QStringLiteral("QFrame#coveragePanel{background:%1;}").arg(AppTheme::css(band, 0.08)));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 4, 12, 6);
    column->setSpacing(4);
    auto* header = new Toggle(
        [this] {
            // The fold is changed in the monitor and not in the widgets, so the body that rebuild
            // makes next comes up in the new position.
            m_coverageOpen = !m_coverageOpen.value_or(false);
            rebuild();
        },
        panel);
    header->setObjectName(QStringLiteral("coverageHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    row->addWidget(warned ? glyphLabel(kWarning, deepAmber(), 18, header)
                          : glyphLabel(kFactCheck, hueColor(Hue::green), 18, header));
    QLabel* summary = text(TaskPlanReview::coverageText(plan, tasks), header, 0, QFont::Medium);
    summary->setObjectName(QStringLiteral("coverageText"));
    row->addWidget(summary, 1);
    row->addWidget(
        glyphLabel(*m_coverageOpen ? kExpandLess : kExpandMore, AppTheme::iconMuted(m_dark), 18, header));
    column->addWidget(header);
    // A closed panel is just its summary line; the rows below are not made at all, and opening it
    // makes them through a rebuild.
    if (!*m_coverageOpen)
        return panel;
    // Worked out once from the tasks, ahead of the loop, and then asked for each requirement.
    const QSet<QString> covered = TaskPlanReview::coveredIds(tasks);
    for (const Requirement& requirement : plan.requirements) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        const bool ok = TaskPlanReview::isCovered(requirement, covered);
        QLabel* mark = ok ? glyphLabel(kCheck, hueColor(Hue::green), 16, panel)
                          : glyphLabel(kError, deepAmber(), 16, panel);
        mark->setObjectName(ok ? QStringLiteral("requirementCovered") : QStringLiteral("requirementOpen"));
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(chip(requirement.type, TaskPlanReview::requirementTypeColor(requirement.type), 0.15,
                             true, 8, m_dark, panel, "typeChip"),
                        0, Qt::AlignTop);
        line->addWidget(text(requirement.text, panel, 9), 1);
        column->addLayout(line);
    }
    // Warnings stand below the requirements, or alone when the plan has none of those.
    for (const QString& warning : plan.planWarnings) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        line->addWidget(glyphLabel(kPriorityHigh, darkAmber(), 16, panel), 0, Qt::AlignTop);
        QLabel* label = text(warning, panel, 9);
        label->setObjectName(QStringLiteral("planWarning"));
        colour(label, darkAmber());
        line->addWidget(label, 1);
        column->addLayout(line);
    }
    return panel;
}

// Builds a card from top to bottom and makes no widget for a part without data, so such parts
// leave no gap. The card is made anew at each rebuild and must hold nothing that has to last.
QWidget* TaskPlanMonitor::buildTaskCard(const Task& task, bool awaitingApproval, QWidget* parent) {
    const auto scheme = AppTheme::build(m_dark, 1000).scheme;
    // The drag callback can be called after the monitor is gone, so it holds a guarded pointer
    // instead of `this`.
    QPointer<TaskPlanMonitor> self(this);
    auto* card = new TaskCard(
        task, m_dark,
        [self](bool dragging) {
            if (!self)
                return;
            self->m_dragging = dragging;
            // exchange reads the flag and clears it in one step, so a drag brings at most one
            // delayed rebuild. The zero timer lets the card's mouse handler return first;
            // rebuilding right here would replace the card whose handler is still running.
            if (!dragging && std::exchange(self->m_rebuildPending, false))
                QTimer::singleShot(0, self, &TaskPlanMonitor::rebuild);
        },
        parent);
    card->setObjectName(QStringLiteral("taskCard"));
    card->setProperty("ksTaskId", task.taskId);
    // TaskCard has no Q_OBJECT, so style sheets know it as a QFrame and the QFrame selector has to
    // stay. The id keeps the border off the labels inside, which are frames too.
    card->setStyleSheet(
        QStringLiteral("TaskCard#taskCard,QFrame#taskCard{background:%1;border:1px solid %2;"
                       "border-radius:10px;}")
            .arg(AppTheme::css(scheme.surfaceContainerHighest), AppTheme::css(scheme.outline, 0.35)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    if (task.isRunning())
        top->addWidget(new PulsingDot(card), 0, Qt::AlignVCenter);
    else
        top->addWidget(glyphLabel(TaskPlanReview::taskStatusGlyph(task.status),
                                  TaskPlanReview::taskStatusColor(task.status), 18, card),
                       0, Qt::AlignVCenter);
    QLabel* title = text(task.title, card, 0, QFont::DemiBold);
    title->setObjectName(QStringLiteral("taskTitle"));
    top->addWidget(title, 1);
    top->addWidget(chip(task.priority, TaskPlanReview::priorityColor(task.priority), 0.15, true, 9, m_dark,
                        card, "priorityChip"),
                   0, Qt::AlignTop);
    column->addLayout(top);

    if (task.description && !task.description->isEmpty()) {
        QLabel* description = text(*task.description, card, 9);
        colour(description, AppTheme::muted(m_dark));
        clampLines(description, 2);
        column->addWidget(description);
    }
    if (!task.requirementIds.isEmpty()) {
        auto* wrap = new QWidget(card);
        auto* flow = new FlowLayout(wrap, 4, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& id : task.requirementIds)
            flow->addWidget(chip(id, scheme.secondary, 0.12, true, 9, m_dark, wrap, "reqChip"));
        column->addWidget(wrap);
    }
    // The spec goes before the list of changes, and a card shows one of them at most. A spec of
    // blanks counts as none, so the changes then take its place.
    if (task.specMarkdown && !task.specMarkdown->trimmed().isEmpty())
        column->addWidget(buildSpec(task, card));
    else if (!task.changes.empty())
        column->addWidget(buildChanges(task, card));
    if (!task.tools.isEmpty()) {
        auto* wrap = new QWidget(card);
        auto* flow = new FlowLayout(wrap, 4, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& tool : task.tools)
            flow->addWidget(chip(tool, scheme.primary, 0.10, false, 9, m_dark, wrap, "toolChip"));
        column->addWidget(wrap);
    }
    // The status decides, not the text alone: a result on a task that is not done stays hidden,
    // and so does a reason on one that has not failed.
    if (task.isDone() && task.result) {
        QLabel* result = text(*task.result, card, 9);
        result->setObjectName(QStringLiteral("taskResult"));
        result->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:6px;}")
                                  .arg(AppTheme::css(hueColor(Hue::green), 0.08)));
        clampLines(result, 4);
        column->addWidget(result);
    }
    if (task.isFailed() && task.failureReason) {
        QLabel* reason = text(QStringLiteral("Reason: ") + *task.failureReason, card, 9);
        reason->setObjectName(QStringLiteral("taskFailure"));
        colour(reason, hueColor(Hue::red));
        column->addWidget(reason);
    }
    // Once the plan no longer awaits approval, the next rebuild leaves the row out, and decisions
    // can no longer be changed from the card.
    if (awaitingApproval)
        column->addWidget(buildApprovalRow(task, card));
    return card;
}

QWidget* TaskPlanMonitor::buildApprovalRow(const Task& task, QWidget* parent) {
    auto* rowWidget = new QWidget(parent);
    rowWidget->setObjectName(QStringLiteral("taskApprovalRow"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(6);
    // A copy for the lambdas: they run at a later click, when the task behind the reference may
    // have been replaced by a newer state.
    const QString taskId = task.taskId;
    auto approve = [this, taskId] {
        command([this, taskId] { return m_holder->approveTask(m_planId, taskId); });
    };
    auto reject = [this, taskId] {
        command([this, taskId] { return m_holder->rejectTask(m_planId, taskId); });
    };
    auto mark = [&](char16_t glyph, const QString& label, const QColor& c) {
        row->addWidget(glyphLabel(glyph, c, 16, rowWidget));
        QLabel* l = text(label, rowWidget, 9, QFont::DemiBold);
        l->setObjectName(QStringLiteral("approvalState"));
        colour(l, c);
        row->addWidget(l);
    };
    // Asked before `approved`, so a task for which both hold is shown as rejected.
    if (TaskPlanReview::isRejected(task)) {
        mark(kBlock, QStringLiteral("Rejected"), hueColor(Hue::grey));
        row->addStretch(1);
        QPushButton* undo =
            textButton(QStringLiteral("Undo"), AppTheme::primary(m_dark), m_dark, rowWidget, "undoTask");
        // Undo sends an approval: it asks for the rejected task to become approved, not to go back
        // to undecided.
        connect(undo, &QPushButton::clicked, this, approve);
        row->addWidget(undo);
    } else if (task.approved) {
        mark(kCheck, QStringLiteral("Approved"), hueColor(Hue::green));
        row->addStretch(1);
        QPushButton* no =
            textButton(QStringLiteral("Reject"), AppTheme::muted(m_dark), m_dark, rowWidget, "rejectTask");
        connect(no, &QPushButton::clicked, this, reject);
        row->addWidget(no);
    } else {
        // No decision yet: no mark on the left, and both choices on the right.
        row->addStretch(1);
        QPushButton* no =
            textButton(QStringLiteral("Reject"), hueColor(Hue::red), m_dark, rowWidget, "rejectTask");
        connect(no, &QPushButton::clicked, this, reject);
        row->addWidget(no);
        const QColor primary = AppTheme::primary(m_dark);
        QPushButton* yes = filledButton(QStringLiteral("Approve"), AppTheme::withAlpha(primary, 0.18),
                                        primary, m_dark, rowWidget, "approveTask");
        connect(yes, &QPushButton::clicked, this, approve);
        row->addWidget(yes);
    }
    return rowWidget;
}

// Makes the frame that buildSpec and buildChanges share: a header that can be clicked and a column
// below it, which the caller fills only when the returned Fold is open. `name` begins the object
// names, so "spec" gives specSection, specHeader and specTitle.
TaskPlanMonitor::Fold TaskPlanMonitor::foldSection(const QString& name, QSet<QString>& openSet,
                                                   const Task& task, char16_t glyph, const QString& title,
                                                   QWidget* parent) {
    const QString taskId = task.taskId;
    const bool open = openSet.contains(taskId);
    auto* section = new QWidget(parent);
    section->setObjectName(name + QStringLiteral("Section"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // openSet is captured by reference and used at later clicks, so it has to be a member of the
    // monitor, as m_openSpecs and m_openChanges are, and never a local of the caller.
    auto* header = new Toggle(
        [this, &openSet, taskId] {
            // remove tells whether the id was there: an open section loses its id and closes, a
            // closed one gains it and opens. Since the set holds ids and not positions, a fold
            // stays with its task when the order changes.
            if (!openSet.remove(taskId))
                openSet.insert(taskId);
            rebuild();
        },
        section);
    header->setObjectName(name + QStringLiteral("Header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    const QColor primary = AppTheme::primary(m_dark);
    row->addWidget(glyphLabel(glyph, primary, 16, header));
    QLabel* label = text(title, header, 9, QFont::DemiBold);
    label->setObjectName(name + QStringLiteral("Title"));
    colour(label, AppTheme::primaryText(m_dark));
    // The title takes the row's free width, so that it wraps only where the row is too narrow
    // for it; a wrapping label given just its hint breaks even a short title in two.
    row->addWidget(label, 1);
    // Placed in the header, so an unresolved change is seen while the section is closed, and also
    // on a card that shows its spec instead of the changes.
    if (task.hasUnresolvedChange()) {
        QLabel* warn = glyphLabel(kWarning, deepAmber(), 16, header);
        warn->setObjectName(QStringLiteral("unresolvedMark"));
        row->addWidget(warn);
    }
    row->addWidget(glyphLabel(open ? kExpandLess : kExpandMore, AppTheme::iconMuted(m_dark), 18, header));
    column->addWidget(header);
    return {section, column, open};
}

QWidget* TaskPlanMonitor::buildSpec(const Task& task, QWidget* parent) {
    const Fold fold = foldSection(QStringLiteral("spec"), m_openSpecs, task, kDescription,
                                  QStringLiteral("Task spec (what the coder implements)"), parent);
    // The markdown is made only for an open section, so closed specs cost little at each rebuild.
    if (fold.open) {
        auto* box = new QFrame(fold.section);
        box->setObjectName(QStringLiteral("specBox"));
        box->setStyleSheet(QStringLiteral("QFrame#specBox{border:1px solid %1;border-radius:8px;}")
                               .arg(AppTheme::css(AppTheme::build(m_dark, 1000).scheme.outline, 0.35)));
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 8, 10, 8);
        auto* markdown = new MarkdownBody(m_dark, box);
        markdown->setObjectName(QStringLiteral("specMarkdown"));
        // Read without a test for a value: buildTaskCard comes here only with a spec that has
        // text.
        markdown->setText(*task.specMarkdown);
        inner->addWidget(markdown);
        fold.column->addWidget(box);
    }
    return fold.section;
}

QWidget* TaskPlanMonitor::buildChanges(const Task& task, QWidget* parent) {
    const auto scheme = AppTheme::build(m_dark, 1000).scheme;
    const Fold fold = foldSection(QStringLiteral("changes"), m_openChanges, task, kDifference,
                                  QStringLiteral("What changes (%1)").arg(task.changes.size()), parent);
    QWidget* section = fold.section;
    QVBoxLayout* column = fold.column;
    if (!fold.open)
        return section;
    for (const TaskChange& change : task.changes) {
        auto* tile = new QFrame(section);
        tile->setObjectName(QStringLiteral("changeTile"));
        tile->setStyleSheet(QStringLiteral("QFrame#changeTile{border:1px solid %1;border-radius:8px;}")
                                .arg(AppTheme::css(scheme.outline, 0.35)));
        auto* c = new QVBoxLayout(tile);
        c->setContentsMargins(10, 8, 10, 8);
        c->setSpacing(4);
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        line->addWidget(chip(change.kind, TaskPlanReview::changeKindColor(change.kind), 0.15, true, 9, m_dark,
                             tile, "kindChip"));
        QLabel* symbol =
            text(change.symbol ? *change.symbol : QStringLiteral("(file-level)"), tile, 0, QFont::DemiBold);
        symbol->setObjectName(QStringLiteral("changeSymbol"));
        // Replaces the font from text() as a whole, so size and weight are given again.
        symbol->setFont(QFont(AppTheme::monospaceFamily(), 10, QFont::DemiBold));
        line->addWidget(symbol, 1);
        // When resolved holds no value it equals neither true nor false, and the change gets no
        // mark at all.
        if (change.resolved == true)
            line->addWidget(glyphLabel(kVerified, hueColor(Hue::green), 16, tile));
        else if (change.resolved == false)
            line->addWidget(glyphLabel(kHelp, deepAmber(), 16, tile));
        c->addLayout(line);
        if (change.file && !change.file->isEmpty()) {
            QLabel* file = text(*change.file, tile, 8);
            colour(file, AppTheme::muted(m_dark));
            c->addWidget(file);
        }
        if (change.intent && !change.intent->isEmpty())
            c->addWidget(text(*change.intent, tile, 9));
        if (change.why && !change.why->isEmpty()) {
            QLabel* why = text(QStringLiteral("why: ") + *change.why, tile, 9);
            QFont f = why->font();
            f.setItalic(true);
            why->setFont(f);
            colour(why, AppTheme::muted(m_dark));
            c->addWidget(why);
        }
        // The note belongs to a failed lookup: it is left out when the change is resolved or has
        // no verdict.
        if (change.resolved == false && change.resolveNote) {
            QLabel* note = text(QStringLiteral("⚠ ") + *change.resolveNote, tile, 9);
            note->setObjectName(QStringLiteral("resolveNote"));
            colour(note, darkAmber());
            c->addWidget(note);
        }
        if (change.beforeSlice && !change.beforeSlice->isEmpty()) {
            QStringList lines = change.beforeSlice->split(QLatin1Char('\n'));
            // Of 30 lines the first 12 are kept and the ellipsis is added to the twelfth, so the
            // box does not grow beyond 12 lines. Exactly 12 lines are shown whole.
            if (lines.size() > 12) {
                lines = lines.mid(0, 12);
                lines.last() += QStringLiteral("…");
            }
            QLabel* code = text(lines.join(QLatin1Char('\n')), tile);
            code->setObjectName(QStringLiteral("beforeSlice"));
            // Takes back the wrapping that text() turns on: broken lines would no longer show the
            // layout of the code.
            code->setWordWrap(false);
            code->setFont(QFont(AppTheme::monospaceFamily(), 10));
            code->setTextInteractionFlags(Qt::TextSelectableByMouse);
            code->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:6px;}")
                                    .arg(AppTheme::css(scheme.surfaceContainerHighest)));
            c->addWidget(code);
        }
        column->addWidget(tile);
    }
    return section;
}

} // namespace ks::inline task_plans

#include "moc_task_plan_monitor.cpp"
