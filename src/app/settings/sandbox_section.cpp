/*
 * Draws the settings section for the local sandbox and carries out what its buttons start.
 * rebuild() throws the whole view away and makes it again from a few fields, chiefly
 * m_engineState, m_busy, m_progress and m_stoppedAt, so a change shows only once the field is set
 * and rebuild() has run. Jobs go through run(), which marks the section busy, awaits the job and
 * then calls refresh() to ask the service for the engine's state. Between jobs a timer calls
 * watch(). The widget can be deleted while a coroutine is suspended, so the coroutines keep a
 * QPointer to it and test that first.
 */
#include "settings/sandbox_section.h"

#include "settings/sandbox_test_page.h"
#include "settings_state/settings_cubit.h"
#include "shared/clock.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/confirm_dialog.h"
#include "ui/section_header.h"
#include "ui/settings_card.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/toggle_switch.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline settings {

namespace {
constexpr char32_t kServer = IconGlyph::dns;
constexpr char32_t kPlay = IconGlyph::playArrow;
constexpr char32_t kDownload = IconGlyph::fileDownload;
constexpr char32_t kWrench = IconGlyph::build;
constexpr char32_t kChevron = IconGlyph::chevronRight;
constexpr char32_t kRestart = IconGlyph::restartAlt;
// The address the tool tester opens with; the user can edit it there. The ready row below names
// the same port in its text, so the two have to change together.
const QString kTesterUrl = QStringLiteral("http://localhost:9090/sse");

// What the engine card says about one state. An empty action means the card draws no buttons; icon
// is then not read, so 0 will do for it.
struct EngineRow {
    QString headline;
    QString explanation;
    QString action;
    char32_t icon = 0;
};

// Maps a state to the card's texts. An empty optional stands for a check that is still running,
// and its row has no action, so nothing can be started before the state is known.
EngineRow rowFor(const std::optional<EngineState>& state) {
    if (!state)
        return {QStringLiteral("Checking…"),
                QStringLiteral("Looking for the container engine on this machine."),
                {},
                0};
    // The switch has no default branch, so a compiler can warn when an enumerator is added and not
    // handled here.
    switch (*state) {
    // The button says restart, but runAction() takes the same path as for a stopped sandbox: both
    // end in provision().
    case EngineState::ready:
        return {QStringLiteral("🟢 Ready"),
                QStringLiteral("The engine is installed and the sandbox is answering on port 9090."),
                QStringLiteral("Restart the sandbox"), settingsUi::kRefresh};
    // watch() can bring the section here from ready without any click; engineCard() then puts the
    // time of the stop in front of this explanation.
    case EngineState::sandboxMissing:
        return {QStringLiteral("🟡 Sandbox not running"),
                QStringLiteral(
                    "The engine is installed but the sandbox is not up. Starting it downloads the image "
                    "(about 0.8 GB) the first time only."),
                QStringLiteral("Start the sandbox"), kPlay};
    case EngineState::engineMissing:
        return {
            QStringLiteral("🔴 Not set up"),
            QStringLiteral("Setting this up installs WSL2 and a small Linux container runtime. It needs your "
                           "permission to install Windows components, and downloads roughly 1–2 GB."),
            QStringLiteral("Set up"), kDownload};
    // The action here only checks again. The offer to restart Windows comes from askRebootNow(),
    // straight after the installation that asked for it.
    case EngineState::rebootRequired:
        return {QStringLiteral("🔄 Restart required"),
                QStringLiteral(
                    "Windows must restart before setup can finish. Restart when convenient, then reopen "
                    "Kestrova — it continues from where it stopped."),
                QStringLiteral("Check again"), settingsUi::kRefresh};
    // With no action the card shows neither its main button nor Re-check, and placementCard()
    // leaves out its warning for this state.
    case EngineState::unsupported:
        return {QStringLiteral("Not available on this platform"),
                QStringLiteral(
                    "The local sandbox runs on Windows via WSL2. On this system, switch the placement above "
                    "to Cloud."),
                {},
                0};
    case EngineState::unknown:
        return {QStringLiteral("Setup scripts not found"),
                QStringLiteral(
                    "The engine scripts that ship with Kestrova are missing, so setup cannot run. This is "
                    "normal in a development checkout; in an installed copy, reinstalling restores them."),
                QStringLiteral("Check again"), settingsUi::kRefresh};
    }
    // Reached only by a value that none of the cases lists; the card then has empty texts and no
    // buttons.
    return {};
}
} // namespace

// Sets up the column, the signals and the timer before the first rebuild() and check, because
// those already use them.
SandboxSection::SandboxSection(SettingsCubit* settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    setObjectName(QStringLiteral("sandboxSection"));
    m_column = settingsUi::scrollingColumn(this, QStringLiteral("sandboxContent"), 0, 560);
    // A report is kept whenever it comes, but only the progress card shows it. That card exists
    // only while a job runs, so at other times there is nothing to redraw.
    connect(&EngineSetupService::instance(), &EngineSetupService::progress, this,
            [this](const EngineProgress& p) {
                m_progress = p;
                if (m_busy)
                    rebuild();
            });
    // The section also works without a cubit: placementCard() then shows Local, and its switch
    // changes no setting.
    if (m_settings)
        connect(settings, &CubitBase::stateChanged, this, &SandboxSection::rebuild);
    // The timer has to exist before the section is first shown or hidden, since both event
    // handlers use it without a null test.
    m_watchTimer = Clock::instance().createPause(this);
    connect(m_watchTimer, &KsTimer::timeout, this, [this] { watch(); });
    rebuild();
    // The returned task is not awaited. A QCoro coroutine starts at once and goes on when its task
    // object is dropped, so the constructor returns while the check is still under way.
    refresh();
}

void SandboxSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // During a job the timer stays off; run() starts it when the job ends, if the section is
    // visible then.
    if (!m_busy)
        m_watchTimer->start(kWatchMs);
}

void SandboxSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // This stops further probes only. One already sent still finishes, and watch() applies its
    // answer even though the section is hidden.
    m_watchTimer->stop();
}

// Compares one probe with the last known state and rebuilds only when they differ, so a sandbox
// that stays as it was does not cost the user a redrawn view.
QCoro::Task<void> SandboxSection::watch() {
    // Only a state the probe decides: whether a sandbox of an installed engine answers. A
    // running job or check decides for itself.
    using services::EngineState;
    if (m_busy || m_watching || !m_engineState ||
        (*m_engineState != EngineState::ready && *m_engineState != EngineState::sandboxMissing))
        co_return;
    QPointer<SandboxSection> self(this);
    // Keeps a slow probe from overlapping the next one: until this one has answered, another call
    // returns at the test above.
    m_watching = true;
    auto probe = EngineSetupService::instance().isSandboxUp();
    const bool up = co_await std::move(probe);
    if (!self)
        co_return;
    // Cleared before the test below, so that an answer which is dropped there does not block later
    // probes.
    m_watching = false;
    // A job or a refresh() may have begun during the await. It finds out the state for itself, so
    // this older answer is dropped.
    if (m_busy || !m_engineState)
        co_return;
    if (*m_engineState == EngineState::ready && !up) {
        m_engineState = EngineState::sandboxMissing;
        // This is the moment the failed probe was noticed, not the moment the sandbox stopped.
        m_stoppedAt = Clock::instance().now();
        rebuild();
    } else if (*m_engineState == EngineState::sandboxMissing && up) {
        // The sandbox came back by itself, so the time of its stop goes together with the old
        // state.
        m_engineState = EngineState::ready;
        m_stoppedAt.reset();
        rebuild();
    }
}

// Asks the service for the state from scratch. The stop time is forgotten as well, so after a
// re-check the card no longer says when the sandbox stopped.
QCoro::Task<void> SandboxSection::refresh() {
    QPointer<SandboxSection> self(this);
    m_stoppedAt.reset();
    // The state is emptied before rebuild(): that is what shows "Checking…", takes the buttons
    // away and makes runAction() and watch() return at once until the check has answered.
    m_engineState.reset();
    rebuild();
    auto check = EngineSetupService::instance().check();
    const EngineState state = co_await std::move(check);
    if (!self)
        co_return;
    m_engineState = state;
    rebuild();
}

// The frame around each job. Both parameters are taken by value, so they live in the coroutine's
// own frame and the job's captures last as long as it is awaited. run() does not test m_busy
// itself; its caller runAction() does, which keeps two jobs from running together.
QCoro::Task<void> SandboxSection::run(QString label, std::function<QCoro::Task<void>()> job) {
    QPointer<SandboxSection> self(this);
    // Otherwise the error of an earlier job could appear in the engine card again once this one
    // has ended well short of ready.
    EngineSetupService::instance().lastError.reset();
    m_busy = true;
    // A job probes for itself (its settle): the watch waits until it has ended.
    m_watchTimer->stop();
    m_busyLabel = label;
    // Without this the new progress card would open with the last label and percentage of the job
    // before.
    m_progress.reset();
    rebuild();
    try {
        auto work = job();
        co_await std::move(work);
    } catch (...) {
        // A job that throws must not leave the section busy for good, so the flag, the label and
        // the timer are put back before the exception goes on to the caller. There is no refresh()
        // on this path: the last known state stays.
        if (self) {
            m_busy = false;
            m_busyLabel.reset();
            if (isVisible())
                m_watchTimer->start(kWatchMs);
            rebuild();
        }
        throw;
    }
    if (!self)
        co_return;
    // Busy ends before refresh(), which rebuilds at once: with the flag still set, the progress
    // card would be drawn again.
    m_busy = false;
    m_busyLabel.reset();
    // showEvent() does not start the timer during a job, so a visible section gets it back here. A
    // hidden one gets it from its next showEvent().
    if (isVisible())
        m_watchTimer->start(kWatchMs);
    auto again = refresh();
    co_await std::move(again);
}

// Chooses the job by state, in step with the action texts in rowFor(). It returns at once while a
// check or a job runs, so a second click starts nothing.
QCoro::Task<void> SandboxSection::runAction() {
    if (!m_engineState || m_busy)
        co_return;
    switch (*m_engineState) {
    case EngineState::ready:
    case EngineState::sandboxMissing: {
        auto job = run(QStringLiteral("Starting the sandbox"), [this] { return provision(); });
        co_await std::move(job);
        break;
    }
    case EngineState::engineMissing: {
        auto job = run(QStringLiteral("Setting up"), [this] { return install(); });
        co_await std::move(job);
        break;
    }
    // Nothing can be started from these two states, so the button only repeats the check.
    case EngineState::rebootRequired:
    case EngineState::unknown: {
        auto again = refresh();
        co_await std::move(again);
        break;
    }
    case EngineState::unsupported:
        break;
    }
}

// Installs the engine and, if that is enough to go on, brings the sandbox up in the same job, so
// that the user need not click a second time.
QCoro::Task<void> SandboxSection::install() {
    QPointer<SandboxSection> self(this);
    EngineSetupService& service = EngineSetupService::instance();
    auto installing = service.install();
    const EngineState result = co_await std::move(installing);
    // Either result means that the engine itself is there, so provisioning can follow. Any other
    // result skips it.
    if (result == EngineState::ready || result == EngineState::sandboxMissing) {
        auto provisioning = service.provisionSandbox();
        const bool ok = co_await std::move(provisioning);
        if (ok && self) {
            auto settling = settle();
            co_await std::move(settling);
        }
    }
    // The question is awaited inside the job, so the section stays busy until the dialog has been
    // answered.
    if (self && result == EngineState::rebootRequired) {
        auto ask = askRebootNow();
        co_await std::move(ask);
    }
}

// Starts the sandbox of an installed engine. A success is followed by settle(), a failure by a
// short message; in both cases run() checks the state afterwards.
QCoro::Task<void> SandboxSection::provision() {
    QPointer<SandboxSection> self(this);
    EngineSetupService& service = EngineSetupService::instance();
    auto provisioning = service.provisionSandbox();
    const bool ok = co_await std::move(provisioning);
    if (!self)
        co_return;
    if (ok) {
        auto settling = settle();
        co_await std::move(settling);
        co_return;
    }
    // A missing error and an empty one are treated alike: the general sentence is shown instead.
    const QString error = service.lastError.value_or(QString());
    Snack::show(this, error.isEmpty() ? QStringLiteral("The sandbox did not start.") : error, 6000, true);
}

// Waits until a freshly started sandbox answers, so that the refresh() at the end of run() does
// not look too early.
QCoro::Task<void> SandboxSection::settle() {
    QPointer<SandboxSection> self(this);
    // At most 10 probes with 2000 ms after each failed one, so about 20 seconds of pauses besides
    // the probes' own time. A sandbox that answers the third probe has cost two pauses, 4 seconds.
    // Running out of probes is not reported here; the following refresh() shows what it finds.
    for (int i = 0; i < kSettleProbes; ++i) {
        // The section may have been deleted during the pause of the round before.
        if (!self)
            co_return;
        auto probe = EngineSetupService::instance().isSandboxUp();
        const bool up = co_await std::move(probe);
        if (up || !self)
            co_return;
        auto pause = Clock::instance().delay(kSettlePauseMs);
        co_await std::move(pause);
    }
}

// Asks first, because a restart closes the user's other programs too. Refusing changes nothing:
// the next check decides which row is shown.
QCoro::Task<void> SandboxSection::askRebootNow() {
    QPointer<SandboxSection> self(this);
    ConfirmRequest request;
    request.icon = kRestart;
    request.iconColor = AppTheme::primary(settingsUi::dark());
    request.title = QStringLiteral("Restart to finish setup");
    request.paragraphs = {
        QStringLiteral(
            "Windows needs to restart before the container engine can finish installing. Until then the "
            "sandbox cannot run."),
        QStringLiteral(
            "Restart now? Save your work in other apps first — the restart begins after a short countdown."),
    };
    request.noText = QStringLiteral("Not now");
    request.yesText = QStringLiteral("Restart now");
    request.objectName = QStringLiteral("sandboxRestartDialog");
    auto ask = askConfirmation(this, request);
    const bool yes = co_await std::move(ask);
    if (!yes || !self)
        co_return;
    EngineSetupService& service = EngineSetupService::instance();
    auto reboot = service.rebootNow();
    const bool ok = co_await std::move(reboot);
    // When the restart has been accepted there is nothing more to show. Only a failure needs a
    // message, either the service's own or the advice to restart by hand.
    if (ok || !self)
        co_return;
    const QString error = service.lastError.value_or(QString());
    Snack::show(this,
                error.isEmpty()
                    ? QStringLiteral(
                          "Could not start the restart. Restart Windows yourself, then open Kestrova again.")
                    : error,
                6000, true);
}

// Replaces the whole content, so no card has to update itself. Widgets of the old content must not
// be kept across a call, and anything that has to survive belongs in a member.
void SandboxSection::rebuild() {
    if (m_content) {
        // Deleted once the event that replaced it (a switch's click) has returned.
        m_content->hide();
        // Leaving the parent also takes the old content out of the column's layout at once, so
        // that it does not stand beside the new one until it is deleted.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // Set before the cards are made, since each of them takes m_content as its card's parent.
    m_content = new QWidget(m_column->parentWidget());
    auto* col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    m_column->addWidget(m_content);
    col->addWidget(
        new SectionHeader(kServer, QStringLiteral("Sandbox"),
                          QStringLiteral("Where the agent runs media, documents and scripts — ffmpeg, image "
                                         "conversion, PDFs, OCR, Python and shell."),
                          m_content));
    col->addWidget(placementCard());
    // The progress card comes and goes with m_busy, directly above the engine card whose action
    // started the job.
    if (m_busy)
        col->addWidget(progressCard());
    col->addWidget(engineCard());
    col->addWidget(toolsCard());
    col->addWidget(infoCard());
    col->addStretch(1);
}

QWidget* SandboxSection::placementCard() {
    const bool dark = settingsUi::dark();
    // Without a cubit Local is assumed. Any stored mode other than "local" counts as Cloud.
    const bool local = !m_settings || m_settings->state().sandboxMode == QLatin1String("local");
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->addWidget(settingsUi::text(QStringLiteral("Run the sandbox on this computer"),
                                      AppTheme::onBg(dark), 14, 600, inner));
    auto* sub = settingsUi::text(
        local
            ? QStringLiteral(
                  "Local (default): the work runs on your machine and never leaves it — generated files are "
                  "served from here too.")
            : QStringLiteral(
                  "Cloud: the work runs in the shared cloud sandbox, which is part of the paid plan. Free "
                  "accounts should keep this on Local."),
        AppTheme::muted(dark), 12, 400, inner);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto* sw = new ToggleSwitch(inner);
    sw->setObjectName(QStringLiteral("placementSwitch"));
    sw->setChecked(local);
    // clicked comes from the user and not from setChecked() above, so building the card never
    // writes the setting back.
    connect(sw, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_settings)
            m_settings->setSandboxMode(on ? QStringLiteral("local") : QStringLiteral("cloud"));
    });
    row->addWidget(sw);
    col->addLayout(row);
    // The warning needs a known state: during a check it stays away and does not flash up on every
    // refresh().
    if (local && m_engineState && *m_engineState != EngineState::ready &&
        *m_engineState != EngineState::unsupported) {
        auto* warn = new QHBoxLayout();
        warn->addWidget(settingsUi::glyph(settingsUi::kWarning, AppTheme::errorColor(dark), 16, inner));
        auto* text =
            settingsUi::text(QStringLiteral("Local is selected but nothing is running here yet, so media, "
                                            "document and script tools will fail. Set it up below."),
                             AppTheme::errorText(dark), 12, 400, inner);
        text->setObjectName(QStringLiteral("placementWarning"));
        text->setWordWrap(true);
        warn->addWidget(text, 1);
        col->addLayout(warn);
    }
    return new SettingsCard(inner, m_content);
}

QWidget* SandboxSection::progressCard() {
    const bool dark = settingsUi::dark();
    auto* inner = new QWidget();
    inner->setObjectName(QStringLiteral("sandboxProgress"));
    auto* col = new QVBoxLayout(inner);
    // The service's own label wins as soon as a report has come; until then the job's label stands
    // in.
    const QString heading =
        m_progress ? m_progress->label() : m_busyLabel.value_or(QStringLiteral("Working…"));
    auto* title = settingsUi::text(heading, AppTheme::onBg(dark), 14, 600, inner);
    title->setObjectName(QStringLiteral("progressHeading"));
    col->addWidget(title);
    auto* bar = new QProgressBar(inner);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    // A range of 0 to 0 makes Qt draw a bar that moves without a value, which suits a step that
    // has not reported a percentage. At 45 the bar stands at 45; anything above 100 is held at
    // 100.
    if (m_progress && m_progress->percent > 0) {
        bar->setRange(0, 100);
        bar->setValue(std::min(m_progress->percent, 100));
    } else {
        bar->setRange(0, 0);
    }
    col->addWidget(bar);
    auto* small = settingsUi::text(m_progress ? QString::number(m_progress->percent) + QLatin1Char('%')
                                              : QStringLiteral("You may see a Windows permission prompt."),
                                   AppTheme::muted(dark), 12, 400, inner);
    small->setObjectName(QStringLiteral("progressSmall"));
    col->addWidget(small);
    col->addWidget(
        settingsUi::text(QStringLiteral("This can take several minutes. Chat keeps working meanwhile."),
                         AppTheme::muted(dark), 12, 400, inner));
    return new SettingsCard(inner, m_content);
}

QWidget* SandboxSection::engineCard() {
    const bool dark = settingsUi::dark();
    const EngineRow row = rowFor(m_engineState);
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    auto* headline = settingsUi::text(row.headline, AppTheme::onBg(dark), 15, 700, inner);
    headline->setObjectName(QStringLiteral("engineHeadline"));
    col->addWidget(headline);
    QString said = row.explanation;
    // An empty state compares unequal to sandboxMissing, so the time appears only in that row. It
    // is turned into local time and written with 24 hours, for example "at 14:05", whatever the
    // system's language.
    if (m_stoppedAt && m_engineState == services::EngineState::sandboxMissing)
        said = QStringLiteral("The sandbox stopped answering at %1. ")
                   .arg(QLocale(QLocale::English, QLocale::UnitedStates)
                            .toString(m_stoppedAt->toLocalTime(), QStringLiteral("HH:mm"))) +
               said;
    auto* explanation = settingsUi::text(said, AppTheme::muted(dark), 12, 400, inner);
    explanation->setObjectName(QStringLiteral("engineExplanation"));
    explanation->setWordWrap(true);
    col->addWidget(explanation);
    const std::optional<QString>& error = EngineSetupService::instance().lastError;
    // The error is held back while a job runs and once the engine is ready. An empty state counts
    // as not ready, so an error stays readable during a check.
    if (error && !m_busy && m_engineState != EngineState::ready) {
        // The reason as the set-up's failure dialog gives it: the script's own words, in a box.
        auto* text = new TextLabel(*error, inner);
        text->setObjectName(QStringLiteral("engineError"));
        settingsUi::makeCodeBox(text, 11);
        col->addWidget(text);
    }
    // Both buttons hang on the action, so a row without one offers no re-check either.
    if (!row.action.isEmpty()) {
        auto* buttons = new QHBoxLayout();
        auto* action = new QPushButton(inner);
        action->setObjectName(QStringLiteral("engineAction"));
        if (m_busy)
            settingsUi::setBusyText(action, m_busyLabel.value_or(QStringLiteral("Working…")));
        else
            // A filled button: its glyph takes the colour of its label.
            settingsUi::setGlyphText(action, row.icon, row.action,
                                     AppliedTheme::instance().theme().scheme.onPrimary);
        connect(action, &QPushButton::clicked, this, [this] { runAction(); });
        auto* recheck = new QPushButton(inner);
        recheck->setObjectName(QStringLiteral("engineRecheck"));
        settingsUi::setGlyphText(recheck, settingsUi::kRefresh, QStringLiteral("Re-check"),
                                 AppTheme::primary(dark));
        settingsUi::makeOutlined(recheck, AppTheme::primary(dark), AppTheme::primaryText(dark));
        // A refresh() in the middle of a job would show a state that the job is just changing.
        recheck->setEnabled(!m_busy);
        connect(recheck, &QPushButton::clicked, this, [this] { refresh(); });
        buttons->addWidget(action);
        buttons->addWidget(recheck);
        buttons->addStretch(1);
        col->addLayout(buttons);
    }
    auto* card = new SettingsCard(inner, m_content);
    card->setObjectName(QStringLiteral("engineCard"));
    return card;
}

QWidget* SandboxSection::toolsCard() {
    const bool dark = settingsUi::dark();
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->addWidget(settingsUi::text(QStringLiteral("Test & Debug"), AppTheme::onBg(dark), 14, 700, inner));
    auto* button = new QPushButton(inner);
    // The style sheet below selects the button by this name; with another name the row would lose
    // its look.
    button->setObjectName(QStringLiteral("toolTesterRow"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(settingsUi::glyph(kWrench, AppTheme::primary(dark), 20, button));
    auto* texts = new QVBoxLayout();
    texts->addWidget(settingsUi::text(QStringLiteral("Tool Tester"), AppTheme::onBg(dark), 13, 600, button));
    texts->addWidget(settingsUi::text(QStringLiteral("Invoke each sandbox tool directly"),
                                      AppTheme::muted(dark), 12, 400, button));
    row->addLayout(texts, 1);
    row->addWidget(settingsUi::glyph(kChevron, AppTheme::iconMuted(dark), 20, button));
    // A push button works out its size from its own text and icon, not from a layout inside it.
    // Without a minimum the two lines of text would be cut off.
    button->setMinimumHeight(52);
    // A row of the card, not one of the application's filled buttons.
    button->setStyleSheet(QStringLiteral("QPushButton#toolTesterRow { background: transparent; border: none; "
                                         "border-radius: 8px; text-align: left; }"
                                         "QPushButton#toolTesterRow:hover, QPushButton#toolTesterRow:focus "
                                         "{ background: %1; }")
                              .arg(AppTheme::css(AppTheme::primary(dark), 0.08)));
    // Clicks and hovering have to reach the button under the labels. The loop sees only labels
    // that exist by now, so it has to follow the code that adds them.
    for (QLabel* l : button->findChildren<QLabel*>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QPushButton::clicked, this, [this] { SandboxTestPage::push(this, kTesterUrl); });
    col->addWidget(button);
    return new SettingsCard(inner, m_content);
}

QWidget* SandboxSection::infoCard() {
    const bool dark = settingsUi::dark();
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->addWidget(
        settingsUi::text(QStringLiteral("Pre-installed software"), AppTheme::onBg(dark), 14, 700, inner));
    // A fixed text, not asked from the sandbox: when the software in the image changes, this list
    // has to be changed by hand.
    auto* list = new TextLabel(
        QStringLiteral("python3 · gcc · g++ · make · ffmpeg · imagemagick · pandoc · weasyprint · "
                       "tesseract (OCR) · piper (text-to-speech) · poppler-utils · ghostscript · jq · "
                       "git · curl · wget · zip"),
        inner);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list->setWordWrap(true);
    col->addWidget(list);
    auto* note =
        settingsUi::text(QStringLiteral("Anything else can be installed on request with install_package — "
                                        "including Node — and it persists across sessions."),
                         AppTheme::muted(dark), 12, 400, inner);
    note->setWordWrap(true);
    col->addWidget(note);
    return new SettingsCard(inner, m_content);
}

} // namespace ks::inline settings

#include "moc_sandbox_section.cpp"
