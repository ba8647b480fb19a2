#include "main/app_startup_services.h"
#include "main/main_window.h"
#include "main/my_app.h"
#include "main/startup_sequence.h"
#include "main/startup_services.h"
#include "main/startup_splash.h"
#include "services/app_lifecycle_service.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "services/window_manager.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/theme_cubit.h"
#include "ui/progress_ring.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QFontInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Records which step began and ended when. Awaited steps really suspend, so a step that
// was not awaited shows up as the next one beginning before it ended. The TLS roots, the
// client context, the bridge and the sandbox probe hold until the test releases them.
class RecordingServices : public QObject, public StartupServices {
    Q_OBJECT
public:
    QStringList log;
    QString failing; // the step that throws: "callback", "bridge", "sandbox"
    int chosenPort = 4242;

    void bindToolkit() override { log << "bind"; }
    QCoro::Task<void> initWindowManager() override { co_await step("window-manager"); }
    QCoro::Task<void> waitUntilWindowReady() override { co_await step("ready"); }
    QCoro::Task<void> showAndFocusWindow() override {
        log << "show";
        co_return;
    }
    QCoro::Task<void> installLifecycle() override { co_await step("lifecycle"); }
    QCoro::Task<void> installTlsTrust() override { co_await held("tls"); }
    QCoro::Task<void> buildClientContext() override { co_await held("context"); }
    QCoro::Task<void> startCallbackServer() override { co_await step("callback"); }
    int callbackServerPort() override { return chosenPort; }
    void setBridgeUiPort(int port) override { log << QStringLiteral("bridge-port %1").arg(port); }
    QCoro::Task<void> startBridge() override { co_await held("bridge"); }
    QCoro::Task<void> initSandbox() override { co_await held("sandbox"); }
    void startAutoUpdates() override { log << "updates"; }
    void runRootView() override { log << "root-view"; }

    void releaseHeld() { Q_EMIT release(); }

Q_SIGNALS:
    void release();

private:
    QCoro::Task<void> step(QString name) {
        log << "begin " + name;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        log << "end " + name;
        if (failing == name)
            throw PlainException(name + QStringLiteral(" refused"));
    }
    QCoro::Task<void> held(QString name) {
        log << "begin " + name;
        co_await qCoro(this, &RecordingServices::release);
        log << "end " + name;
        if (failing == name)
            throw PlainException(name + QStringLiteral(" refused"));
    }
};

} // namespace

class TstStartupSequence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepsRunInOrder() {
        TestEnv env;
        RecordingServices s;
        await(StartupSequence::run(s));
        QCOMPARE(s.log, QStringList({
                            "bind",
                            "begin window-manager",
                            "end window-manager",
                            "begin ready",
                            "end ready",
                            "show",
                            "begin lifecycle",
                            "end lifecycle",
                            "begin tls",
                            "begin context",
                            "begin callback",
                            "end callback",
                            "bridge-port 4242",
                            "begin bridge",
                            "begin sandbox",
                            "updates",
                            "root-view",
                        }));
        // The root view did not wait for the TLS roots, the client context, the bridge or the
        // sandbox probe.
        s.releaseHeld();
        QTRY_COMPARE(s.log.mid(s.log.size() - 4),
                     QStringList({"end tls", "end context", "end bridge", "end sandbox"}));
    }

    void failuresOnlyReachTheLog_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("port");
        QTest::newRow("callback server")
            << "callback"
            << "[main] ProjectUiCallbackServer failed to start: Exception: callback refused" << 0;
        QTest::newRow("bridge") << "bridge"
                                << "[main] MCP server failed to start: Exception: bridge refused" << 4242;
        QTest::newRow("sandbox") << "sandbox"
                                 << "[main] Sandbox init failed: Exception: sandbox refused" << 4242;
    }
    void failuresOnlyReachTheLog() {
        QFETCH(QString, failing);
        QFETCH(QString, line);
        QFETCH(int, port);
        TestEnv env;
        DebugLog::startCapture();
        RecordingServices s;
        s.failing = failing;
        await(StartupSequence::run(s));
        s.releaseHeld();
        QTRY_VERIFY(DebugLog::captured().contains(line));
        QVERIFY(s.log.contains(QStringLiteral("bridge-port %1").arg(port)));
        QVERIFY(s.log.contains("root-view"));
        DebugLog::stopCapture();
    }

    // Before the slow steps (the client context may take seconds) the window's first frame
    // is already themed and shows progress; the root view then takes its place.
    void firstFrameIsThemedWithProgress() {
        TestEnv env;
        AppStartupServices services(env.services());
        services.bindToolkit();
        await(services.initWindowManager());
        await(services.waitUntilWindowReady());
        // The window is laid out for the first time in the theme, its buttons in the icon font.
        QVERIFY(AppliedTheme::instance().hasBeenApplied());
        auto* close = env.services().get<WindowManager>().window()->findChild<QToolButton*>(
            QStringLiteral("closeButton"));
        QVERIFY(close);
        QCOMPARE(QFontInfo(close->font()).family(), AppTheme::iconFontFamily());
        await(services.showAndFocusWindow());

        auto* window = qobject_cast<MainWindow*>(env.services().get<WindowManager>().window());
        QVERIFY(window && window->isVisible());
        auto* splash = qobject_cast<StartupSplash*>(window->content());
        QVERIFY(splash);
        QTRY_VERIFY(splash->ring()->isVisible());
        QVERIFY(AppliedTheme::instance().hasBeenApplied());
        QVERIFY(!qApp->styleSheet().isEmpty());
        const bool dark = ThemeCubit().isDark();
        QCOMPARE(AppliedTheme::instance().isDark(), dark);
        const QImage frame = window->grab().toImage();
        QCOMPARE(frame.pixelColor(splash->mapTo(window, QPoint(8, 8))),
                 dark ? AppTheme::darkBg() : AppTheme::lightBg());

        services.runRootView();
        QVERIFY(qobject_cast<MyApp*>(window->content()));
        QTRY_VERIFY(!window->findChild<StartupSplash*>());

        // From then on the window's edges follow a change of theme like everything inside.
        AppliedTheme::instance().apply(dark ? AppTheme::light(window->width())
                                            : AppTheme::dark(window->width()));
        const QImage after = window->grab().toImage();
        QCOMPARE(after.pixelColor(2, window->height() / 2), dark ? AppTheme::lightBg() : AppTheme::darkBg());
    }

    // The real services on a desktop without a tray: the window shows, the callback server
    // listens and its port reaches the bridge manager, the root view runs.
    void realServicesWithoutTray() {
        TestEnv env;
        DebugLog::startCapture();
        env.services().get<AppLifecycleService>().setTrayFactory(
            []() -> std::unique_ptr<TrayIcon> { throw PlainException(QStringLiteral("no tray here")); });
        AppStartupServices services(env.services());
        await(StartupSequence::run(services));

        auto* window = qobject_cast<MainWindow*>(env.services().get<WindowManager>().window());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(qobject_cast<MyApp*>(window->content()));
        const int port = ProjectUiCallbackServer::instance().port();
        QVERIFY(port > 0);
        QCOMPARE(McpServerService::instance().uiPort(), std::optional<int>(port));
        const QStringList lines = DebugLog::captured();
        QVERIFY(lines.contains(QStringLiteral("[ProjectUiServer] Listening on port %1").arg(port)));
        QVERIFY(lines.contains(
            "[AppLifecycle] tray unavailable (Exception: no tray here) - close will quit instead"));
        // No bridge ships beside the test program and no development folder is named.
        QTRY_VERIFY(
            !DebugLog::captured()
                 .filter(QStringLiteral("[main] MCP server failed to start: Exception: desktop bridge "
                                        "program not found in "))
                 .isEmpty());

        // After the first frame the bridge asking for a token learns that nobody is signed in.
        QNetworkAccessManager nam;
        const HttpReply reply = await(HttpCall::send(
            &nam, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/bridge-token").arg(port)), {}));
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.body, QByteArray(R"({"error":"Not signed in"})"));

        DebugLog::stopCapture();
    }
};

KS_TEST_MAIN(TstStartupSequence)
} // namespace KS_TEST_UNIT

#include "tst_startup_sequence.moc"
