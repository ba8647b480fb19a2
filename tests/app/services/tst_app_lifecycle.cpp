/*
 * Checks how the lifecycle service ties the main window to a tray icon: with a tray, closing the
 * window hides it; without one, closing ends the program. Each test builds a Fixture, which starts
 * log capture, registers the window and tray factories, shows the window and then runs install().
 * The tests then act from outside, by emitting the fake tray's signals or closing the real window.
 * They judge the outcome by the window's state, the values the fake recorded and the captured log.
 */
#include "main/main_window.h"
#include "main/my_app.h"
#include "services/app_lifecycle_service.h"
#include "services/window_manager.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "support/test_env.h"

#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A tray that records what the service asks of it, and can refuse one step.
class FakeTray : public TrayIcon {
public:
    // The name of the step to refuse: "icon", "tooltip" or "menu". A name that matches none of
    // these leaves the fake working throughout.
    explicit FakeTray(QString failAt) : m_failAt(std::move(failAt)) {}

    void setIcon(const QString& path) override {
        // The refusal comes before the assignment, here and in the other setters, so a refused
        // step leaves its field as it was.
        refuseAt("icon");
        icon = path;
    }
    void setToolTip(const QString& text) override {
        refuseAt("tooltip");
        toolTip = text;
    }
    void setContextMenu(const QList<MenuItem>& items) override {
        refuseAt("menu");
        menu = items;
    }
    void popUpContextMenu() override { ++popUps; }
    // Only sets a flag; the object lives on until its owner deletes it.
    void destroy() override { destroyed = true; }

    QString icon;
    QString toolTip;
    QList<MenuItem> menu;
    int popUps = 0;
    bool destroyed = false;

private:
    // Throws the same type and text as the refusing factory in Fixture, so one expected log line
    // serves every row of withoutTrayCloseQuits().
    void refuseAt(const char* step) {
        if (m_failAt == QLatin1String(step))
            throw PlainException(QStringLiteral("no tray here"));
    }
    QString m_failAt;
};

// One test's process: a shown main window and the lifecycle service over a fake tray.
struct Fixture {
    explicit Fixture(const QString& failAt = {}) {
        // Members are built before this body runs, so env is ready; capture starts ahead of
        // install() so that its messages are recorded.
        DebugLog::startCapture();
        windows().setWindowFactory([] { return new MainWindow(); });
        // Captures this, so the Fixture must stay at one address for as long as the factory may be
        // called.
        lifecycle().setTrayFactory([this, failAt]() -> std::unique_ptr<TrayIcon> {
            if (failAt == QLatin1String("create"))
                throw PlainException(QStringLiteral("no tray here"));
            auto made = std::make_unique<FakeTray>(failAt);
            // Keeps a pointer for the test before ownership passes to the caller.
            tray = made.get();
            return made;
        });
        await(windows().waitUntilReadyToShow(WindowOptions{}));
        windows().show();
        await(lifecycle().install());
    }
    // Runs before the members are destroyed, so capture ends before env is torn down.
    ~Fixture() { DebugLog::stopCapture(); }
    WindowManager& windows() { return env.services().get<WindowManager>(); }
    AppLifecycleService& lifecycle() { return env.services().get<AppLifecycleService>(); }
    // Gives null once the window is gone, which quitFromTray() relies on.
    MainWindow* window() { return qobject_cast<MainWindow*>(windows().window()); }

    TestEnv env;
    // Does not own the tray; it turns null by itself when the tray is deleted.
    QPointer<FakeTray> tray;
};

} // namespace

class TstAppLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installsTrayAndMenu() {
        Fixture f;
        QVERIFY(f.lifecycle().trayReady());
        QVERIFY(f.windows().isPreventClose());
        QCOMPARE(f.tray->icon, QString(":/assets/images/tray_icon.ico"));
        // Opens the image as well, because a correct path to a resource that was not built in
        // would pass the text comparison.
        QVERIFY(QImageReader(f.tray->icon).canRead());
        QCOMPARE(f.tray->toolTip, QString("Kestrova"));
        QCOMPARE(f.tray->menu.size(), 3);
        QCOMPARE(f.tray->menu[0].key, QString("show"));
        QCOMPARE(f.tray->menu[0].label, QString("Open Kestrova"));
        QVERIFY(f.tray->menu[1].isSeparator());
        QCOMPARE(f.tray->menu[2].key, QString("quit"));
        QCOMPARE(f.tray->menu[2].label, QString("Quit Kestrova"));
    }

    void closeHidesToTrayAndTrayBringsBack() {
        Fixture f;
        QSignalSpy destroyed(&f.windows(), &WindowManager::windowDestroyed);
        f.window()->close();
        QTRY_VERIFY(!f.window()->isVisible());
        // An event that must not happen cannot be polled for, so this gives a late destruction
        // time to show up before the count is checked.
        QTest::qWait(10);
        QVERIFY(f.window());
        QCOMPARE(destroyed.count(), 0);
        QVERIFY(!f.lifecycle().quitting());

        // Only the press acts: releasing the left button leaves the window hidden, pressing it
        // brings the window back.
        Q_EMIT f.tray->mouseUp(Qt::LeftButton);
        QVERIFY(!f.window()->isVisible());
        Q_EMIT f.tray->mouseDown(Qt::LeftButton);
        QVERIFY(f.window()->isVisible());

        Q_EMIT f.tray->mouseDown(Qt::RightButton);
        QCOMPARE(f.tray->popUps, 1);
    }

    void openRestoresMinimisedWindow() {
        Fixture f;
        f.window()->showMinimized();
        QVERIFY(f.window()->isMinimized());
        Q_EMIT f.tray->menuItemClicked("show");
        QVERIFY(!f.window()->isMinimized());
        QVERIFY(f.window()->isVisible());

        // A key that is not in the menu changes nothing.
        Q_EMIT f.tray->menuItemClicked("settings");
        QVERIFY(f.window()->isVisible());
        QVERIFY(!f.lifecycle().quitting());
    }

    void quitFromTray() {
        Fixture f;
        QSignalSpy destroyed(&f.windows(), &WindowManager::windowDestroyed);
        QPointer<FakeTray> tray = f.tray;
        Q_EMIT tray->menuItemClicked("quit");
        QVERIFY(f.lifecycle().quitting());
        QVERIFY(DebugLog::captured().contains("[McpServerService] Stopped"));
        // Quitting may already have deleted the tray, so either a null pointer or the flag counts
        // as taken down.
        QVERIFY(tray.isNull() || tray->destroyed);
        QTRY_COMPARE(destroyed.count(), 1);
        QVERIFY(!f.window());
    }

    // Without a tray the program still ends in order when the window is closed.
    void withoutTrayCloseQuits_data() {
        // With "create" no tray ever exists; the other rows fail partway through setting up one
        // that was already made.
        QTest::addColumn<QString>("failAt");
        QTest::newRow("no tray at all") << "create";
        QTest::newRow("icon refused") << "icon";
        QTest::newRow("menu refused") << "menu";
    }
    void withoutTrayCloseQuits() {
        QFETCH(QString, failAt);
        Fixture f(failAt);
        QVERIFY(!f.lifecycle().trayReady());
        QVERIFY(DebugLog::captured().contains(
            "[AppLifecycle] tray unavailable (Exception: no tray here) - close will quit instead"));
        // A tray that failed halfway must not be kept either.
        QVERIFY(!f.lifecycle().tray());

        QSignalSpy destroyed(&f.windows(), &WindowManager::windowDestroyed);
        f.window()->close();
        QTRY_COMPARE(destroyed.count(), 1);
        QVERIFY(f.lifecycle().quitting());
        QVERIFY(DebugLog::captured().contains("[McpServerService] Stopped"));
    }

    // The sign-in screens stand before any home layout exists; closing there behaves the same.
    void closeOnSignInScreenHidesToTray() {
        Fixture f;
        auto* app = new MyApp(f.window());
        f.window()->setContent(app);
        // Proves the sign-in screen is really up before the close is tried.
        QVERIFY(f.window()->findChild<QWidget*>("signInView"));
        f.window()->close();
        QTRY_VERIFY(!f.window()->isVisible());
        QVERIFY(f.window());
    }
};

KS_TEST_MAIN(TstAppLifecycle)
} // namespace KS_TEST_UNIT

#include "tst_app_lifecycle.moc"
