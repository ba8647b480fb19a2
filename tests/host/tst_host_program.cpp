/*
 * Runs the host's text conversion, argument reading and whole program run against a recorded Win32
 * and a fake engine, so no real window or console is needed. Each test sets the answers the fakes
 * will give, calls the host code, then compares the result with the recorded log lines. Since log
 * lines are matched as exact strings, a change to a call's arguments or to the log format shows up
 * here. Full runs also check the static state of Win32Window, which outlives a single test.
 */
#include "core/host_program.h"
#include "core/win32_window.h"
#include "host/fake_ui_engine.h"
#include "host/recording_win32.h"

#include <QTest>

using namespace ks;

// QFETCH must name the same type that addColumn was given; Qt Test compares the two metatypes and
// fails on a mismatch.
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(std::vector<std::u16string>)

namespace {

using Arguments = std::vector<std::string>;

// Decodes with an explicit size, so an empty argument stays in the list as an empty string and
// keeps its position.
QStringList toList(const Arguments& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size()));
    return list;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row,
// so renaming one means renaming both.
class TestHostProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textConvertsToUtf8_data();
    void textConvertsToUtf8();
    void argumentsLeaveOutTheProgram_data();
    void argumentsLeaveOutTheProgram();
    void aFailedSplitGivesNoArguments();
    void runsTheWindowUntilItIsClosed();
    void aWindowThatCannotStartEndsWithOne();
    void consoleIsPreparedOnlyWhereItIsUsed_data();
    void consoleIsPreparedOnlyWhereItIsUsed();
};

void TestHostProgram::textConvertsToUtf8_data() {
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << std::u16string() << QByteArray();
    QTest::newRow("ascii") << std::u16string(u"--verbose") << QByteArray("--verbose");
    // Five UTF-16 units become six bytes, so this row tells the input length from the output
    // length in the second conversion call.
    QTest::newRow("two-byte") << std::u16string(u"h\u00e9llo") << QByteArray("h\xc3\xa9llo");
    QTest::newRow("three-byte") << std::u16string(u"\u65e5\u672c") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac");
    // The pair counts as two units, giving four units in and six bytes out. The expected literal
    // is split before the b because b is a hex digit and would otherwise extend the \x80 escape.
    QTest::newRow("surrogate pair") << std::u16string(u"a\U0001F600b")
                                    << QByteArray("a\xf0\x9f\x98\x80"
                                                  "b");
    QTest::newRow("unpaired high surrogate") << std::u16string{u'a', char16_t(0xD800), u'b'} << QByteArray();
    QTest::newRow("unpaired low surrogate") << std::u16string{char16_t(0xDC00), u'b'} << QByteArray();
    QTest::newRow("high surrogate at the end") << std::u16string{u'a', char16_t(0xDBFF)} << QByteArray();
}

void TestHostProgram::textConvertsToUtf8() {
    QFETCH(std::u16string, text);
    QFETCH(QByteArray, utf8);
    RecordingWin32 win32;

    const std::string converted = toUtf8(win32, text.c_str());

    QCOMPARE(QByteArray::fromStdString(converted), utf8);
    // The length is asked for first (counting the terminator); the text is converted only when
    // there is something to convert.
    const QStringList conversions = win32.calls("WideCharToMultiByte");
    QVERIFY(!conversions.isEmpty());
    QCOMPARE(conversions.first(), QStringLiteral("WideCharToMultiByte(utf-8, invalid chars fail, -1, 0)"));
    if (!utf8.isEmpty()) {
        QCOMPARE(conversions.size(), 2);
        // The second call passes the length without the terminator, so the bytes written match the
        // string exactly: for "--verbose" that is 9 and 9.
        QCOMPARE(conversions.last(), QStringLiteral("WideCharToMultiByte(utf-8, invalid chars fail, %1, %2)")
                                         .arg(text.size())
                                         .arg(utf8.size()));
    } else {
        // Both the empty text and the rejected surrogate rows end here, after the size query
        // alone.
        QCOMPARE(conversions.size(), 1);
    }
}

void TestHostProgram::argumentsLeaveOutTheProgram_data() {
    QTest::addColumn<std::vector<std::u16string>>("argv");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no arguments") << std::vector<std::u16string>{u"C:\\K\\ks_chat.exe"} << QStringList();
    QTest::newRow("in order") << std::vector<std::u16string>{u"ks_chat.exe", u"two words", u"--flag",
                                                             u"\u00e9t\u00e9"}
                              << QStringList{"two words", "--flag", QString::fromUtf8("\xc3\xa9t\xc3\xa9")};
    // The argument that cannot be converted keeps its slot, so "last" is still third and later
    // arguments do not shift.
    QTest::newRow("an unpaired surrogate becomes empty in its place")
        << std::vector<std::u16string>{u"ks_chat.exe", u"first", std::u16string{u'x', char16_t(0xD800)},
                                       u"last"}
        << QStringList{"first", "", "last"};
    QTest::newRow("empty argument") << std::vector<std::u16string>{u"ks_chat.exe", u"", u"x"}
                                    << QStringList{"", "x"};
}

void TestHostProgram::argumentsLeaveOutTheProgram() {
    QFETCH(std::vector<std::u16string>, argv);
    QFETCH(QStringList, expected);
    RecordingWin32 win32;
    win32.argv = argv;

    QCOMPARE(toList(commandLineArguments(win32)), expected);
    QCOMPARE(win32.calls("GetCommandLineW").size(), 1);
    // Comparing the whole list also proves that the split happens exactly once.
    QCOMPARE(win32.calls("CommandLineToArgvW"), QStringList{"CommandLineToArgvW(the command line)"});
    // CommandLineToArgvW hands over an array that the caller must release, so the count has to be
    // back at zero.
    QCOMPARE(win32.argvArraysOutstanding, 0);
}

void TestHostProgram::aFailedSplitGivesNoArguments() {
    RecordingWin32 win32;
    win32.splitFails = true;

    QVERIFY(commandLineArguments(win32).empty());
    // A failed split yields no array, so there is nothing to release.
    QVERIFY(win32.calls("LocalFree").isEmpty());
}

void TestHostProgram::runsTheWindowUntilItIsClosed() {
    RecordingWin32 win32;
    win32.argv = {u"C:\\Kestrova\\ks_chat.exe", u"--open", u"project 1"};
    FakeUiEngine engine(win32);
    // 144 is one and a half times the standard 96 dpi. The monitor is looked up at 10, 10, and the
    // window is then created at 15, 15.
    engine.dpi = 144;
    // Both flags start at the opposite of what is expected, so the test fails if the first action
    // never runs.
    bool visibleBeforeFrame = true;
    bool visibleAfterFrame = false;
    // While the loop runs: the engine draws its first frame, then the user closes the window.
    win32.postAction([&] {
        // The handle is looked up inside the action because w1 does not exist until runHostProgram
        // creates it.
        visibleBeforeFrame = win32.window(win32.handleNamed("w1")).visible;
        engine.produceFrame();
        visibleAfterFrame = win32.window(win32.handleNamed("w1")).visible;
    });
    win32.postAction([&] { win32.post(win32.handleNamed("w1"), win32::kWmClose); });

    QCOMPARE(runHostProgram(win32, engine), 0);

    QVERIFY(!visibleBeforeFrame);
    QVERIFY(visibleAfterFrame);
    QVERIFY2(!win32.loopStarved, "the loop went on after the window closed");
    const QStringList milestones{
        "AttachConsole(parent)",
        "CoInitializeEx(null, apartment)",
        "GetCommandLineW",
        "RegisterClassW(KESTROVA_HOST_WINDOW, style 3, icon 101, cursor 32512, instance program)",
        "MonitorFromPoint(10, 10, nearest)",
        "CreateWindowExW(KESTROVA_HOST_WINDOW, Kestrova, 0xcf0000, 15, 15, 1920, 1080)",
        "ShowWindow(w1, 1)",
        "DefWindowProcW(w1, WM_CLOSE)",
        "DestroyWindow(w1)",
        "PostQuitMessage(0)",
        "CoUninitialize",
        "UnregisterClassW(KESTROVA_HOST_WINDOW, null)",
    };
    // Each search starts at the previous hit, so other calls may lie between milestones but the
    // order must hold. A miss gives -1 and ends the test before that value is used as a start.
    qsizetype at = 0;
    for (const QString& milestone : milestones) {
        at = win32.log.indexOf(milestone, at);
        QVERIFY2(at >= 0, qPrintable(milestone + " missing or out of order in:\n" + win32.log.join('\n')));
    }
    // Together with the two visibility flags, this pins the single show to the first frame.
    QCOMPARE(win32.calls("ShowWindow").size(), 1);
    QVERIFY(!engine.controllerAlive());
    QCOMPARE(Win32Window::liveWindowCount(), 0);
    QVERIFY(!Win32Window::classRegistered());

    // The engine runs the application from the data folder beside the program, with the
    // arguments after the program's path.
    QVERIFY(engine.project);
    // The extra parentheses keep the comma in the braced list from splitting the macro's
    // arguments.
    QCOMPARE(toList(engine.project->arguments), (QStringList{"--open", "project 1"}));
    QCOMPARE(engine.project->assetsPath, u"data\\assets");
    QCOMPARE(engine.project->icuDataPath, u"data\\icudtl.dat");
    QCOMPARE(engine.project->appLibraryPath, u"data\\app.so");
}

// Covers a start that fails after the window has been created: the result is 1, and the window and
// its class must still be cleaned up.
void TestHostProgram::aWindowThatCannotStartEndsWithOne() {
    RecordingWin32 win32;
    FakeUiEngine engine(win32);
    engine.start = FakeUiEngine::Start::NoView;

    QCOMPARE(runHostProgram(win32, engine), 1);

    QVERIFY(win32.calls("ShowWindow").isEmpty());
    QVERIFY(win32.calls("CoUninitialize").isEmpty());
    QCOMPARE(win32.calls("DestroyWindow"), QStringList{"DestroyWindow(w1)"});
    // Entering the message loop here would find nothing queued and set this flag.
    QVERIFY(!win32.loopStarved);
    QVERIFY(!engine.controllerAlive());
    QCOMPARE(Win32Window::liveWindowCount(), 0);
    QVERIFY(!Win32Window::classRegistered());
}

// The rows stop the console setup at successive points: after attaching, after the debugger check,
// after a failed allocation, or at the end.
void TestHostProgram::consoleIsPreparedOnlyWhereItIsUsed_data() {
    QTest::addColumn<bool>("attaches");
    QTest::addColumn<bool>("debugger");
    QTest::addColumn<bool>("allocates");
    QTest::addColumn<bool>("reopensOutput");
    QTest::addColumn<bool>("reopensError");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("started from a console")
        << true << false << true << true << true << QStringList{"AttachConsole(parent)"};
    QTest::newRow("no console, no debugger") << false << false << true << true << true
                                             << QStringList{"AttachConsole(parent)", "IsDebuggerPresent"};
    QTest::newRow("under a debugger")
        << false << true << true << true << true << QStringList{"AttachConsole(parent)",
                                                                "IsDebuggerPresent",
                                                                "AllocConsole",
                                                                "freopen_s(stdout, CONOUT$, w)",
                                                                "freopen_s(stderr, CONOUT$, w)",
                                                                "sync_with_stdio",
                                                                "resyncOutputStreams"};
    QTest::newRow("no console to allocate")
        << false << true << false << true << true
        << QStringList{"AttachConsole(parent)", "IsDebuggerPresent", "AllocConsole"};
    // When reopening fails, stdout's descriptor, 1, is duplicated onto 1 and then onto 2, so both
    // streams share it. The two sync steps still follow.
    QTest::newRow("streams not reopened") << false << true << true << false << false
                                          << QStringList{"AttachConsole(parent)",
                                                         "IsDebuggerPresent",
                                                         "AllocConsole",
                                                         "freopen_s(stdout, CONOUT$, w)",
                                                         "_fileno(stdout)",
                                                         "_dup2(1, 1)",
                                                         "freopen_s(stderr, CONOUT$, w)",
                                                         "_fileno(stdout)",
                                                         "_dup2(1, 2)",
                                                         "sync_with_stdio",
                                                         "resyncOutputStreams"};
}

void TestHostProgram::consoleIsPreparedOnlyWhereItIsUsed() {
    QFETCH(bool, attaches);
    QFETCH(bool, debugger);
    QFETCH(bool, allocates);
    QFETCH(bool, reopensOutput);
    QFETCH(bool, reopensError);
    QFETCH(QStringList, expected);
    RecordingWin32 win32;
    win32.attachConsoleSucceeds = attaches;
    win32.debuggerPresent = debugger;
    win32.allocConsoleSucceeds = allocates;
    win32.reopenOutputSucceeds = reopensOutput;
    win32.reopenErrorSucceeds = reopensError;
    FakeUiEngine engine(win32);
    // This start makes the run end with 1, so no close message has to be queued to finish it.
    engine.start = FakeUiEngine::Start::NoController;

    QCOMPARE(runHostProgram(win32, engine), 1);

    // The console steps all come before COM is set up.
    const QStringList console = win32.log.mid(0, win32.log.indexOf("CoInitializeEx(null, apartment)"));
    // The engine keeps its own log, so its line is appended here and its order relative to the
    // Win32 calls is not checked. If CoInitializeEx were never logged, mid would get -1 and return
    // the entire log.
    QCOMPARE(console + engine.calls("resyncOutputStreams"), expected);
}

// Runs without a GUI application, since the windows are simulated. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHostProgram)
#include "tst_host_program.moc"
