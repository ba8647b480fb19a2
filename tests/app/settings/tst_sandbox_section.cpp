#include "fake_tool_server.h"
#include "services/engine_setup_service.h"
#include "settings/sandbox_section.h"
#include "settings/sandbox_test_page.h"
#include "settings/settings_page.h"
#include "settings_state/settings_cubit.h"
#include "shared/clock.h"
#include "shared/desktop_bridge_settings.h"
#include "shared/errors.h"
#include "shared/preferences.h"
#include "support/closed_port.h"
#include "support/fake_programs.h"
#include "support/test_env.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

class FakeBridge : public DesktopBridgeSettings {
public:
    QCoro::Task<void> setDesktopCapabilities(bool, bool, bool) override { co_return; }
    QCoro::Task<void> setSandboxMode(QString) override { co_return; }
};

// The engine's scripts in an install folder, a fake PowerShell that answers the check with
// the code in "check.code" and the sandbox script by starting the fake sandbox (a file the
// test watches), and the fake sandbox itself.
struct Machine {
    TestEnv env;
    FakePrograms fakes;
    QTemporaryDir root;
    tools::FakeToolServer sandbox;

    Machine() {
        QDir(root.path()).mkpath(QStringLiteral("app"));
        QDir(root.path()).mkpath(QStringLiteral("sandbox"));
        for (const char* f : {"app/ks_chat", "ks-install-engine.ps1", "sandbox/ks-local-sandbox.ps1"}) {
            QFile file(root.filePath(QString::fromLatin1(f)));
            file.open(QIODevice::WriteOnly);
        }
        EngineSetupService& s = EngineSetupService::instance();
        s.setExecutablePath(root.filePath(QStringLiteral("app/ks_chat")));
        s.setSearchCheckout(false);
        s.setLogDirOverride(root.filePath(QStringLiteral("logs")));
        sandbox.makeSandbox();
        sandbox.listen();
        setUp(false);
        setCheckCode(0);
        fakes.add(
            QStringLiteral("powershell"),
            "code=$(cat '" + root.filePath(QStringLiteral("check.code")).toUtf8() +
                "')\n"
                "case \"$*\" in *-Check*) exit $code;; *ks-local-sandbox*) echo 'PROGRESS download 42 x'; "
                "touch '" +
                root.filePath(QStringLiteral("provisioned")).toUtf8() + "'; exit 0;; *) exit $code;; esac");
    }
    void setCheckCode(int code) {
        QFile f(root.filePath(QStringLiteral("check.code")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(code));
    }
    void setUp(bool up) {
        EngineSetupService::instance().setHealthUrl(
            QUrl(sandbox.baseUrl().toString() + (up ? QStringLiteral("/health") : QStringLiteral("/down"))));
    }
};

QString headline(QWidget* section) {
    return section->findChild<QLabel*>(QStringLiteral("engineHeadline"))->text();
}

} // namespace

class TestSandboxSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Clock::setInstance(nullptr); }

    void statesAndPlacement_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("warning");
        QTest::newRow("ready") << 0 << true << "🟢 Ready"
                               << "Restart the sandbox" << false;
        QTest::newRow("sandbox missing") << 0 << false << "🟡 Sandbox not running"
                                         << "Start the sandbox" << true;
        QTest::newRow("engine missing") << 1 << false << "🔴 Not set up"
                                        << "Set up" << true;
        QTest::newRow("restart") << 2 << false << "🔄 Restart required"
                                 << "Check again" << true;
    }
    void statesAndPlacement() {
        QFETCH(int, code);
        QFETCH(bool, up);
        QFETCH(QString, headline);
        QFETCH(QString, action);
        QFETCH(bool, warning);
        Machine m;
        m.setCheckCode(code);
        m.setUp(up);
        FakeBridge bridge;
        SettingsCubit settings(bridge, &Preferences::instance());
        await(settings.load());
        SandboxSection section(&settings);
        section.show();
        // While the first check runs: "Checking…", no action, no warning.
        QCOMPARE(KS_TEST_UNIT::headline(&section), QStringLiteral("Checking…"));
        QVERIFY(!section.findChild<QWidget*>(QStringLiteral("engineAction")));
        QVERIFY(!section.findChild<QWidget*>(QStringLiteral("placementWarning")));
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section), headline, 10000);
        QVERIFY(section.findChild<QPushButton*>(QStringLiteral("engineAction"))->text().endsWith(action));
        QCOMPARE(bool(section.findChild<QWidget*>(QStringLiteral("placementWarning"))), warning);
        // Cloud hides the warning; the engine card stays.
        await(settings.setSandboxMode(QStringLiteral("cloud")));
        QTRY_VERIFY(!section.findChild<QWidget*>(QStringLiteral("placementWarning")));
        QCOMPARE(KS_TEST_UNIT::headline(&section), headline);
    }

    void startTheSandbox() {
        Machine m;
        SandboxSection section(nullptr);
        section.show();
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section),
                                  QStringLiteral("🟡 Sandbox not running"), 10000);
        // The provisioning reports progress while it runs; the sandbox comes up before the settle.
        m.setUp(true);
        section.findChild<QPushButton*>(QStringLiteral("engineAction"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section), QStringLiteral("🟢 Ready"), 10000);
        QVERIFY(QFile::exists(m.root.filePath(QStringLiteral("provisioned"))));
        QVERIFY(!section.isBusy());
    }

    // A script that exits 0 but a sandbox that never answers: ten probes two seconds apart.
    void settleGivesUpAfterTenProbes() {
        // Nothing listens on the sandbox's port, so every probe fails and the settle's pauses
        // are the only timers on the clock.
        Machine m;
        EngineSetupService::instance().setHealthUrl(QUrl(closedLoopbackUrl() + QStringLiteral("/health")));
        // The clock goes into the services the machine's environment brings, after it is made.
        auto* clock = new VirtualClock();
        Clock::setInstance(std::unique_ptr<Clock>(clock));
        SandboxSection section(nullptr);
        section.show();
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section),
                                  QStringLiteral("🟡 Sandbox not running"), 10000);
        section.findChild<QPushButton*>(QStringLiteral("engineAction"))->click();
        QTRY_VERIFY(section.isBusy());
        // Each failed probe is followed by its pause; time moves only while the settle waits in one.
        for (int probe = 1; probe <= SandboxSection::kSettleProbes; ++probe) {
            QTRY_COMPARE_WITH_TIMEOUT(clock->activeTimerCount(), 1, 10000);
            QVERIFY(section.isBusy());
            clock->advance(SandboxSection::kSettlePauseMs);
        }
        // After the tenth no eleventh probe: the job ends with its re-check.
        QTRY_VERIFY_WITH_TIMEOUT(!section.isBusy(), 10000);
        // What is left on the clock is the shown section's own follow-up probe, not a pause.
        QCOMPARE(clock->activeTimerCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section),
                                  QStringLiteral("🟡 Sandbox not running"), 10000);
    }

    // While shown, the section follows the sandbox: one that stops answering is no longer
    // "Ready" (the card says when it stopped), one that answers again is; hidden, it probes not.
    void stateFollowsTheProbe() {
        Machine m;
        m.setUp(true);
        auto* clock = new VirtualClock();
        Clock::setInstance(std::unique_ptr<Clock>(clock));
        SandboxSection section(nullptr);
        section.show();
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section), QStringLiteral("🟢 Ready"), 10000);
        m.setUp(false);
        clock->advance(SandboxSection::kWatchMs);
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section),
                                  QStringLiteral("🟡 Sandbox not running"), 10000);
        QVERIFY(section.stoppedAt());
        QVERIFY(section.findChild<QLabel*>(QStringLiteral("engineExplanation"))
                    ->text()
                    .startsWith(QStringLiteral("The sandbox stopped answering at ")));
        m.setUp(true);
        clock->advance(SandboxSection::kWatchMs);
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section), QStringLiteral("🟢 Ready"), 10000);
        QVERIFY(!section.stoppedAt());
        section.hide();
        m.setUp(false);
        clock->advance(SandboxSection::kWatchMs);
        QCoreApplication::processEvents();
        QCOMPARE(KS_TEST_UNIT::headline(&section), QStringLiteral("🟢 Ready"));
    }

    void failedInstallShowsItsExplanation() {
        Machine m;
        m.setCheckCode(4);
        SandboxSection section(nullptr);
        section.show();
        QTRY_COMPARE_WITH_TIMEOUT(KS_TEST_UNIT::headline(&section), QStringLiteral("🔴 Not set up"), 10000);
        section.findChild<QPushButton*>(QStringLiteral("engineAction"))->click();
        QVERIFY(section.isBusy());
        // While it runs the button names the job, with a spinner where its glyph was.
        auto* busy = section.findChild<QPushButton*>(QStringLiteral("engineAction"));
        QCOMPARE(busy->text(), QStringLiteral("Setting up"));
        QVERIFY(!busy->isEnabled());
        QVERIFY(busy->icon().isNull());
        QVERIFY(busy->findChild<QWidget*>(QStringLiteral("busyRing")));
        // The job ends with a re-check; after it the card shows the install's explanation.
        QTRY_VERIFY_WITH_TIMEOUT(
            !section.isBusy() && KS_TEST_UNIT::headline(&section) == QStringLiteral("🔴 Not set up"), 10000);
        auto* error = section.findChild<QLabel*>(QStringLiteral("engineError"));
        QVERIFY(error);
        QVERIFY(error->text().startsWith(QStringLiteral("The engine install failed part-way.")));
        // Program output in the code face, no larger than the explanation above it.
        QCOMPARE(error->font().family(), AppTheme::monospaceFamily());
        QVERIFY(
            QFontInfo(error->font()).pixelSize() <=
            QFontInfo(section.findChild<QLabel*>(QStringLiteral("engineExplanation"))->font()).pixelSize());
        QVERIFY(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void toolTester() {
        Machine m;
        SandboxTestPage page(m.sandbox.sseUrl().toString());
        page.show();
        QCOMPARE(page.status(), QStringLiteral("Disconnected"));
        QCOMPARE(page.tool(), QStringLiteral("execute_command"));
        QCOMPARE(page.paramText(QStringLiteral("command")), QStringLiteral("ls -la /kestrova-files"));
        // A quick test connects first, fills the fields and sends its own arguments.
        await(page.runQuickTest(3));
        QCOMPARE(page.status(), QStringLiteral("🟢 Connected"));
        QCOMPARE(page.tool(), QStringLiteral("write_file"));
        QCOMPARE(page.paramText(QStringLiteral("content")), QStringLiteral("test123"));
        QVERIFY2(page.result().contains(QStringLiteral("Wrote 7 bytes to /kestrova-files/test.txt")),
                 qPrintable(page.result()));
        // Execute sends the fields, trimmed; an empty one is left out; text outside ASCII
        // arrives whole, its length declared in bytes.
        page.selectTool(QStringLiteral("write_file"));
        page.setParamText(QStringLiteral("mode"), QString());
        page.setParamText(QStringLiteral("content"), QStringLiteral(" Grüße 👋 "));
        await(page.execute());
        const HttpRequest& post = m.sandbox.posts.last();
        QCOMPARE(post.header("Content-Length").toLongLong(), post.body.size());
        const Json sent = json::parse(post.body)["params"];
        QCOMPARE(sent, (Json{{"name", "write_file"},
                             {"arguments", {{"path", "/kestrova-files/test.txt"}, {"content", "Grüße 👋"}}}}));
        // A tool error ends as text.
        page.selectTool(QStringLiteral("read_file"));
        page.setParamText(QStringLiteral("path"), QStringLiteral("/kestrova-files/none"));
        await(page.execute());
        QCOMPARE(page.result(), QStringLiteral("Error: No such file: /kestrova-files/none"));
        // A server whose health route is missing still counts as reachable; one that is gone not.
        page.urlField()->setText(m.sandbox.baseUrl().toString() + QStringLiteral("/other/sse"));
        await(page.connectServer());
        QCOMPARE(page.status(), QStringLiteral("🟢 Connected"));
        page.urlField()->setText(QStringLiteral("http://127.0.0.1:1/sse"));
        await(page.connectServer());
        QCOMPARE(page.status(),
                 QStringLiteral("🔴 Failed: Nothing answers at this address. Is the sandbox running?"));
        QVERIFY(!page.isConnected());
    }

    // A content longer than a one-line field holds (32,767 characters) is sent whole.
    void toolTesterSendsLongContentWhole() {
        Machine m;
        SandboxTestPage page(m.sandbox.sseUrl().toString());
        page.show();
        page.selectTool(QStringLiteral("write_file"));
        QVERIFY(qobject_cast<QPlainTextEdit*>(page.paramField(QStringLiteral("content"))));
        QString text;
        for (int i = 0; text.size() < 40'000; ++i)
            text += QStringLiteral("line %1 of a long file\n").arg(i);
        page.setParamText(QStringLiteral("content"), text);
        await(page.execute());
        const Json sent = json::parse(m.sandbox.posts.last().body)["params"]["arguments"];
        QCOMPARE(json::toQString(sent["content"].get<std::string>()), text.trimmed());
    }

    // The tester's failures read as plain words, without the error's type; a call that runs out
    // of time reads as the call's own message.
    void toolTesterFailureText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << 0 << "Nothing answers at this address. Is the sandbox running?";
        QTest::newRow("other socket failure") << 1 << "The sandbox could not be reached (Host unreachable).";
        QTest::newRow("call time-out") << 2 << "RPC \"tools/call\" timed out";
        QTest::newRow("tool error") << 3 << "No such file: /x";
    }
    void toolTesterFailureText() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        const auto of = [&]() -> QString {
            switch (kind) {
            case 0:
                return SandboxTestPage::failureText(SocketException(QStringLiteral("Connection refused")));
            case 1:
                return SandboxTestPage::failureText(SocketException(QStringLiteral("Host unreachable")));
            case 2:
                return SandboxTestPage::failureText(
                    TimeoutException(QStringLiteral("RPC \"tools/call\" timed out"), 130'000));
            default:
                return SandboxTestPage::failureText(PlainException(QStringLiteral("No such file: /x")));
            }
        };
        QCOMPARE(of(), text);
    }

    // The tester is a page of the settings screen: it lies over the screen, the window's own bar
    // above it stays, and its back arrow returns to the screen.
    void toolTesterIsAPageOfTheSettings() {
        TestEnv env;
        FakeBridge bridge;
        SettingsCubit settings(bridge);
        QWidget window;
        window.resize(1000, 700);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QLabel(QStringLiteral("window bar"), &window);
        bar->setFixedHeight(40);
        column->addWidget(bar);
        auto* screen = new SettingsPage({&settings, nullptr, nullptr}, QString(), &window);
        column->addWidget(screen, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        screen->select(SettingsPage::Section::Sandbox);
        QPushButton* open = nullptr;
        QTRY_VERIFY((open = screen->findChild<QPushButton*>(QStringLiteral("toolTesterRow"))));
        open->click();
        QPointer<SandboxTestPage> page = screen->findChild<SandboxTestPage*>();
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), screen);
        QCOMPARE(page->geometry(), screen->rect());
        QVERIFY(bar->isVisible());
        QCOMPARE(window.childAt(bar->geometry().center()), bar);
        page->findChild<QToolButton*>(QStringLiteral("testerBack"))->click();
        QTRY_VERIFY(!page);
    }
};

KS_TEST_MAIN(TestSandboxSection)
} // namespace KS_TEST_UNIT

#include "tst_sandbox_section.moc"
