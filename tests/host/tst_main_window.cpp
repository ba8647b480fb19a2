/*
 * Runs a MainWindow against a recorded Win32 and a fake UI engine, then compares the calls that
 * both have logged. Each test builds recorder, engine and window in that order, because the engine
 * takes the recorder and the window takes both. Creation must come first; a produced frame then
 * makes the window visible, and messages sent through the recorder reach the window's handler,
 * which offers them to the engine. In the logs w1 is the host window and v1 the engine's view.
 */
#include "core/main_window.h"
#include "host/fake_ui_engine.h"
#include "host/plugin_entry_log.h"
#include "host/recording_win32.h"

#include <QTest>

using namespace ks;

// addColumn and QFETCH carry values by meta type, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(FakeUiEngine::Start)

namespace {

// The expected order of both the registrar requests and the plug-in entry calls. Both lists are
// compared whole, so a plug-in added, dropped or moved in the registration needs the same change
// here.
const QStringList kPluginOrder{
    "ks_audio_player",       "ks_file_drop",   "ks_auth_service", "ks_auth_service_core", "ks_web_view",
    "ks_secure_storage",     "ks_geolocation", "ks_clipboard",    "ks_audio_recorder",    "ks_display_info",
    "ks_speech_recognition", "ks_tray",        "ks_url_launcher", "ks_window_manager",
};

// The folder must lead to the library path data\app.so, and the one argument gives the test a
// non-empty list to compare.
EngineProject project() {
    EngineProject project = EngineProject::fromFolder(u"data");
    project.arguments = {"--flag"};
    return project;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void runsTheEngineInTheClientArea();
    void showsOnceAfterTheFirstFrame();
    void anEngineThatDoesNotStartFailsCreation_data();
    void anEngineThatDoesNotStartFailsCreation();
    void theEngineSeesMessagesFirst_data();
    void theEngineSeesMessagesFirst();
    void fontChangeReloadsTheEnginesFonts_data();
    void fontChangeReloadsTheEnginesFonts();
    void closingReleasesTheEngineAndQuits();
};

// Qt Test calls this before each test function and each data row. The entry log outlives a single
// test, so entries left from one would be counted in the next.
void TestMainWindow::init() {
    pluginEntryLog().clear();
}

void TestMainWindow::runsTheEngineInTheClientArea() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    MainWindow window(win32, engine, project());

    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    // The view has the client area's size (the window less its frame) and the window's own
    // copy of the project.
    QCOMPARE(engine.calls("createViewController"), QStringList{"createViewController(1264, 681)"});
    // QVERIFY leaves the test when it fails, so the dereferences below are reached only with a
    // project present.
    QVERIFY(engine.project);
    QCOMPARE(engine.project->appLibraryPath, u"data\\app.so");
    QCOMPARE(engine.project->arguments, std::vector<std::string>{"--flag"});

    // Every plug-in is registered, in order, each with the registrar kept under its name.
    QStringList asked;
    // The prefix "registrarForPlugin(" has 19 characters, so mid(19) drops it and chopped(1) drops
    // the closing bracket: "registrarForPlugin(ks_tray)" becomes "ks_tray".
    for (const QString& call : engine.calls("registrarForPlugin"))
        asked << call.mid(19).chopped(1);
    QCOMPARE(asked, kPluginOrder);
    QStringList entries;
    // Looking the registrar up by its address shows that each entry got its own one, not merely
    // that the entries ran in order.
    for (const auto& [entry, registrar] : pluginEntryLog()) {
        entries << QString::fromStdString(entry);
        QCOMPARE(engine.nameOfRegistrar(registrar), entry);
    }
    QCOMPARE(entries, kPluginOrder);

    QCOMPARE(win32.calls("SetParent"), QStringList{"SetParent(v1, w1)"});
    // The frame takes 16 from the width and 39 from the height: 1280 - 16 = 1264 and 720 - 39 =
    // 681.
    QCOMPARE(win32.calls("MoveWindow"), QStringList{"MoveWindow(v1, 0, 0, 1264, 681, repaint)"});
    // The show waits for a frame that the redraw asks for.
    QCOMPARE(engine.log.mid(engine.log.size() - 2), (QStringList{"runAfterNextFrame", "redrawNow"}));
}

void TestMainWindow::showsOnceAfterTheFirstFrame() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    MainWindow window(win32, engine, project());
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

    QVERIFY(!win32.window(window.windowHandle()).visible);
    QVERIFY(win32.calls("ShowWindow").isEmpty());

    engine.produceFrame();
    QVERIFY(win32.window(window.windowHandle()).visible);
    engine.produceFrame();
    engine.produceFrame();
    // Three frames were produced, yet the show request was used up by the first.
    QCOMPARE(win32.calls("ShowWindow"), QStringList{"ShowWindow(w1, 1)"});
}

// The rows fail at successive points of the start. controllerMade tells whether there is a
// controller to release afterwards.
void TestMainWindow::anEngineThatDoesNotStartFailsCreation_data() {
    QTest::addColumn<FakeUiEngine::Start>("start");
    QTest::addColumn<bool>("controllerMade");

    QTest::newRow("no controller") << FakeUiEngine::Start::NoController << false;
    QTest::newRow("no engine") << FakeUiEngine::Start::NoEngine << true;
    QTest::newRow("no view") << FakeUiEngine::Start::NoView << true;
}

void TestMainWindow::anEngineThatDoesNotStartFailsCreation() {
    QFETCH(FakeUiEngine::Start, start);
    QFETCH(bool, controllerMade);
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    engine.start = start;
    {
        // The inner scope ends the window while engine and recorder still live, so the release can
        // be counted below.
        MainWindow window(win32, engine, project());
        QVERIFY(!window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));

        QVERIFY(engine.calls("registrarForPlugin").isEmpty());
        QVERIFY(pluginEntryLog().empty());
        QVERIFY(win32.calls("SetParent").isEmpty());
        QVERIFY(engine.calls("runAfterNextFrame").isEmpty());
        // A frame produced now would run a show request left behind by the failed creation.
        engine.produceFrame();
        QVERIFY(win32.calls("ShowWindow").isEmpty());
    }
    // Whatever was started is shut down with the window.
    QCOMPARE(engine.calls("releaseViewController").size(), controllerMade ? 1 : 0);
    QVERIFY(!engine.controllerAlive());
}

void TestMainWindow::theEngineSeesMessagesFirst_data() {
    QTest::addColumn<Message>("message");
    QTest::addColumn<bool>("engineHandles");
    QTest::addColumn<QString>("baseCall"); // what the window's own handling does

    // baseCall is just the beginning of a log line, enough to find the call whatever its other
    // arguments are.
    QTest::newRow("size, engine declines") << win32::kWmSize << false << "MoveWindow(v1";
    QTest::newRow("size, engine handles") << win32::kWmSize << true << "MoveWindow(v1";
    QTest::newRow("theme, engine declines")
        << win32::kWmDwmColorizationColorChanged << false << "RegGetValueW";
    QTest::newRow("theme, engine handles") << win32::kWmDwmColorizationColorChanged << true << "RegGetValueW";
    QTest::newRow("font change, engine handles") << win32::kWmFontChange << true << "DefWindowProcW(w1";
    QTest::newRow("close, engine handles") << win32::kWmClose << true << "DefWindowProcW(w1";
}

void TestMainWindow::theEngineSeesMessagesFirst() {
    QFETCH(Message, message);
    QFETCH(bool, engineHandles);
    QFETCH(QString, baseCall);
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    MainWindow window(win32, engine, project());
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));
    // The window's own handling returns 0 for these messages, so a result of 42 can only be the
    // engine's answer passed through.
    if (engineHandles)
        engine.handles[message] = 42;
    // Creation itself already sizes the view, reads the theme and offers messages to the engine;
    // without clearing, those entries would be taken for the effect of the message sent below.
    win32.log.clear();
    engine.log.clear();
    engine.offered.clear();

    const LResult result = win32.send(window.windowHandle(), message);

    QCOMPARE(engine.offered, QStringList{RecordingWin32::messageName(message)});
    QCOMPARE(result, engineHandles ? 42 : 0);
    // The base call must be missing exactly when the engine handled the message.
    QCOMPARE(win32.calls(baseCall).isEmpty(), engineHandles);
    if (engineHandles)
        QVERIFY(engine.calls("reloadSystemFonts").isEmpty());
}

void TestMainWindow::fontChangeReloadsTheEnginesFonts_data() {
    QTest::addColumn<FakeUiEngine::Start>("start");
    QTest::addColumn<QStringList>("reloads");

    QTest::newRow("engine running") << FakeUiEngine::Start::Works << QStringList{"reloadSystemFonts(engine)"};
    // A window whose engine never started passes the change straight on.
    QTest::newRow("no engine") << FakeUiEngine::Start::NoController << QStringList();
}

void TestMainWindow::fontChangeReloadsTheEnginesFonts() {
    QFETCH(FakeUiEngine::Start, start);
    QFETCH(QStringList, reloads);
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    engine.start = start;
    MainWindow window(win32, engine, project());
    // Even when this returns false the host window exists, so a message can still be sent to it.
    QCOMPARE(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}),
             start == FakeUiEngine::Start::Works);
    win32.log.clear();

    win32.send(window.windowHandle(), win32::kWmFontChange);

    QCOMPARE(engine.calls("reloadSystemFonts"), reloads);
    QCOMPARE(win32.log, QStringList{"DefWindowProcW(w1, WM_FONTCHANGE)"});
}

void TestMainWindow::closingReleasesTheEngineAndQuits() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    MainWindow window(win32, engine, project());
    QVERIFY(window.createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720}));
    // Without this setting the test could not expect the quit message on closing.
    window.setQuitWhenClosed(true);
    engine.produceFrame();
    win32.log.clear();

    win32.send(window.windowHandle(), win32::kWmClose);

    QVERIFY(!engine.controllerAlive());
    QCOMPARE(engine.calls("releaseViewController").size(), 1);
    QCOMPARE(win32.calls("PostQuitMessage"), QStringList{"PostQuitMessage(0)"});
    QVERIFY(!window.windowHandle());
    // After the engine stopped, the last messages take the window's own path.
    QCOMPARE(engine.offered.count("WM_NCDESTROY"), 0);
    QVERIFY(win32.log.contains("DefWindowProcW(w1, WM_NCDESTROY)"));
}

// The test needs no display, since windows and engine are fakes; a core application is enough.
QTEST_GUILESS_MAIN(TestMainWindow)
#include "tst_main_window.moc"
