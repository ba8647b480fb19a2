/*
 * Runs the engine set-up gate and the set-up button against a simulated computer, with the dialogs
 * driven by real button clicks. A temporary folder holds the shared state: small code files decide
 * how the fake PowerShell exits, and marker files record what it did, which a local health server
 * and the assertions read back. The usual test prepares that folder, builds a gate in a window,
 * starts a set-up coroutine and answers the dialogs that follow. The outcome is read from a shared
 * result, from the user's marks and from the recorded program calls. The folder has to be prepared
 * before a gate or button is built, because both consult it on their own soon afterwards.
 */
#include "fake_tool_server.h"
#include "onboarding/engine_setup_gate.h"
#include "onboarding/setup_button.h"
#include "onboarding/setup_registry.h"
#include "services/engine_setup_service.h"
#include "support/contrast.h"
#include "support/fake_programs.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/overlay_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// An install folder with the engine scripts, a fake PowerShell whose check exits with the code
// in "check.code" (the elevated install with the one in "install.code", which becomes the
// check's code afterwards when 0), a fake shutdown and a fake sandbox whose health the
// provisioning script switches on.
struct Machine {
    // The members are destroyed in reverse order, so the server stops before the folder that its
    // health route looks into is removed, and the environment goes last.
    TestEnv env;
    FakePrograms fakes;
    QTemporaryDir root;
    tools::FakeToolServer sandbox;

    // As the tests use them, check 0 means the engine is there, 1 that it is missing and 2 that a
    // restart is pending; install 0 succeeds and 4 fails part-way. With (1, 0), the first check
    // exits 1, the install writes 0 into "check.code", and a check after that exits 0. With (1, 4)
    // the file keeps its 1, so the engine still counts as missing.
    Machine(int check, int install) {
        QDir(root.path()).mkpath(QStringLiteral("app"));
        QDir(root.path()).mkpath(QStringLiteral("sandbox"));
        // The files stay empty: their presence is what counts, since the fake PowerShell acts on
        // its command line and does not run them.
        for (const char* f : {"app/ks_chat", "ks-install-engine.ps1", "sandbox/ks-local-sandbox.ps1"}) {
            QFile file(root.filePath(QString::fromLatin1(f)));
            file.open(QIODevice::WriteOnly);
        }
        write("check.code", check);
        write("install.code", install);
        write("provision.code", 0);
        // The service is a single instance shared by all tests in this program, so each Machine
        // points it at its own folder and health address again.
        EngineSetupService& s = EngineSetupService::instance();
        s.setExecutablePath(root.filePath(QStringLiteral("app/ks_chat")));
        s.setSearchCheckout(false);
        s.setLogDirOverride(root.filePath(QStringLiteral("logs")));
        sandbox.makeSandbox();
        sandbox.listen();
        const QString up = root.filePath(QStringLiteral("up"));
        // The path is captured by value because the route is called long after this constructor
        // has returned. The marker is looked up on each request, so creating or removing "up"
        // turns the answer to 200 or 503 from the next request on. Other paths return false and
        // are not answered here.
        sandbox.extraRoute = [up](const HttpRequest& r, HttpResponder* out) {
            if (r.path() != QLatin1String("/health"))
                return false;
            out->respond(QFile::exists(up) ? 200 : 503);
            return true;
        };
        s.setHealthUrl(QUrl(sandbox.baseUrl().toString() + QStringLiteral("/health")));
        const QByteArray dir = root.path().toUtf8();
        // The shell takes the first pattern that matches, so a command line containing -Check is a
        // check whatever else it contains. The cd lets the script use bare file names, and the
        // codes are read at each call, so a test can change them between calls. Provisioning with
        // code 0 creates "up" before it exits; with another code it leaves "up" as it was and
        // prints its error unless "quiet" exists.
        fakes.add(
            QStringLiteral("powershell"),
            "cd '" + dir +
                "'\n"
                "case \"$*\" in\n"
                "  *-Check*) exit $(cat check.code);;\n"
                "  *-Command*) c=$(cat install.code); [ \"$c\" = 0 ] && echo 0 > check.code; exit $c;;\n"
                "  *ks-local-sandbox*) c=$(cat provision.code)\n"
                "    if [ \"$c\" = 0 ]; then echo 'PROGRESS start 90'; touch up\n"
                "    elif [ ! -f quiet ]; then echo 'ERROR: the sandbox image could not be pulled'; fi\n"
                "    echo >> provision.runs; exit $c;;\n"
                "esac");
        fakes.add(QStringLiteral("shutdown"), "exit 0");
    }
    // Truncating makes a second write replace the first code instead of mixing with it. The file
    // is closed on return, so a program started afterwards reads the whole number.
    void write(const char* name, int code) {
        QFile f(root.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::number(code));
    }
    bool provisioned() const { return QFile::exists(root.filePath(QStringLiteral("up"))); }
    // Each provisioning run appends one line, so two runs give two newlines and a result of 2;
    // before the first run there is no file and the result is 0. The line is appended after the
    // script's other work, so a count that has gone up means that run is about to exit.
    int provisionRuns() const {
        QFile f(root.filePath(QStringLiteral("provision.runs")));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
};

// Gives null while no such dialog is shown, which lets the tests poll it both for appearing and
// for disappearing. They look the dialog up again after each step, as a dialog that was answered
// may be gone.
QDialog* dialogNamed(const char* name) {
    return shownDialog(QLatin1String(name));
}

// A click on the scrim beside the dialog.
void clickBeside(QDialog* dialog) {
    // The scrim is the dialog's parent widget, so the click goes to that parent, at a point near
    // its corner that the dialog does not cover.
    auto* sheet = qobject_cast<OverlaySheet*>(dialog->parentWidget());
    QVERIFY2(sheet, "the dialog is not a sheet of its window");
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(3, 3));
}

// Matches the button's whole visible text and clicks the first hit. The dialog must exist, so
// callers wait for it first. QFAIL records the failure but returns only from this helper; the
// calling test goes on to its next line.
void answer(QDialog* dialog, const QString& button) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == button) {
            b->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + button));
}

// Shared between a test and its coroutine, so that the coroutine still has somewhere to write if
// the test leaves early on a failed check.
struct Result {
    bool done = false;
    bool value = false;
};

// Callers drop the returned task; the coroutine carries on by itself as the event loop runs. The
// value is stored before done is set, so once a test sees done, the value is final. A false value
// means nothing until then.
QCoro::Task<void> ensure(QWidget* context, std::shared_ptr<Result> out) {
    out->value = co_await EngineSetupGate::ensureInstalled(context);
    out->done = true;
}

} // namespace

// The tests declare their Machine before the window or button, so the widgets are destroyed first,
// while the fake programs, the server and the folder still exist. A new test should keep that
// order.
class TestEngineSetupGate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The signed-in user's marks, as the user's session holds them.
    void init() { marks = std::make_unique<OnboardingMarks>(); }

    void startupStartsAStoppedSandbox() {
        Machine m(0, 0);
        QWidget window;
        auto* gate = new EngineSetupGate(*marks, new QLabel(QStringLiteral("home")), &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(m.provisioned(), 10000);
        // The flag is kept in the user's marks and not in the gate, so it outlives the gate
        // deleted below.
        QVERIFY(marks->engineGateActed);
        QVERIFY(!dialogNamed(EngineSetupGate::kConsentName));
        // A gate built again does not check again.
        delete gate;
        new EngineSetupGate(*marks, new QLabel(), &window);
        QTest::qWait(50);
        // The two calls are the first gate's one check and one provisioning run; a repeated check
        // would make it three.
        QCOMPARE(m.fakes.calls(QStringLiteral("powershell")).size(), 2);
    }

    void startupOffersAPendingRestartOnce() {
        // Check code 2 brings up the restart offer at start-up, with no call to ensure().
        Machine m(2, 2);
        QWidget window;
        new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kRestartName), 10000);
        answer(dialogNamed(EngineSetupGate::kRestartName), QStringLiteral("Not now"));
        QTRY_VERIFY(!dialogNamed(EngineSetupGate::kRestartName));
        QVERIFY(m.fakes.calls(QStringLiteral("shutdown")).isEmpty());
    }

    void declinedConsentIsNotAskedAgain() {
        Machine m(1, 0);
        QWidget window;
        auto* gate = new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        QTest::qWait(100); // the start-up check raises nothing for a missing engine
        QVERIFY(!dialogNamed(EngineSetupGate::kConsentName));
        // Consent is asked for only when a set-up is requested, which this call does.
        auto first = std::make_shared<Result>();
        ensure(&window, first);
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kConsentName), 10000);
        // Its closing line is a side note, set smaller than the question.
        const QList<QLabel*> texts =
            dialogNamed(EngineSetupGate::kConsentName)->findChildren<QLabel*>(QStringLiteral("confirmText"));
        QCOMPARE(texts.last()->text(), QStringLiteral("You can set this up later from Settings → Sandbox."));
        QVERIFY(texts.last()->fontInfo().pixelSize() < texts.first()->fontInfo().pixelSize());
        // The second text keeps the question's size, so only the closing line is set smaller.
        QCOMPARE(texts[1]->fontInfo().pixelSize(), texts.first()->fontInfo().pixelSize());
        // A stray click beside it is no answer: the question stays, nothing is declined.
        clickBeside(dialogNamed(EngineSetupGate::kConsentName));
        // Lets anything the click has queued take effect, so that the checks below would notice a
        // dialog that closes late.
        QCoreApplication::processEvents();
        QVERIFY(dialogNamed(EngineSetupGate::kConsentName));
        QVERIFY(!first->done);
        QVERIFY(!marks->engineConsentDeclined);
        answer(dialogNamed(EngineSetupGate::kConsentName), QStringLiteral("Not now"));
        QTRY_VERIFY(first->done);
        QVERIFY(!first->value);
        // The refusal recorded in the marks answers this request: it ends with false and no dialog
        // is shown.
        auto second = std::make_shared<Result>();
        ensure(&window, second);
        QTRY_VERIFY_WITH_TIMEOUT(second->done, 10000);
        QVERIFY(!second->value);
        QVERIFY(!dialogNamed(EngineSetupGate::kConsentName));
        // The next user to sign in did not decline: they are asked.
        delete gate;
        // Fresh marks stand for another user in the same window. The window is already on screen,
        // and a child added to it then stays hidden until it is shown explicitly, hence the show()
        // on the new gate.
        OnboardingMarks nextUser;
        (new EngineSetupGate(nextUser, new QLabel(), &window))->show();
        auto third = std::make_shared<Result>();
        ensure(&window, third);
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kConsentName), 10000);
        answer(dialogNamed(EngineSetupGate::kConsentName), QStringLiteral("Not now"));
        QTRY_VERIFY(third->done);
        QVERIFY(nextUser.engineConsentDeclined);
    }

    void consentInstallsAndReportsWhatHappened() {
        // The whole successful path: check 1 leads to the consent, the install exits 0 and sets
        // the check to 0, provisioning creates "up", and the health address changes from 503 to
        // 200.
        Machine m(1, 0);
        QWidget window;
        window.resize(900, 700);
        new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        auto result = std::make_shared<Result>();
        ensure(&window, result);
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kConsentName), 10000);
        answer(dialogNamed(EngineSetupGate::kConsentName), QStringLiteral("Set up"));
        QTRY_VERIFY_WITH_TIMEOUT(result->done, 15000);
        QVERIFY(result->value);
        QVERIFY(m.provisioned());
        // The progress is a widget inside the window and not a dialog, so it is searched for among
        // the window's children.
        QVERIFY(!window.findChild<QWidget*>(QString::fromLatin1(EngineSetupGate::kProgressName)));
        QVERIFY(!dialogNamed(EngineSetupGate::kFailureName));
    }

    // Started from the optional set-up sheet, the progress shows over the sheet, not hidden
    // beneath it in the window.
    void progressShowsOverTheSetupSheet() {
        Machine m(1, 0);
        // Replaces the fake from the constructor. This install loops until the file "go" exists,
        // which holds the progress on screen for as long as the test needs to examine it.
        m.fakes.add(
            QStringLiteral("powershell"),
            "cd '" + m.root.path().toUtf8() +
                "'\n"
                "case \"$*\" in\n"
                "  *-Check*) exit $(cat check.code);;\n"
                "  *-Command*) while [ ! -f go ]; do sleep 0.05; done; echo 0 > check.code; exit 0;;\n"
                "  *ks-local-sandbox*) touch up; exit 0;;\n"
                "esac");
        QWidget window;
        window.resize(900, 700);
        new EngineSetupGate(*marks, new QLabel(), &window);
        auto* button = new SetupButton({}, std::nullopt, &window);
        window.show();
        QSignalSpy refreshed(button, &SetupButton::refreshed);
        // The button works out its items asynchronously, so the test waits for the first refresh
        // before opening the sheet that lists them.
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 10000);
        button->click();
        QTRY_VERIFY(dialogNamed("setupSheet"));
        QDialog* sheet = dialogNamed("setupSheet");
        sheet->findChild<QPushButton*>(QStringLiteral("setupItemButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kConsentName), 10000);
        answer(dialogNamed(EngineSetupGate::kConsentName), QStringLiteral("Set up"));
        QTRY_VERIFY(window.findChild<QWidget*>(QString::fromLatin1(EngineSetupGate::kProgressName)));
        QWidget* progress = window.findChild<QWidget*>(QString::fromLatin1(EngineSetupGate::kProgressName));
        QTRY_VERIFY(progress->isVisible());
        // In the window, over the set-up sheet: what lies at its middle is the progress.
        QVERIFY(sheet->isVisible());
        QCOMPARE(progress->window(), &window);
        // childAt() gives the topmost visible child at a point, so a progress hidden beneath the
        // sheet would yield a part of the sheet here. The hit may also be a label inside the
        // progress, which is why descendants are accepted.
        QWidget* atMiddle = window.childAt(progress->mapTo(&window, progress->rect().center()));
        QVERIFY(atMiddle && (atMiddle == progress || progress->isAncestorOf(atMiddle)));
        // An empty file is enough to release the waiting install. The sheet then closes by itself,
        // as the set-up has succeeded.
        QFile go(m.root.filePath(QStringLiteral("go")));
        go.open(QIODevice::WriteOnly);
        go.close();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogNamed("setupSheet"), 15000);
        QVERIFY(m.provisioned());
    }

    // A restart that cannot be started says why: the command's error output, or the sentence
    // for a failure that came without one.
    void failedRestartIsExplained_data() {
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<QString>("detail");
        QTest::newRow("with error output") << QByteArray("Access is denied.") << "Access is denied.";
        QTest::newRow("silent")
            << QByteArray()
            << "Could not start the restart. Restart Windows yourself, then open Kestrova again.";
        // Output made only of white space counts as none, so the dialog falls back to the general
        // sentence and does not show an empty reason.
        QTest::newRow("blank lines only")
            << QByteArray("\n  \n")
            << "Could not start the restart. Restart Windows yourself, then open Kestrova again.";
    }
    void failedRestartIsExplained() {
        QFETCH(QByteArray, errorOutput);
        QFETCH(QString, detail);
        Machine m(2, 2);
        // Replaces the shutdown that succeeds. The text is placed in single quotes as the printf
        // format, so a new row must contain neither a single quote nor a percent sign.
        m.fakes.add(QStringLiteral("shutdown"), "printf '" + errorOutput + "' >&2; exit 1");
        QWidget window;
        window.resize(900, 700);
        new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kRestartName), 10000);
        answer(dialogNamed(EngineSetupGate::kRestartName), QStringLiteral("Restart now"));
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kFailureName), 10000);
        const auto* explanation =
            dialogNamed(EngineSetupGate::kFailureName)->findChild<QLabel*>(QStringLiteral("failureDetail"));
        QVERIFY2(explanation, "the failure comes without its explanation");
        QCOMPARE(explanation->text(), detail);
        // The restart was tried exactly once; the failure does not trigger another attempt.
        QCOMPARE(m.fakes.calls(QStringLiteral("shutdown")).size(), 1);
    }

    void failedInstallTellsWhy() {
        // Install code 4 selects the "failed part-way" explanation, and "check.code" remains 1
        // because only a 0 overwrites it.
        Machine m(1, 4);
        QWidget window;
        window.resize(900, 700);
        new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        auto result = std::make_shared<Result>();
        ensure(&window, result);
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kConsentName), 10000);
        answer(dialogNamed(EngineSetupGate::kConsentName), QStringLiteral("Set up"));
        // Closing the progress early changes nothing: the failure still arrives.
        QTRY_VERIFY(window.findChild<QPushButton*>(QStringLiteral("continueInBackground")));
        window.findChild<QPushButton*>(QStringLiteral("continueInBackground"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kFailureName), 15000);
        QDialog* failure = dialogNamed(EngineSetupGate::kFailureName);
        QVERIFY(failure->findChild<QLabel*>(QStringLiteral("failureDetail"))
                    ->text()
                    .startsWith(QStringLiteral("The engine install failed part-way.")));
        answer(failure, QStringLiteral("OK"));
        QTRY_VERIFY(result->done);
        QVERIFY(!result->value);
    }

    // A provisioning that fails is never reported as done: the failure dialog explains it and
    // the set-up gives false, so the sheet that started it stays open.
    void failedProvisioningIsShown_data() {
        QTest::addColumn<int>("check");      // 0: engine there, sandbox stopped; 1: no engine
        QTest::addColumn<bool>("alreadyUp"); // an earlier sandbox answers all along
        QTest::addColumn<bool>("quiet");     // the script says nothing before it fails
        QTest::addColumn<QString>("detail");
        // The same text as the fake script prints, prefix included: the dialog is expected to show
        // the script's error line word for word.
        const QString pulled = QStringLiteral("ERROR: the sandbox image could not be pulled");
        QTest::newRow("engine there, from the set-up sheet") << 0 << false << false << pulled;
        QTest::newRow("engine there, the script silent")
            << 0 << false << true << QStringLiteral("The sandbox did not start.");
        QTest::newRow("after the install") << 1 << false << false << pulled;
        // The health address answers 200 throughout this row, so a healthy answer alone must not
        // pass for success: the script's exit code 5 decides.
        QTest::newRow("after the install, an earlier sandbox answering") << 1 << true << false << pulled;
        QTest::newRow("after the install, the script silent")
            << 1 << false << true << QStringLiteral("The sandbox did not start.");
    }
    void failedProvisioningIsShown() {
        QFETCH(int, check);
        QFETCH(bool, alreadyUp);
        QFETCH(bool, quiet);
        QFETCH(QString, detail);
        Machine m(check, 0);
        // Written before the gate exists, because the unattended start-up run already reads this
        // code.
        m.write("provision.code", 5);
        if (quiet)
            m.write("quiet", 1);
        if (alreadyUp)
            m.write("up", 1);
        QWidget window;
        window.resize(900, 700);
        new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        // A stopped sandbox is provisioned unattended at start-up: that run ends first.
        if (check == 0 && !alreadyUp)
            QTRY_COMPARE_WITH_TIMEOUT(m.provisionRuns(), 1, 10000);
        // When the engine is there, this request goes straight to provisioning with no consent,
        // and a failure the user asked for is shown, unlike that of the start-up run.
        auto result = std::make_shared<Result>();
        ensure(&window, result);
        if (check == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kConsentName), 10000);
            answer(dialogNamed(EngineSetupGate::kConsentName), QStringLiteral("Set up"));
        }
        // Waits for either outcome, so a set-up that wrongly finishes without a dialog fails here
        // at once and not after the full timeout.
        QTRY_VERIFY_WITH_TIMEOUT(dialogNamed(EngineSetupGate::kFailureName) || result->done, 15000);
        QDialog* failure = dialogNamed(EngineSetupGate::kFailureName);
        QVERIFY2(failure, "no failure dialog");
        // The result is held back until the failure has been answered, so the caller does not go
        // on while the dialog is still open.
        QVERIFY(!result->done);
        const auto* explanation = failure->findChild<QLabel*>(QStringLiteral("failureDetail"));
        QVERIFY2(explanation, "the failure comes without its explanation");
        QCOMPARE(explanation->text(), detail);
        // The reason shows whole, with no scroll bar, and the answer follows it closely.
        auto* ok = failure->findChild<QPushButton*>();
        // Positions and sizes are settled only once the dialog is laid out, so the measurements
        // below wait for visibility.
        QTRY_VERIFY(explanation->isVisible() && ok->isVisible());
        QTRY_VERIFY(!failure->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
        // The lower edge of the explanation in the dialog's coordinates. If it is 200, a button at
        // 240 passes; one at 199 would overlap the text and one at 260 leaves a gap of 60, which
        // is already too much.
        const int below = explanation->mapTo(failure, QPoint(0, explanation->height())).y();
        QVERIFY(below <= ok->y());
        QVERIFY2(ok->y() - below < 60, "an empty half between the reason and its answer");
        answer(failure, QStringLiteral("OK"));
        QTRY_VERIFY(result->done);
        QVERIFY(!result->value);
    }

    void missingScriptsGiveFalseAtOnce() {
        Machine m(1, 0);
        // Removed after the constructor has created it. Without the script there is nothing to
        // install, so the user is not asked for consent.
        QFile::remove(m.root.filePath(QStringLiteral("ks-install-engine.ps1")));
        QWidget window;
        new EngineSetupGate(*marks, new QLabel(), &window);
        window.show();
        auto result = std::make_shared<Result>();
        ensure(&window, result);
        QTRY_VERIFY_WITH_TIMEOUT(result->done, 10000);
        QVERIFY(!result->value);
        QVERIFY(!dialogNamed(EngineSetupGate::kConsentName));
    }

    void setupButtonCountsWhatCanBeSetUp() {
        Machine m(1, 0);
        SetupButton button(CoderToolsSetup{});
        // The first refresh finishes later, from the event loop, so a spy attached right after
        // construction still catches it. Its count accumulates, so each refresh() below is awaited
        // as one more: 2, 3, then 4.
        QSignalSpy refreshed(&button, &SetupButton::refreshed);
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 10000);
        // Code intelligence without its service: unavailable, listed but not counted.
        QCOMPARE(button.items().size(), 2);
        QCOMPARE(button.items().at(0).id, QStringLiteral("coder-tools"));
        QCOMPARE(button.items().at(1).detail, QStringLiteral("About 1 GB"));
        QCOMPARE(button.pendingCount(), 1);
        QVERIFY(!button.isHidden());
        QCOMPARE(button.toolTip(), QStringLiteral("1 setup step available"));
        // The plural is asked of the function directly, as this test never has more than one step
        // pending.
        QCOMPARE(SetupButton::tooltipFor(2), QStringLiteral("2 setup steps available"));
        // The engine there but the sandbox stopped: done, not listed; nothing pending hides it.
        m.write("check.code", 0);
        button.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 2, 10000);
        QCOMPARE(button.items().size(), 1);
        QCOMPARE(button.pendingCount(), 0);
        QVERIFY(button.isHidden());
        // Once its start has failed, the stopped sandbox waits for the user: counted again.
        m.write("provision.code", 5);
        // The start is requested from the service and not through the button, which picks up the
        // outcome at its next refresh.
        QVERIFY(!await(EngineSetupService::instance().provisionSandbox()));
        button.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 3, 10000);
        QCOMPARE(button.pendingCount(), 1);
        QCOMPARE(button.items().at(1).id, QStringLiteral("sandbox"));
        QCOMPARE(button.items().at(1).detail, QStringLiteral("Did not start"));
        // A start that works puts it back among the things done.
        m.write("provision.code", 0);
        QVERIFY(await(EngineSetupService::instance().provisionSandbox()));
        m.write("check.code", 0);
        // The successful start left "up" behind. Removing it stops the sandbox again, so the count
        // of 0 below comes from the earlier failure having been cleared and not from a sandbox
        // that is running.
        QFile::remove(m.root.filePath(QStringLiteral("up")));
        button.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 4, 10000);
        QCOMPARE(button.pendingCount(), 0);
    }

    // Closing the sheet counts again: what was set up meanwhile no longer shows as pending.
    // The pill follows the theme it is shown in: made in the light theme and switched to the
    // dark one, its word reads on the dark title bar.
    void setupPillFollowsTheTheme() {
        Machine m(1, 0);
        AppliedTheme::instance().apply(AppTheme::build(false, 1280));
        SetupButton button(CoderToolsSetup{});
        QSignalSpy refreshed(&button, &SetupButton::refreshed);
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 10000);
        AppliedTheme::instance().apply(AppTheme::build(true, 1280));
        const QRgb bar = AppTheme::palette(true).bg;
        // Measures the label's actual text colour against the dark bar. ensurePolished() applies
        // pending styling first, as the palette could otherwise still hold the old colour. With no
        // such label the result is false, so the polling goes on until the word exists and is
        // readable.
        const auto wordReads = [&] {
            for (QLabel* label : button.findChildren<QLabel*>()) {
                if (label->text() != QLatin1String("Set up"))
                    continue;
                label->ensurePolished();
                return contrast(label->palette().color(label->foregroundRole()).rgb(), bar) >= kTextContrast;
            }
            return false;
        };
        QTRY_VERIFY(wordReads());
    }

    void closingTheSheetCountsAgain() {
        Machine m(1, 0);
        QWidget window;
        auto* button = new SetupButton({}, std::nullopt, &window);
        window.show();
        QSignalSpy refreshed(button, &SetupButton::refreshed);
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 10000);
        QCOMPARE(button->pendingCount(), 1);
        button->click();
        QTRY_VERIFY(dialogNamed("setupSheet"));
        // The engine appears while the sheet is open, without the button being told. Only the
        // recount on closing can bring the count from 1 to 0, and the sandbox, stopped but with no
        // failed start, does not add to it.
        m.write("check.code", 0);
        answer(dialogNamed("setupSheet"), QStringLiteral("Close"));
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 2, 10000);
        QCOMPARE(button->pendingCount(), 0);
    }

private:
    // Replaced by init() before each test and each data row, so one test's refusal does not reach
    // the next. Gates write into this object, so it must outlive them; they are gone with their
    // window when a test ends.
    std::unique_ptr<OnboardingMarks> marks;
};

KS_TEST_MAIN(TestEngineSetupGate)
} // namespace KS_TEST_UNIT

#include "tst_engine_setup_gate.moc"
