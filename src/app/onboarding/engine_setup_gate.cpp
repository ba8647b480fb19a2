/*
 * Brings the local container engine to a usable state, with dialogs where the user must decide or
 * be told. The startup path checks the engine and then provisions the sandbox or offers a restart.
 * The on-demand path goes on from its check to consent, an install with progress, a probe of the
 * sandbox and a last check. Both are coroutines over the one EngineSetupService. A gate can be
 * destroyed during a wait, so the flows hold guarded pointers and test them before using the gate
 * again. Living gates are listed so that the static entry point can find a visible one to host its
 * dialogs.
 */
#include "onboarding/engine_setup_gate.h"

#include "services/engine_setup_service.h"
#include "shared/app_services.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_sheet.h"
#include "ui/overlay_sheet.h"
#include "ui/settings_ui.h"
#include "ui/text_label.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline onboarding {

namespace {

// The gates alive, kept with the application's services.
struct Gates {
    // Guarded pointers turn null when their gate is destroyed, so a reader must test each entry.
    QList<QPointer<EngineSetupGate>> list;
};
QList<QPointer<EngineSetupGate>>& gates() {
    return AppServices::current().get<Gates>().list;
}

constexpr char32_t kServer = IconGlyph::dns;
constexpr char32_t kRestart = IconGlyph::restartAlt;
constexpr char32_t kError = IconGlyph::error;

// Why the sandbox's provisioning failed: the script's last error line, or what the sandbox
// section says when there is none.
QString provisioningFailure(const EngineSetupService& service) {
    const QString error = service.lastError.value_or(QString());
    return error.isEmpty() ? QStringLiteral("The sandbox did not start.") : error;
}

// Gives the first visible gate in order of creation, or null when none is on screen, in which case
// there is nothing to host a dialog.
EngineSetupGate* shownGate() {
    for (const QPointer<EngineSetupGate>& gate : gates()) {
        if (gate && gate->isVisible())
            return gate;
    }
    return nullptr;
}

// The set-up's progress: the latest event of the provisioning, or a note before the first.
class SetupProgressView : public QWidget {
public:
    SetupProgressView() {
        setObjectName(QString::fromLatin1(EngineSetupGate::kProgressName));
        const bool dark = settingsUi::dark();
        setAutoFillBackground(true);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(24, 20, 24, 20);
        col->setSpacing(10);
        col->addWidget(settingsUi::text(QStringLiteral("Setting up"), AppTheme::onBg(dark), 17, 700, this));
        m_label = settingsUi::text(QStringLiteral("Starting…"), AppTheme::onBg(dark), 14, 500, this);
        m_label->setObjectName(QStringLiteral("progressLabel"));
        col->addWidget(m_label);
        m_bar = new QProgressBar(this);
        // An equal minimum and maximum makes Qt draw a busy indicator, which stands until a
        // percentage is known.
        m_bar->setRange(0, 0);
        m_bar->setTextVisible(false);
        m_bar->setFixedHeight(6);
        col->addWidget(m_bar);
        m_small = settingsUi::text(QStringLiteral("You may see a Windows permission prompt."),
                                   AppTheme::muted(dark), 12, 400, this);
        m_small->setObjectName(QStringLiteral("progressSmall"));
        col->addWidget(m_small);
        auto* note = settingsUi::text(
            QStringLiteral("This can take several minutes. You can close this and keep using "
                           "chat — setup carries on in the background."),
            AppTheme::muted(dark), 12, 400, this);
        note->setWordWrap(true);
        col->addWidget(note);
        m_close = new QPushButton(QStringLiteral("Continue in background"), this);
        m_close->setObjectName(QStringLiteral("continueInBackground"));
        col->addWidget(m_close, 0, Qt::AlignRight);
        // With the view as context, Qt drops the connection when the view is destroyed. The
        // service can therefore go on reporting progress after the sheet has been closed.
        QObject::connect(&EngineSetupService::instance(), &EngineSetupService::progress, this,
                         [this](const EngineProgress& p) { showProgress(p); });
    }

    // The view does not know the sheet around it, so installWithProgress connects this button to
    // the sheet's dismissal.
    QPushButton* closeButton() const { return m_close; }

private:
    void showProgress(const EngineProgress& p) {
        m_label->setText(p.label());
        // A percentage of 0 shows the busy indicator again instead of an empty bar. The bar is
        // capped, as QProgressBar ignores a value outside its range: 104 would leave the old
        // position, while 100 fills it.
        if (p.percent > 0) {
            m_bar->setRange(0, 100);
            m_bar->setValue(std::min(p.percent, 100));
        } else {
            m_bar->setRange(0, 0);
        }
        m_small->setText(QString::number(p.percent) + QLatin1Char('%'));
    }

    QLabel* m_label;
    QProgressBar* m_bar;
    QLabel* m_small;
    QPushButton* m_close;
};

} // namespace

EngineSetupGate::EngineSetupGate(OnboardingMarks& marks, QWidget* child, QWidget* parent)
    : OnboardingGate(child, marks, &OnboardingMarks::engineGateActed, parent) {
    setObjectName(QStringLiteral("engineSetupGate"));
    // From here on ensureInstalled can find this gate, once it is visible.
    gates().append(this);
}

EngineSetupGate::~EngineSetupGate() {
    // The QObject part is still alive in this destructor, so the entry still points here and
    // compares equal. The second call sweeps out entries that have already turned null.
    gates().removeAll(QPointer<EngineSetupGate>(this));
    gates().removeAll(QPointer<EngineSetupGate>());
}

void EngineSetupGate::_act() {
    // The task is not awaited: the coroutine carries on by itself after this returns and watches
    // the gate's lifetime on its own.
    startupCheck();
}

QCoro::Task<void> EngineSetupGate::startupCheck() {
    QPointer<EngineSetupGate> self(this);
    EngineSetupService& service = EngineSetupService::instance();
    auto check = service.check();
    const EngineState state = co_await std::move(check);
    // The check may outlast the gate, for instance when the home view is torn down; then nothing
    // more is started.
    if (!self)
        co_return;
    // Provisioning runs unattended here and its result is not looked at, so a failure opens no
    // dialog, unlike in ensureInstalled. A missing engine is left alone too, because installing
    // needs consent.
    if (state == EngineState::sandboxMissing) {
        service.provisionSandbox();
    } else if (state == EngineState::rebootRequired) {
        auto prompt = tellRebootNeeded();
        co_await std::move(prompt);
    }
}

// The context serves only as a sign that the asker still exists; the dialogs belong to the visible
// gate. If the asker is gone after the check, no dialog is opened for it.
QCoro::Task<bool> EngineSetupGate::ensureInstalled(QWidget* context) {
    QPointer<QWidget> caller(context);
    EngineSetupService& service = EngineSetupService::instance();
    auto check = service.check();
    const EngineState state = co_await std::move(check);
    switch (state) {
    case EngineState::ready:
        co_return true;
    case EngineState::sandboxMissing: {
        auto provision = service.provisionSandbox();
        // An installed engine that lacks only its sandbox needs no new consent, so provisioning
        // starts at once.
        const bool provisioned = co_await std::move(provision);
        if (provisioned)
            co_return true;
        // Whoever asked (the set-up sheet) must not close as if it were done.
        if (EngineSetupGate* gate = shownGate(); gate && caller) {
            auto failed = gate->tellFailed(provisioningFailure(service));
            co_await std::move(failed);
        }
        co_return false;
    }
    // No step of this flow applies to these states, so the answer is no without a dialog.
    case EngineState::unknown:
    case EngineState::unsupported:
        co_return false;
    // Both states need the user, so they leave the switch for the interactive flow below.
    case EngineState::engineMissing:
    case EngineState::rebootRequired:
        break;
    }
    EngineSetupGate* gate = shownGate();
    // A gate must be on screen and its marks still alive. An earlier decline ends the flow here,
    // before runOnDemand, so it holds back the restart prompt as well as the consent question.
    if (!caller || !gate || !gate->marks() || gate->marks()->engineConsentDeclined)
        co_return false;
    auto flow = gate->runOnDemand(state);
    co_return co_await std::move(flow);
}

// Runs on a gate that ensureInstalled found visible, with a state of either engineMissing or
// rebootRequired. True means that a fresh check after the install reported ready.
QCoro::Task<bool> EngineSetupGate::runOnDemand(EngineState state) {
    QPointer<EngineSetupGate> self(this);
    // The decline belongs to the user who answered, even when the gate is gone by then.
    QPointer<OnboardingMarks> userMarks(marks());
    // A pending restart needs no second consent. The answer is no whatever the user picks, since
    // the engine cannot be used before Windows has restarted.
    if (state == EngineState::rebootRequired) {
        auto prompt = tellRebootNeeded();
        co_await std::move(prompt);
        co_return false;
    }
    ConfirmRequest consent;
    consent.icon = kServer;
    consent.iconColor = AppTheme::primary(settingsUi::dark());
    consent.title = QStringLiteral("Run your work on this computer");
    consent.paragraphs = {
        QStringLiteral(
            "Kestrova runs code, media and scripts on your own machine, so your files never leave it. "
            "Setting that up installs a small Linux container engine — about 1–2 GB, and it needs your "
            "permission to install Windows components."),
        QStringLiteral("If you skip, chat and projects still work — but the agent cannot:\n"
                       "•  generate or convert video, audio and images\n"
                       "•  run the Python or shell scripts it writes for you\n"
                       "•  produce PDFs, run OCR, or read documents"),
        QStringLiteral("You can set this up later from Settings → Sandbox."),
    };
    consent.smallerLast = true;
    consent.noText = QStringLiteral("Not now");
    consent.yesText = QStringLiteral("Set up");
    consent.objectName = QString::fromLatin1(kConsentName);
    // "Not now" holds for the rest of the session: only a button gives it.
    consent.outsideClickAnswersNo = false;
    auto ask = askConfirmation(this, consent);
    const bool yes = co_await std::move(ask);
    if (!yes || !self) {
        // Written through the pointer taken before the wait, because marks() cannot be called on a
        // gate that is gone.
        if (userMarks)
            userMarks->engineConsentDeclined = true;
        co_return false;
    }
    auto install = installWithProgress();
    const bool installed = co_await std::move(install);
    if (!installed || !self)
        co_return false;
    // The install's own success is not the final answer. The state is read afresh, and anything
    // but ready, such as a restart still due, gives false.
    auto again = EngineSetupService::instance().check();
    const EngineState after = co_await std::move(again);
    co_return after == EngineState::ready;
}

// Closing the sheet does not cancel anything: the coroutine keeps waiting for the install, and its
// later dialogs still appear as long as the gate lives.
QCoro::Task<bool> EngineSetupGate::installWithProgress() {
    QPointer<EngineSetupGate> self(this);
    EngineSetupService& service = EngineSetupService::instance();
    // Created before the install starts, so the view is already connected when the first progress
    // event arrives.
    auto* view = new SetupProgressView();
    // Started from the optional set-up sheet, the progress lies over it: both are sheets of the
    // window, and the later one is on top.
    QPointer<OverlaySheet> sheet = new OverlaySheet(window(), view, QSize(460, 320));
    // The sheet may be gone long before the install ends, which is why it is held by a guarded
    // pointer and tested before the dismissal below.
    QObject::connect(view->closeButton(), &QPushButton::clicked, sheet.data(), &OverlaySheet::dismiss);
    sheet->show();
    auto install = service.install();
    const EngineState result = co_await std::move(install);
    // Starts as true so that a result which skips provisioning, such as a pending restart, is not
    // taken for a failed provisioning.
    bool provisioned = true;
    // A ready engine is provisioned too, not only one that lacks its sandbox; other results have
    // nothing to provision yet.
    if (result == EngineState::ready || result == EngineState::sandboxMissing) {
        auto provision = service.provisionSandbox();
        provisioned = co_await std::move(provision);
    }
    if (self && sheet)
        sheet->dismiss();
    if (!self)
        co_return false;
    // What the install really did: the sandbox answers, or the user is told why not. A failed
    // provisioning counts even when an earlier sandbox still answers.
    auto probe = service.isSandboxUp();
    const bool up = co_await std::move(probe);
    if (!self)
        co_return false;
    // Tested before the sandbox's answer: an engine waiting for a restart may well not answer, and
    // the user would be told of a failure instead of the restart.
    if (result == EngineState::rebootRequired) {
        auto prompt = tellRebootNeeded();
        co_await std::move(prompt);
        co_return false;
    }
    // The reason depends on which part failed. After a failed provisioning there is always a
    // sentence to show; if only the probe failed, the last error may be empty, and tellFailed then
    // leaves out the detail box.
    if (!up || !provisioned) {
        auto failed =
            tellFailed(provisioned ? service.lastError.value_or(QString()) : provisioningFailure(service));
        co_await std::move(failed);
        co_return false;
    }
    co_return true;
}

// Gives its callers no result, because the set-up remains unfinished whether or not the user
// agrees to restart.
QCoro::Task<void> EngineSetupGate::tellRebootNeeded() {
    QPointer<EngineSetupGate> self(this);
    ConfirmRequest restart;
    restart.icon = kRestart;
    restart.iconColor = AppTheme::primary(settingsUi::dark());
    restart.title = QStringLiteral("Restart to finish setup");
    restart.paragraphs = {
        QStringLiteral(
            "Windows needs to restart before the container engine can finish installing. Until then the "
            "sandbox cannot run."),
        QStringLiteral(
            "Chat and projects keep working in the meantime. When you restart, open Kestrova again and it "
            "picks up where it stopped."),
        QStringLiteral(
            "Restart now? Save your work in other apps first — the restart begins after a short countdown."),
    };
    restart.noText = QStringLiteral("Not now");
    restart.yesText = QStringLiteral("Restart now");
    restart.objectName = QString::fromLatin1(kRestartName);
    auto ask = askConfirmation(this, restart);
    const bool yes = co_await std::move(ask);
    // Unlike the declined consent, "Not now" is not recorded here, so a later check can bring the
    // question up again.
    if (!yes || !self)
        co_return;
    EngineSetupService& service = EngineSetupService::instance();
    auto reboot = service.rebootNow();
    const bool scheduled = co_await std::move(reboot);
    // Once the restart is scheduled there is nothing more to tell; only a refused one goes on to
    // the failure dialog.
    if (scheduled || !self)
        co_return;
    // A restart that failed without a word (empty error output) is explained all the same.
    const QString error = service.lastError.value_or(QString());
    auto failed = tellFailed(
        error.isEmpty()
            ? QStringLiteral(
                  "Could not start the restart. Restart Windows yourself, then open Kestrova again.")
            : error);
    co_await std::move(failed);
}

// Takes the detail by value, since the coroutine needs its own copy while it is suspended. It
// completes only after the dialog has finished, so a caller that awaits it holds its own result
// back until then.
QCoro::Task<void> EngineSetupGate::tellFailed(QString detail) {
    const bool dark = settingsUi::dark();
    // The dialog is a child of the window and can be destroyed along with it, hence the guarded
    // pointer.
    QPointer<QDialog> dialog = new QDialog(window());
    dialog->setObjectName(QString::fromLatin1(kFailureName));
    dialog->setWindowTitle(QStringLiteral("Setup didn't finish"));
    // On the card colour of the flow's other dialogs, which sets it apart from a sheet below.
    dialog->setStyleSheet(
        QStringLiteral("QDialog { background: %1; }").arg(settingsUi::rgba(AppTheme::cardBg(dark))));
    auto* col = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    // The body follows the width of the viewport, which lets the texts wrap instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->addWidget(settingsUi::glyph(kError, AppTheme::errorColor(dark), 32, body));
    bodyCol->addWidget(
        settingsUi::text(QStringLiteral("Setup didn't finish"), AppTheme::onBg(dark), 17, 700, body));
    auto* text = settingsUi::text(
        QStringLiteral("Chat and projects still work. You can try again from Settings → Sandbox."),
        AppTheme::onBg(dark), 13, 400, body);
    text->setWordWrap(true);
    bodyCol->addWidget(text);
    // Without a detail the code box is left out altogether rather than shown empty.
    if (!detail.isEmpty()) {
        auto* code = new TextLabel(detail, body);
        code->setObjectName(QStringLiteral("failureDetail"));
        settingsUi::makeCodeBox(code, 11);
        bodyCol->addWidget(code);
    }
    // Takes up the spare height when the dialog is taller than its text, keeping the text at the
    // top.
    bodyCol->addStretch(1);
    scroll->setWidget(body);
    // The scroll area fills what it holds; the dialog's card colour shows through instead.
    body->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    // Accepting makes the dialog emit finished, the signal this flow waits for below.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    col->addWidget(ok, 0, Qt::AlignRight);
    // As high as its text needs (a short reason leaves no empty half), up to where it scrolls.
    // The text is measured as wrapped beside a scroll bar, so that none is needed.
    const QMargins margins = col->contentsMargins();
    const int width = 520;
    // Measured after all texts are in place, as the layout can only count what it holds. With side
    // margins of 11 and a scroll bar 17 wide, the text gets 520 - 22 - 17 = 481.
    const int textWidth =
        width - margins.left() - margins.right() - scroll->verticalScrollBar()->sizeHint().width();
    const int wanted = margins.top() + bodyCol->totalHeightForWidth(textWidth) + col->spacing() +
                       ok->sizeHint().height() + margins.bottom();
    // A wanted height of 150 is raised to 200, 300 stays as it is, and 700 is cut to 420, where
    // the body scrolls.
    dialog->resize(width, std::clamp(wanted, 200, 420));
    openAsSheet(dialog, this);
    // Deleted only after "finished" reached this flow: the wake-up is queued to the dialog, and
    // a dialog deleting itself on close would be gone first, leaving the flow waiting for ever.
    co_await qCoro(dialog.data(), &QDialog::finished);
    // Deletion is put off to the event loop, so the dialog is not destroyed beneath the wake-up it
    // is still delivering.
    if (dialog)
        dialog->deleteLater();
}

} // namespace ks::inline onboarding

#include "moc_engine_setup_gate.cpp"
