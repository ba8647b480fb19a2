/*
 * Draws an autonomous run from the state of one holder: a start page, a live page or a result
 * page, with an error bar and a stale note above. Each state change runs render(), which sets the
 * poll, chooses the page and rebuilds its head and feed from scratch. Clicks do not alter the
 * widgets directly; they call the holder, and the new look follows from the state change. Starting
 * first passes an access check, and stopping first asks the user. The getters at the end report
 * what the current page shows and answer empty for the others.
 */
#include "autopilot/autopilot_v2_panel.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/busy_button.h"
#include "autopilot_state/autopilot_v2_cubit.h"
#include "services/mcp_server_service.h"
#include "shared/app_services.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/confirm_dialog.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "workspace/tab_poller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {
// One step of a run: the id is compared with the phase in the state, while the label and the glyph
// are what the chip shows.
struct Phase {
    const char* id;
    const char* label;
    char16_t glyph;
};
// The order is the order of the chips and decides what counts as done. renderRunning() loops over
// exactly seven entries, so its bounds have to change along with this table.
const Phase kPhases[] = {{"design", "Design", IconGlyph::architecture},
                         {"execute", "Build", IconGlyph::construction},
                         {"repair", "Repair", IconGlyph::buildCircle},
                         {"containerize", "Containerize", IconGlyph::inventory2},
                         {"runtime-verify", "Runs?", IconGlyph::playCircleOutline},
                         {"acceptance-verify", "Behaves?", IconGlyph::factCheck},
                         {"security-review", "Secure?", IconGlyph::shield}};

QListWidget* feedList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("v2Feed"));
    list->setFrameShape(QFrame::NoFrame);
    list->setWordWrap(true);
    // The feed is for reading only: no selection and no focus, so Tab passes over it to the
    // controls.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;}"));
    QFont f = list->font();
    // 11.5 * 0.75 is 8.625, and adding 1 makes 9.625 points, whatever size the list inherited.
    f.setPointSizeF(11.5 * 0.75 + 1);
    list->setFont(f);
    return list;
}
} // namespace

// Success is tested first, so a line with both a tick and a cross is marked "ok". The tests look
// for a part of the line and respect case: "gate: RUNTIME_OK" is "ok", while a line with none of
// the signs is a "dot".
QString AutopilotV2Panel::feedMark(const QString& line) {
    if (line.contains(QStringLiteral("✅")) || line.contains(QLatin1String("RUNTIME_OK")) ||
        line.contains(QLatin1String("ACCEPTANCE_OK")) || line.contains(QLatin1String("SECURITY_OK")))
        return QStringLiteral("ok");
    // The warning sign is searched for as two code points, the sign and the selector for its emoji
    // form, and both have to be in the line.
    if (line.contains(QString::fromUtf8("\u26A0\uFE0F")) || line.contains(QStringLiteral("❌")))
        return QStringLiteral("warn");
    return QStringLiteral("dot");
}

// Builds all three pages once; later only the heads and feeds are refilled. The poll's callback
// copies m_holder, so m_holder has to be declared before m_poll for it to be set by then.
AutopilotV2Panel::AutopilotV2Panel(BackendSession& backend, QString projectId, bool dark, QWidget* parent)
    : QWidget(parent), m_holder(new AutopilotV2Cubit(backend, std::move(projectId), this)),
      m_poll(new TabPoller(this, AutopilotV2Cubit::kPollMs, [holder = m_holder] { holder->refresh(); })),
      m_dark(dark) {
    setObjectName(QStringLiteral("autopilotV2Panel"));
    // The service is looked up on every call, not once here, so access granted while the panel is
    // open counts at the next start. No service means no access, and both write and execute are
    // needed.
    m_access = [] {
        auto* bridge = AppServices::current().find<McpServerService>();
        return bridge && bridge->write() && bridge->exec();
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QColor red = AppTheme::errorColor(dark);
    m_messageBar = tintedCard(AppTheme::withAlpha(red, 0.08), QColor(), this, 0);
    auto* mrow = new QHBoxLayout(m_messageBar);
    mrow->setContentsMargins(14, 6, 8, 6);
    mrow->addWidget(glyphLabel(IconGlyph::error, red, 16, m_messageBar));
    m_message = textLabel(QString(), m_messageBar, 0.9);
    m_message->setWordWrap(true);
    mrow->addWidget(m_message, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_messageBar);
    dismiss->setFlat(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    mrow->addWidget(dismiss);
    // The message lives in the holder's state. The bar does not hide itself; it goes when render()
    // finds no message there.
    connect(dismiss, &QPushButton::clicked, m_holder, &AutopilotV2Cubit::dismissMessage);
    column->addWidget(m_messageBar);
    m_stale = textLabel(
        QStringLiteral("Could not read the run's status — showing the last known one. Trying again…"), this,
        0.85, QFont::Normal, hueColor(Hue::amber));
    m_stale->setObjectName(QStringLiteral("v2Stale"));
    m_stale->setContentsMargins(16, 6, 16, 6);
    m_stale->setWordWrap(true);
    column->addWidget(m_stale);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // ---- idle ------------------------------------------------------------------------------
    auto* idleScroll = new QScrollArea(m_stack);
    idleScroll->setWidgetResizable(true);
    idleScroll->setFrameShape(QFrame::NoFrame);
    auto* idle = new QWidget(idleScroll);
    auto* ic = new QVBoxLayout(idle);
    ic->setContentsMargins(16, 12, 16, 16);
    ic->setSpacing(12);
    const QColor primary = AppTheme::primary(dark);
    QFrame* card = tintedCard(AppTheme::withAlpha(primary, 0.07), AppTheme::withAlpha(primary, 0.25), idle);
    auto* cc = new QVBoxLayout(card);
    cc->setContentsMargins(16, 14, 16, 14);
    cc->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->addWidget(glyphLabel(IconGlyph::autoAwesome, primary, 20, card));
    head->addWidget(textLabel(QStringLiteral("Autopilot V2 — fully autonomous"), card, 1.05, QFont::Bold), 1);
    cc->addLayout(head);
    auto* intro = textLabel(
        QStringLiteral(
            "Give it your vision and scope — it designs the architecture and milestones, writes the code, "
            "containerises the app, then proves it with three verified gates: the stack RUNS, it BEHAVES "
            "per your acceptance criteria, and it ships NO hardcoded secrets. No approval stops — progress "
            "is a live feed and artifacts in your repo."),
        card, 0.93);
    intro->setWordWrap(true);
    cc->addWidget(intro);
    ic->addWidget(card);
    auto* expander = new QToolButton(idle);
    expander->setObjectName(QStringLiteral("techStackExpander"));
    expander->setText(QStringLiteral("Preferred tech stack (optional)"));
    expander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expander->setIcon(iconFromGlyph(IconGlyph::chevronRight, AppTheme::mutedMark(dark), 18));
    expander->setCheckable(true);
    expander->setAutoRaise(true);
    ic->addWidget(expander);
    auto* section = new QWidget(idle);
    auto* sc = new QVBoxLayout(section);
    sc->setContentsMargins(8, 0, 0, 0);
    sc->addWidget(textLabel(QStringLiteral("Leave empty and Autopilot picks a simple, conventional stack"),
                            section, 0.85, QFont::Normal, AppTheme::muted(dark)));
    m_techStack = new QPlainTextEdit(section);
    m_techStack->setObjectName(QStringLiteral("techStackText"));
    m_techStack->setTabChangesFocus(true);
    m_techStack->setPlaceholderText(
        QStringLiteral("e.g. \"Go + Gin REST API, React (Vite) web, MongoDB — one docker-compose\"  or  "
                       "\"Python FastAPI + Postgres\""));
    // The height is three lines of the field's own font plus 14 pixels: with a line spacing of 16
    // that is 62. Longer text scrolls inside.
    m_techStack->setFixedHeight(QFontMetrics(m_techStack->font()).lineSpacing() * 3 + 14);
    sc->addWidget(m_techStack);
    // Starts closed, to match the unchecked expander, since toggled is emitted only on a change.
    section->hide();
    ic->addWidget(section);
    // Closing the section only hides it. Text typed there stays in the field and is still sent by
    // start().
    connect(expander, &QToolButton::toggled, this, [this, section, expander](bool open) {
        section->setVisible(open);
        expander->setIcon(iconFromGlyph(open ? IconGlyph::expandMore : IconGlyph::chevronRight,
                                        AppTheme::mutedMark(m_dark), 18));
    });
    auto* startButton = glyphButton(QStringLiteral("Start Autopilot"), IconGlyph::rocketLaunch,
                                    AppTheme::build(dark, 1000).scheme.onPrimary, primary, dark, idle);
    startButton->setObjectName(QStringLiteral("v2Start"));
    // The wrapper takes over the busy and blocked look of the button. The click stays connected to
    // the plain button below, and startButton() gives that same button back.
    m_start = new BusyButton(startButton, QString());
    ic->addWidget(startButton);
    connect(startButton, &QPushButton::clicked, this, &AutopilotV2Panel::start);
    auto* needs = textLabel(QStringLiteral("Needs a saved vision + scope and a linked project folder."), idle,
                            0.85, QFont::Normal, AppTheme::muted(dark));
    needs->setAlignment(Qt::AlignCenter);
    ic->addWidget(needs);
    ic->addStretch(1);
    idleScroll->setWidget(idle);
    m_stack->addWidget(idleScroll);

    // ---- running and settled: a head over the feed ----------------------------------------
    const auto headOverFeed = [&](int rightMargin, QVBoxLayout*& top, QListWidget*& feed) {
        auto* page = new QWidget(m_stack);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* head = new QWidget(page);
        top = new QVBoxLayout(head);
        top->setContentsMargins(16, 10, rightMargin, 10);
        top->setSpacing(8);
        column->addWidget(head);
        column->addWidget(thinDivider(dark, page));
        feed = feedList(page);
        column->addWidget(feed, 1);
        m_stack->addWidget(page);
    };
    // The pages enter the stack as idle 0, running 1 and settled 2. render() uses the view's
    // number as the index, so the order of these calls and that of the enum have to agree.
    headOverFeed(12, m_runningTop, m_runningFeed);
    headOverFeed(16, m_settledTop, m_settledFeed);

    connect(m_holder, &CubitBase::stateChanged, this, &AutopilotV2Panel::render);
    // Everything render() touches exists by now. It draws the holder's initial state, so the panel
    // has a proper page before the first read is answered.
    render();
    m_holder->refresh();
}

bool AutopilotV2Panel::isPolling() const {
    return m_poll->isRunning();
}

// The poll follows the holder's wish (a live run, spread out after failed reads) while the
// panel is seen; hidden, nothing is read, and coming back reads once at once.
void AutopilotV2Panel::syncPoll() {
    // The holder gives 0 or less when it wants no poll. Such a value is not passed on as a period;
    // it only switches the poll off.
    const int period = m_holder->pollPeriodMs();
    if (period > 0)
        m_poll->setPeriod(period);
    // The period is set before the poll is switched on, so a poll that begins here begins with the
    // period the holder asks for now.
    m_poll->setWanted(period > 0);
}

AutopilotV2Panel::~AutopilotV2Panel() {
    // The holder is a child of the panel and is deleted later, by the base class. Closing it here
    // comes while the panel is still whole.
    m_holder->close();
}

QPushButton* AutopilotV2Panel::startButton() const {
    return m_start->button();
}

// Returns whether a start may go ahead now. When it may not, the notice is opened and the answer
// is false at once, without waiting for the dialog, so the user has to press Start again
// afterwards.
bool AutopilotV2Panel::ensureDesktopWriteAccess() {
    if (m_access && m_access())
        return true;
    // Guidance only: the bridge itself enforces what it may do.
    ConfirmRequest notice;
    notice.title = QStringLiteral("Allow Kestrova to write code to your machine?");
    notice.paragraphs = {
        QStringLiteral("Autopilot writes and builds this project on your own computer. It needs "
                       "Desktop Access with Write and Execute enabled."),
        QStringLiteral("Enable Desktop Access → Read + Write + Execute (in the chat input tools / "
                       "Settings), then start Autopilot again. Code is never written to the "
                       "temporary sandbox.")};
    // With no text for the refusing button, the notice has just its OK to press.
    notice.noText.clear();
    notice.yesText = QStringLiteral("OK");
    notice.objectName = QStringLiteral("desktopAccessDialog");
    askConfirmation(this, std::move(notice));
    return false;
}

void AutopilotV2Panel::start() {
    // The busy test comes first, so a second click during a pending command neither opens the
    // notice nor starts another run.
    if (m_holder->state().busy || !ensureDesktopWriteAccess())
        return;
    // The text is passed as typed, empty included. The same field serves "Run again", so a stack
    // entered for the first run also goes with the next one.
    m_holder->start(m_techStack->toPlainText());
}

// Asks first and sends the stop only on a yes. The coroutine is suspended while the dialog is
// open, and the run goes on meanwhile.
QCoro::Task<void> AutopilotV2Panel::confirmStop() {
    // The panel and its holder may be destroyed while the dialog is open. After the wait the code
    // therefore uses this local guarded pointer and no member of the panel.
    QPointer<AutopilotV2Cubit> holder = m_holder;
    ConfirmRequest request;
    request.title = QStringLiteral("Stop this run?");
    request.paragraphs = {
        QStringLiteral("The run finishes its current step, then stops and shuts down anything it "
                       "started (containers, background processes)."),
        QStringLiteral("Code already written to your project stays on disk — nothing is "
                       "reverted. Progress within the run is not resumable: Start begins a "
                       "fresh run.")};
    request.noText = QStringLiteral("Keep running");
    // Stopping cannot be taken back: drawn as such, and Enter keeps the run going.
    request.yesText = QStringLiteral("Stop");
    request.yesIsDestructive = true;
    request.objectName = QStringLiteral("stopRunDialog");
    const bool stop = co_await askConfirmation(this, std::move(request));
    if (stop && holder)
        holder->control(QStringLiteral("stop"));
}

// The one place that turns state into widgets. It can run again at any time, as nothing is carried
// over from the previous drawing except the page widgets themselves.
void AutopilotV2Panel::render() {
    const AutopilotV2State& s = m_holder->state();
    syncPoll();
    m_messageBar->setVisible(s.message.has_value());
    m_message->setText(s.message.value_or(QString()));
    m_stale->setVisible(s.stale);
    const QString status = s.runStatus();
    // A live run is recognised before the final statuses are compared. An empty or unknown status
    // falls through to the start page.
    if (s.isLive())
        m_view = View::Running;
    else if (status == QLatin1String("completed") || status == QLatin1String("failed") ||
             status == QLatin1String("stopped"))
        m_view = View::Settled;
    else
        m_view = View::Idle;
    // The busy look belongs to the start page alone, while blocking applies whenever a command is
    // pending, whichever page is shown.
    m_start->setBusy(s.busy && m_view == View::Idle);
    m_start->setBlocked(s.busy);
    if (m_view == View::Running)
        renderRunning(s);
    else if (m_view == View::Settled)
        renderSettled(s);
    // The page is switched after its content is filled in, so it does not come up with the head of
    // an earlier run.
    m_stack->setCurrentIndex(int(m_view));
}

void AutopilotV2Panel::renderRunning(const AutopilotV2State& s) {
    // The head is rebuilt on each state change. The old widgets are deleted later, so member
    // pointers into them have to be set again or cleared before this method ends.
    clearLayout(m_runningTop);
    // The layout's own widget is the parent of everything built below, so the new widgets land in
    // the head and not in the page.
    QWidget* top = m_runningTop->parentWidget();
    const QString status = s.runStatus();
    const QString control = s.control();
    const bool paused = status == QLatin1String("paused");
    const bool stopping = status == QLatin1String("stopping");
    const auto scheme = AppTheme::build(m_dark, 1000).scheme;
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    if (paused)
        head->addWidget(glyphLabel(IconGlyph::pause, AppTheme::primary(m_dark), 20, top));
    else
        head->addWidget(new ProgressRing(18, 2.2, top));
    QString line;
    // The order decides which text wins: stopping, then paused, then a pause still on its way,
    // then the milestone. A run with the control "pause" whose status is not yet "paused" reads
    // "Pausing" even when a milestone is known.
    if (stopping)
        line = QStringLiteral("Stopping — finishing the current step…");
    else if (paused)
        line = QStringLiteral("Paused");
    else if (control == QLatin1String("pause"))
        line = QStringLiteral("Pausing — finishing the current step…");
    else if (!s.currentMilestone().isEmpty())
        line = s.currentMilestone();
    else
        line = QStringLiteral("Running…");
    m_header = textLabel(line, top, 1.0, QFont::DemiBold);
    m_header->setObjectName(QStringLiteral("v2Header"));
    head->addWidget(m_header, 1);
    // Cleared first, because the label is made only when there are milestones and the old one is
    // about to be deleted. milestoneText() then answers empty.
    m_milestones = nullptr;
    if (s.milestonesTotal() > 0) {
        m_milestones = textLabel(QString::number(s.milestonesDone()) + QStringLiteral(" / ") +
                                     QString::number(s.milestonesTotal()) + QStringLiteral(" milestones"),
                                 top, 0.85, QFont::Normal, AppTheme::muted(m_dark));
        head->addWidget(m_milestones);
    }
    const bool busy = s.busy;
    auto control18 = [&](char16_t glyph, const QString& tip, const QColor& color, bool enabled,
                         const char* name) {
        auto* b = new IconButton(glyph, tip, top);
        b->setObjectName(QLatin1String(name));
        // The button is given its colour explicitly, so the disabled look is made here by fading
        // that colour to 40 %.
        b->setColors(enabled ? color : AppTheme::withAlpha(color, 0.4), QColor(), 18);
        b->setEnabled(enabled);
        head->addWidget(b);
        return b;
    };
    // Just one of the two is made below. The other has to stay null, as its widget from the last
    // drawing is about to be deleted.
    m_resume = nullptr;
    m_pause = nullptr;
    if (paused) {
        m_resume = control18(IconGlyph::playArrow, QStringLiteral("Resume"), AppTheme::primary(m_dark), !busy,
                             "v2Resume");
        connect(m_resume, &IconButton::clicked, m_holder,
                [this] { m_holder->control(QStringLiteral("resume")); });
    } else {
        // The request shows in the control before the status follows. In between, the button stays
        // visible but disabled, and its tip says that the pause is coming.
        const bool pausing = control == QLatin1String("pause");
        m_pause = control18(IconGlyph::pause,
                            pausing ? QStringLiteral("Pausing after the current step…")
                                    : QStringLiteral("Pause after the current step"),
                            AppTheme::muted(m_dark), !busy && !stopping && !pausing, "v2Pause");
        connect(m_pause, &IconButton::clicked, m_holder,
                [this] { m_holder->control(QStringLiteral("pause")); });
    }
    m_stop =
        control18(IconGlyph::stop, stopping ? QStringLiteral("Stopping…") : QStringLiteral("Stop this run"),
                  stopping ? scheme.outline : AppTheme::errorColor(m_dark), !busy && !stopping, "v2Stop");
    connect(m_stop, &IconButton::clicked, this, [this] { confirmStop(); });
    m_runningTop->addLayout(head);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    // Stays -1 when the phase is empty or not in the table, and then all seven chips are drawn as
    // later.
    int current = -1;
    for (int i = 0; i < 7; ++i)
        if (s.phase() == QLatin1String(kPhases[i].id)) {
            current = i;
            break;
        }
    m_phaseMarks.clear();
    const QColor green = hueColor(Hue::green);
    for (int i = 0; i < 7; ++i) {
        // For the phase "repair" the index is 2: Design and Build are done, Repair is current and
        // the four after it are later.
        const bool done = current >= 0 && i < current;
        const bool now = i == current;
        m_phaseMarks << (done  ? QStringLiteral("done")
                         : now ? QStringLiteral("current")
                               : QStringLiteral("later"));
        // Phases still ahead are quieter than the rest, yet read as text: the theme's muted
        // text colour, not its hairline colour.
        const QColor color = now ? AppTheme::primary(m_dark) : done ? green : AppTheme::mutedMark(m_dark);
        // The current chip's fill is half transparent, so it is blended over the surface first.
        // Legibility has to be judged against the colour that is really seen behind the text.
        const QColor ground = now ? AppTheme::over(AppTheme::withAlpha(scheme.primaryContainer, 0.5),
                                                   AppTheme::hardestSurface(m_dark))
                                  : AppTheme::hardestSurface(m_dark);
        // Only the text is adjusted to the ground; the border and the glyph keep the plain colour
        // of the phase.
        const QColor ink = done || now ? AppTheme::readableOn(color, ground) : AppTheme::muted(m_dark);
        auto* chip = new QWidget(top);
        chip->setObjectName(QStringLiteral("phaseChip"));
        chip->setStyleSheet(
            QStringLiteral("QWidget#phaseChip{border:1px solid %1;border-radius:10px;background:%2;}")
                .arg(AppTheme::css(color, 0.4),
                     now ? AppTheme::css(scheme.primaryContainer, 0.5) : QStringLiteral("transparent")));
        auto* cl = new QHBoxLayout(chip);
        cl->setContentsMargins(6, 2, 8, 2);
        cl->setSpacing(3);
        cl->addWidget(glyphLabel(done ? IconGlyph::check : kPhases[i].glyph, color, 13, chip));
        cl->addWidget(textLabel(QString::fromLatin1(kPhases[i].label), chip, 0.8,
                                now ? QFont::Bold : QFont::Normal, ink));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    m_runningTop->addLayout(chips);
    // Reset for the same reason as the labels above; showsProgressBar() goes by this pointer.
    m_progress = nullptr;
    // A QProgressBar whose range is 0 to 0 shows a moving busy bar, so without milestones no bar
    // is made.
    if (s.milestonesTotal() >= 1) {
        auto* bar = new QProgressBar(top);
        bar->setObjectName(QStringLiteral("v2Progress"));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setRange(0, int(s.milestonesTotal()));
        // Clamping keeps the value inside the range, since QProgressBar ignores a value outside
        // it: 5 done of 3 fills the bar, and a negative count leaves it empty.
        bar->setValue(int(std::clamp<qint64>(s.milestonesDone(), 0, s.milestonesTotal())));
        bar->setStyleSheet(
            QStringLiteral("QProgressBar{background:%1;border:none;border-radius:3px;}"
                           "QProgressBar::chunk{background:%2;border-radius:3px;}")
                .arg(AppTheme::css(scheme.outline, 0.2), AppTheme::css(AppTheme::primary(m_dark))));
        m_progress = bar;
        m_runningTop->addWidget(bar);
    }
    fillFeed(m_runningFeed, s.feed());
}

// Called for the three final statuses only, so whatever is neither stopped nor completed is the
// failed case. The title is also kept as a member, for settledTitle().
void AutopilotV2Panel::renderSettled(const AutopilotV2State& s) {
    clearLayout(m_settledTop);
    QWidget* top = m_settledTop->parentWidget();
    const QString status = s.runStatus();
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    if (status == QLatin1String("stopped")) {
        head->addWidget(glyphLabel(IconGlyph::stop, AppTheme::mutedMark(m_dark), 20, top));
        m_settledTitle = QStringLiteral("Autopilot run stopped");
    } else if (status == QLatin1String("completed")) {
        head->addWidget(glyphLabel(IconGlyph::verified, hueColor(Hue::green), 20, top));
        m_settledTitle = QStringLiteral("Autopilot run completed");
    } else {
        head->addWidget(glyphLabel(IconGlyph::error, hueColor(Hue::red), 20, top));
        m_settledTitle = QStringLiteral("Autopilot run failed");
    }
    head->addWidget(textLabel(m_settledTitle, top, 1.0, QFont::DemiBold), 1);
    m_settledTop->addLayout(head);
    auto* row = new QWidget(top);
    auto* flow = new FlowLayout(row, 8, 8);
    // The list would otherwise keep pointers to the buttons that were just scheduled for deletion.
    m_settledButtons.clear();
    const QColor fg = AppTheme::primary(m_dark);
    // The kind is the word handed to the holder's verify(), while the label is only shown.
    // Rewording a label is free; changing a kind changes the command.
    const struct {
        const char* kind;
        const char* label;
        char16_t glyph;
    } checks[] = {{"runtime", "Verify it runs", IconGlyph::playCircleOutline},
                  {"acceptance", "Verify behavior", IconGlyph::factCheck},
                  {"security", "Verify security", IconGlyph::shield}};
    for (const auto& c : checks) {
        auto* b = glyphButton(QString::fromLatin1(c.label), c.glyph, fg, QColor(), m_dark, row);
        b->setEnabled(!s.busy);
        // Copied into the click handler by value, because the handler runs long after the loop and
        // its table are gone.
        const QString kind = QString::fromLatin1(c.kind);
        connect(b, &QPushButton::clicked, m_holder, [this, kind] { m_holder->verify(kind); });
        flow->addWidget(b);
        m_settledButtons << b;
    }
    auto* again = glyphButton(QStringLiteral("Run again"), IconGlyph::replay, fg, QColor(), m_dark, row);
    again->setEnabled(!s.busy);
    // Goes through start() like the first run, so the busy test, the access check and the tech
    // stack text apply here too. It is the last entry in m_settledButtons, after the three checks.
    connect(again, &QPushButton::clicked, this, &AutopilotV2Panel::start);
    flow->addWidget(again);
    m_settledButtons << again;
    m_settledTop->addWidget(row);
    fillFeed(m_settledFeed, s.feed());
}

// Replaces the whole list, with one item for each line in the given order. The mark is stored
// beside the text under Qt::UserRole, where feedMarks() reads it.
void AutopilotV2Panel::fillFeed(QListWidget* list, const QStringList& lines) {
    list->clear();
    if (lines.isEmpty()) {
        auto* item = new QListWidgetItem(QStringLiteral("No activity yet"), list);
        item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(AppTheme::muted(m_dark));
        // The placeholder has a mark of its own, so a reader of the marks can tell it from a real
        // line, although feedLines() returns its text as well.
        item->setData(Qt::UserRole, QStringLiteral("empty"));
        return;
    }
    for (const QString& line : lines) {
        const QString mark = feedMark(line);
        QIcon icon;
        if (mark == QLatin1String("ok"))
            icon = iconFromGlyph(IconGlyph::checkCircle, hueColor(Hue::green), 13);
        else if (mark == QLatin1String("warn"))
            icon = iconFromGlyph(IconGlyph::warningAmber, hueColor(Hue::amber), 13);
        else
            icon = iconFromGlyph(IconGlyph::circle, AppTheme::build(m_dark, 1000).scheme.outline, 7);
        auto* item = new QListWidgetItem(icon, line, list);
        item->setData(Qt::UserRole, mark);
    }
    // After every read the feed shows its newest line.
    QPointer<QListWidget> guard(list);
    // The zero delay puts the scroll after the current event, when the list can take the new items
    // into account. With the list as context, the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, list, [guard] {
        if (guard)
            guard->scrollToBottom();
    });
}

// The view is tested because the label outlives the page: after a run has settled, the running
// head keeps its last widgets until it is next rebuilt.
QString AutopilotV2Panel::headerLine() const {
    return m_view == View::Running && m_header ? m_header->text() : QString();
}

QString AutopilotV2Panel::milestoneText() const {
    return m_view == View::Running && m_milestones ? m_milestones->text() : QString();
}

// Tells whether the bar exists, not how full it is; a run with milestones and none done yet also
// gives true.
bool AutopilotV2Panel::showsProgressBar() const {
    return m_view == View::Running && m_progress;
}

// Holds seven marks while running, in the order of the chips. They were stored during drawing, so
// they match the colours on screen.
QStringList AutopilotV2Panel::phaseMarks() const {
    return m_view == View::Running ? m_phaseMarks : QStringList();
}

QStringList AutopilotV2Panel::feedLines() const {
    QStringList out;
    // The running and settled pages have separate feeds, and the hidden one may still hold older
    // lines, so the view decides which is read. The start page has none.
    QListWidget* list = m_view == View::Running   ? m_runningFeed
                        : m_view == View::Settled ? m_settledFeed
                                                  : nullptr;
    if (!list)
        return out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Runs parallel to feedLines(): entry i here is the mark of line i there, as both walk the same
// list from the top.
QStringList AutopilotV2Panel::feedMarks() const {
    QStringList out;
    QListWidget* list = m_view == View::Running   ? m_runningFeed
                        : m_view == View::Settled ? m_settledFeed
                                                  : nullptr;
    if (!list)
        return out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

QString AutopilotV2Panel::settledTitle() const {
    return m_view == View::Settled ? m_settledTitle : QString();
}

QString AutopilotV2Panel::messageText() const {
    // isVisibleTo() asks whether the bar would show if the panel did, so the answer also holds
    // while the panel is in a hidden tab, where isVisible() would be false.
    return m_messageBar->isVisibleTo(this) ? m_message->text() : QString();
}

bool AutopilotV2Panel::showsStaleNote() const {
    // Tested against the panel in the same way, so it follows the stale flag that render() last
    // applied.
    return m_stale->isVisibleTo(this);
}

} // namespace ks::inline autopilot

#include "moc_autopilot_v2_panel.cpp"
