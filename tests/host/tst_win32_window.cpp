/*
 * Checks the plain host window by comparing the exact Win32 calls it makes with a recorder's log,
 * while a fake engine supplies the monitor's DPI. Creation registers a shared window class, scales
 * the geometry, stores the object in the window's user data and sets the title bar theme; later
 * messages find the object through that user data. The class registration is shared by all window
 * objects of the process, so tests depend on earlier ones having destroyed theirs. Switches on the
 * recorder and the DPI must be set before createWindow, which is when they are read.
 */
#include "core/win32_window.h"
#include "host/fake_ui_engine.h"
#include "host/recording_win32.h"

#include <QTest>
#include <memory>

using namespace ks;

// The theme test uses an empty optional for a registry value that does not exist, which a plain
// number could not express.
Q_DECLARE_METATYPE(std::optional<std::uint32_t>)

class TestWin32Window : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scalesOriginAndSizeToTheMonitor_data();
    void scalesOriginAndSizeToTheMonitor();
    void registersTheClassWhileWindowObjectsLive();
    void aFailedCreationKeepsTheClass();
    void createdAgainEndsTheEarlierWindow();
    void messagesBeforeCreationGoToTheDefault();
    void enablesNonClientScalingWhereTheSystemHasIt_data();
    void enablesNonClientScalingWhereTheSystemHasIt();
    void afterDestructionTheWindowsOwnHandleIsUsed();
    void titleBarFollowsTheAppTheme_data();
    void titleBarFollowsTheAppTheme();
    void themeChangeUpdatesTheTitleBar();
    void dpiChangeTakesTheSuggestedRectangle();
    void contentFillsTheClientArea();
};

// The scale is dpi / 96. At 120 it is 1.25, so 10 becomes 12.5 and is cut to 12, while 1280 x 720
// becomes 1600 x 900. At 168 it is 1.75, so 10 becomes 17.5 and is cut to 17. Rounding would give
// 13 and 18 in these two rows.
void TestWin32Window::scalesOriginAndSizeToTheMonitor_data() {
    QTest::addColumn<unsigned>("dpi");
    QTest::addColumn<QString>("created");

    QTest::newRow("96") << 96u
                        << "CreateWindowExW(KESTROVA_HOST_WINDOW, Kestrova, 0xcf0000, 10, 10, 1280, 720)";
    QTest::newRow("120 truncates 12.5")
        << 120u << "CreateWindowExW(KESTROVA_HOST_WINDOW, Kestrova, 0xcf0000, 12, 12, 1600, 900)";
    QTest::newRow("144") << 144u
                         << "CreateWindowExW(KESTROVA_HOST_WINDOW, Kestrova, 0xcf0000, 15, 15, 1920, 1080)";
    QTest::newRow("168") << 168u
                         << "CreateWindowExW(KESTROVA_HOST_WINDOW, Kestrova, 0xcf0000, 17, 17, 2240, 1260)";
}

void TestWin32Window::scalesOriginAndSizeToTheMonitor() {
    QFETCH(unsigned, dpi);
    QFETCH(QString, created);
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    engine.dpi = dpi;
    Win32Window window(win32, engine);

    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    // The monitor is found from the unscaled origin; the window is created hidden.
    QCOMPARE(win32.calls("MonitorFromPoint"), QStringList{"MonitorFromPoint(10, 10, nearest)"});
    QCOMPARE(win32.calls("CreateWindowExW"), QStringList{created});
    QVERIFY(!win32.window(window.windowHandle()).visible);
}

// The class is counted by window objects, not by open windows. An object whose window was closed
// may be created again and still needs the class.
void TestWin32Window::registersTheClassWhileWindowObjectsLive() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    // Held by pointer so that each object can be ended at a chosen point of the test.
    auto first = std::make_unique<Win32Window>(win32, engine);
    auto second = std::make_unique<Win32Window>(win32, engine);
    QVERIFY(first->createWindow(u"one", Point{0, 0}, Size{100, 100}));
    QVERIFY(second->createWindow(u"two", Point{0, 0}, Size{100, 100}));
    QCOMPARE(win32.calls("RegisterClassW").size(), 1);

    // The user closes both windows while their objects live: the class stays.
    win32.send(first->windowHandle(), win32::kWmClose);
    win32.send(second->windowHandle(), win32::kWmClose);
    QVERIFY(win32.calls("UnregisterClassW").isEmpty());
    QVERIFY(Win32Window::classRegistered());

    // The second object is still alive, so the class must survive this.
    first.reset();
    QVERIFY(win32.calls("UnregisterClassW").isEmpty());
    second.reset();
    QCOMPARE(win32.calls("UnregisterClassW"), QStringList{"UnregisterClassW(KESTROVA_HOST_WINDOW, null)"});
    QVERIFY(!Win32Window::classRegistered());

    // A window made after that registers the class again.
    Win32Window third(win32, engine);
    QVERIFY(third.createWindow(u"three", Point{0, 0}, Size{100, 100}));
    // The log was not cleared, so the count covers the first object's registration and this one.
    QCOMPARE(win32.calls("RegisterClassW").size(), 2);
}

// Registration comes before the window is created, so a failed creation leaves the class in place
// until the object itself goes.
void TestWin32Window::aFailedCreationKeepsTheClass() {
    RecordingWin32 win32;
    win32.createFails = true;
    FakeUiEngine engine(win32);
    {
        Win32Window window(win32, engine);
        QVERIFY(!window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));
        QVERIFY(Win32Window::classRegistered());
        // There is no window whose title bar could be themed.
        QVERIFY(win32.calls("DwmSetWindowAttribute").isEmpty());
    }
    QVERIFY(!Win32Window::classRegistered());
}

void TestWin32Window::createdAgainEndsTheEarlierWindow() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);
    QVERIFY(window.createWindow(u"first", Point{0, 0}, Size{100, 100}));
    // Drops the first creation from the log, so the order check below can find only the second.
    win32.log.clear();

    QVERIFY(window.createWindow(u"second", Point{0, 0}, Size{100, 100}));

    QCOMPARE(win32.calls("DestroyWindow"), QStringList{"DestroyWindow(w1)"});
    // The old window must be gone before the new one is made; both use the same object, which
    // keeps a single handle.
    QVERIFY(win32.log.indexOf("DestroyWindow(w1)") <
            win32.log.indexOf(win32.calls("CreateWindowExW").value(0)));
    QCOMPARE(win32.nameOf(window.windowHandle()), QStringLiteral("w2"));
}

void TestWin32Window::messagesBeforeCreationGoToTheDefault() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    // WM_GETMINMAXINFO arrives before WM_NCCREATE: no object is known for the window yet.
    const qsizetype minMax = win32.log.indexOf("DefWindowProcW(w1, WM_GETMINMAXINFO)");
    const qsizetype stored = win32.log.indexOf("SetWindowLongPtrW(w1, GWLP_USERDATA, object)");
    QVERIFY(minMax >= 0);
    QVERIFY(stored > minMax);
    // The object is stored before the default handling of WM_NCCREATE runs, so later messages can
    // already be passed to it.
    QVERIFY(win32.log.indexOf("DefWindowProcW(w1, WM_NCCREATE)") > stored);
    // The user data holds the object's address, so the object must not move or end while the
    // window still refers to it.
    QCOMPARE(win32.window(window.windowHandle()).userData, reinterpret_cast<LParam>(&window));
}

void TestWin32Window::enablesNonClientScalingWhereTheSystemHasIt_data() {
    QTest::addColumn<bool>("user32Loads");
    QTest::addColumn<bool>("hasFunction");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("present") << true << true
                             << QStringList{"LoadLibraryA(User32.dll)",
                                            "GetProcAddress(EnableNonClientDpiScaling)",
                                            "EnableNonClientDpiScaling(w1)", "FreeLibrary(User32)"};
    // The library was loaded, so it is freed even though there was no function to call.
    QTest::newRow("missing function")
        << true << false
        << QStringList{"LoadLibraryA(User32.dll)", "GetProcAddress(EnableNonClientDpiScaling)",
                       "FreeLibrary(User32)"};
    // With no library there is nothing to look up or free, even though the function is marked as
    // present.
    QTest::newRow("library not loaded") << false << true << QStringList{"LoadLibraryA(User32.dll)"};
}

void TestWin32Window::enablesNonClientScalingWhereTheSystemHasIt() {
    QFETCH(bool, user32Loads);
    QFETCH(bool, hasFunction);
    QFETCH(QStringList, expected);
    RecordingWin32 win32;
    win32.user32Loads = user32Loads;
    win32.hasEnableNonClientDpiScaling = hasFunction;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);

    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    // Scaling is enabled straight after the object is stored, so the expected calls begin one
    // entry past that line.
    const qsizetype first = win32.log.indexOf("SetWindowLongPtrW(w1, GWLP_USERDATA, object)") + 1;
    QCOMPARE(win32.log.mid(first, expected.size()), expected);
}

void TestWin32Window::afterDestructionTheWindowsOwnHandleIsUsed() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));
    // A copy is needed because the object's own handle is null once the window is destroyed.
    const WindowHandle handle = window.windowHandle();

    win32.send(handle, win32::kWmClose);

    // WM_NCDESTROY follows WM_DESTROY, after the object let go of its handle: the default
    // handling still gets the window, and the window forgets the object.
    QVERIFY(!window.windowHandle());
    // A default call made with the object's cleared handle would be logged with null. The whole
    // log is printed on failure.
    QVERIFY2(win32.calls("DefWindowProcW(null").isEmpty(), qPrintable(win32.log.join('\n')));
    const qsizetype ncDestroy = win32.log.indexOf("DefWindowProcW(w1, WM_NCDESTROY)");
    QVERIFY(ncDestroy >= 0);
    // The user data is cleared right after the default handling of the window's last message, so
    // the window keeps no pointer to an object that may end next.
    QCOMPARE(win32.log.value(ncDestroy + 1), QStringLiteral("SetWindowLongPtrW(w1, GWLP_USERDATA, 0)"));
    QCOMPARE(win32.window(handle).userData, 0);
}

// The registry value asks for light, the window attribute for dark, so the two are opposite: 1
// sends 0 and 0 sends 1. A missing value leaves the title bar untouched.
void TestWin32Window::titleBarFollowsTheAppTheme_data() {
    QTest::addColumn<std::optional<std::uint32_t>>("appsUseLightTheme");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("light") << std::optional<std::uint32_t>(1)
                           << QStringList{"DwmSetWindowAttribute(w1, 20, 0, 4)"};
    QTest::newRow("dark") << std::optional<std::uint32_t>(0)
                          << QStringList{"DwmSetWindowAttribute(w1, 20, 1, 4)"};
    QTest::newRow("value missing") << std::optional<std::uint32_t>() << QStringList();
}

void TestWin32Window::titleBarFollowsTheAppTheme() {
    QFETCH(std::optional<std::uint32_t>, appsUseLightTheme);
    QFETCH(QStringList, expected);
    RecordingWin32 win32;
    win32.appsUseLightTheme = appsUseLightTheme;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);

    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    // The value is read exactly once during creation, also in the row where it is missing.
    QCOMPARE(
        win32.calls("RegGetValueW"),
        QStringList{"RegGetValueW(HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize, "
                    "AppsUseLightTheme, 0x10)"});
    QCOMPARE(win32.calls("DwmSetWindowAttribute"), expected);
}

void TestWin32Window::themeChangeUpdatesTheTitleBar() {
    RecordingWin32 win32;
    win32.appsUseLightTheme = 1;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    win32.appsUseLightTheme = 0;
    QCOMPARE(win32.send(window.windowHandle(), win32::kWmDwmColorizationColorChanged), 0);

    // The first call comes from creation with the light theme, the second from the message after
    // the value changed to 0.
    QCOMPARE(win32.calls("DwmSetWindowAttribute"),
             (QStringList{"DwmSetWindowAttribute(w1, 20, 0, 4)", "DwmSetWindowAttribute(w1, 20, 1, 4)"}));
}

void TestWin32Window::dpiChangeTakesTheSuggestedRectangle() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));
    // Left, top, right and bottom: the width is 1300 - 100 = 1200 and the height 950 - 50 = 900.
    Rect suggested{100, 50, 1300, 950};

    // The message carries the new DPI in both halves of its first parameter, 0x90 being 144, and a
    // pointer to the rectangle in the second.
    QCOMPARE(win32.send(window.windowHandle(), win32::kWmDpiChanged, 0x00900090,
                        reinterpret_cast<LParam>(&suggested)),
             0);

    // The suggested rectangle is already in physical pixels and must not be scaled again.
    QCOMPARE(win32.calls("SetWindowPos"), QStringList{"SetWindowPos(w1, null, 100, 50, 1200, 900, 0x14)"});
}

void TestWin32Window::contentFillsTheClientArea() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    Win32Window window(win32, engine);
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));
    const WindowHandle handle = window.windowHandle();

    // Without content, size and activation change nothing.
    win32.send(handle, win32::kWmSize);
    win32.send(handle, win32::kWmActivate, 1);
    QVERIFY(win32.calls("MoveWindow").isEmpty());
    QVERIFY(win32.calls("SetFocus").isEmpty());

    // Its 10 x 10 size differs from the client area, so filling it takes a real resize.
    const WindowHandle content = win32.addForeignWindow(Size{10, 10});
    window.attachContent(content);
    // The parent is set first because a child's position counts from its parent's client area; 0,
    // 0 is then the host's corner.
    QCOMPARE(win32.log.mid(win32.log.size() - 3),
             (QStringList{"SetParent(v1, w1)", "MoveWindow(v1, 0, 0, 1264, 681, repaint)", "SetFocus(v1)"}));

    win32.log.clear();
    // The window is now 800 x 600, which leaves 800 - 16 = 784 by 600 - 39 = 561 for the content.
    win32.window(handle).rect = Rect{10, 10, 810, 610};
    QCOMPARE(win32.send(handle, win32::kWmSize), 0);
    QCOMPARE(win32.send(handle, win32::kWmActivate, 1), 0);
    QCOMPARE(win32.log, (QStringList{"MoveWindow(v1, 0, 0, 784, 561, repaint)", "SetFocus(v1)"}));
}

QTEST_GUILESS_MAIN(TestWin32Window)
#include "tst_win32_window.moc"
