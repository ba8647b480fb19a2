/*
 * Exercises a settings store that loads its saved values while being constructed, pushes the
 * sandbox mode and the desktop capabilities to a bridge, and saves its changes through
 * Preferences. A test that needs stored values writes them before it constructs SettingsCubit,
 * then compares three views: the state, the stored text and the calls recorded by FakeBridge. The
 * bridge is passed by reference and so is declared ahead of the cubit. A second cubit built over
 * the same Preferences plays the part of the next application start.
 */
#include "settings_state/settings_cubit.h"
#include "shared/debug_log.h"
#include "shared/desktop_bridge_settings.h"
#include "shared/errors.h"
#include "shared/preferences.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Records what the settings store pushes; a push can be made to fail.
class FakeBridge : public DesktopBridgeSettings {
public:
    // Pushes in the order they arrive. Tests compare the whole list, so an extra, missing or
    // reordered push fails them.
    QStringList calls;
    bool failCapabilities = false;

    QCoro::Task<void> setDesktopCapabilities(bool read, bool write, bool exec) override {
        // Flags become digits in the order read, write, exec: (true, false, true) gives "caps
        // 101". Recording comes before the throw, so a failed push still shows in the list.
        calls << QStringLiteral("caps %1%2%3").arg(int(read)).arg(int(write)).arg(int(exec));
        if (failCapabilities)
            throw PlainException(QStringLiteral("respawn failed"));
        // Makes this function a coroutine. The exception above is therefore kept in the task and
        // surfaces when the task is awaited.
        co_return;
    }
    QCoro::Task<void> setSandboxMode(QString mode) override {
        calls << QStringLiteral("mode ") + mode;
        co_return;
    }
};

// Keeps the list order, so comparing ids checks where the built-ins are placed as well as that
// they exist.
QStringList idsOf(const SettingsState& s) {
    QStringList out;
    for (const McpServerEntry& e : s.mcpServers)
        out << e.id;
    return out;
}

// The list when nothing usable is stored. Later tests rely on the positions: the desktop entry is
// index 3, and the first added server lands at index 4.
const QStringList kDefaults = {"__builtin_file_tools__", "__ide_intellij__", "__ide_vscode__",
                               "__desktop_files__"};

} // namespace

// QtTest runs each private slot as a test, and one with a matching _data slot runs once per table
// row. Q_OBJECT in a .cpp file needs the .moc include at the end.
class TstSettingsCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void load_data();
    void load();
    void mutatorsStoreTheirResult_data();
    void mutatorsStoreTheirResult();
    void toolServerMutators();
    void sandboxModeAndCapabilitiesReachTheBridge();
    void aWrongTypedScalarNeverCostsTheStoredServers();
};

void TstSettingsCubit::load_data() {
    QTest::addColumn<QString>("servers"); // stored text under "mcpServers"; "-" for absent
    QTest::addColumn<QString>("gitInit"); // "false", a text to store instead of a boolean, or "-"
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("gitInitEnabled");
    // The second push made during construction; the first is "mode local" in every row.
    QTest::addColumn<QString>("capsPush");
    // True when loading must write the list back. False demands that the stored text stays exactly
    // as seeded.
    QTest::addColumn<bool>("rewritten");
    // Text the log must contain; empty means that no message with the cubit's tag may appear.
    QTest::addColumn<QString>("logged");

    QTest::newRow("first start") << "-"
                                 << "-" << kDefaults << true << "caps 100" << false << "";
    // The stored entry ends up at index 1, after the file tools and before the other three
    // built-ins. Filling in built-ins happens in memory only, so the stored text still holds just
    // "c".
    QTest::newRow("custom only: built-ins around it, not rewritten")
        << R"([{"id":"c","name":"Docs","url":"http://docs"}])"
        << "false"
        << QStringList{"__builtin_file_tools__", "c", "__ide_intellij__", "__ide_vscode__",
                       "__desktop_files__"}
        << false << "caps 100" << false << "";
    // The entry flagged isBuiltIn takes the place of "__builtin_file_tools__" although its id is
    // "fs", so the result has four entries and not five. Only the name changes, and that change is
    // saved during loading.
    QTest::newRow("old built-in name is renamed and stored once")
        << R"([{"id":"fs","name":"Files","url":"u","enabled":false,"isBuiltIn":true}])"
        << "-" << QStringList{"fs", "__ide_intellij__", "__ide_vscode__", "__desktop_files__"} << true
        << "caps 100" << true << "";
    // With no capability list the enabled flag decides: disabled gives 000, while the enabled
    // default gives 100. A stored desktop entry also keeps its place ahead of the IDE entries that
    // are filled in.
    QTest::newRow("desktop entry disabled without a capability list")
        << R"([{"id":"__desktop_files__","name":"Desktop File Access","serverType":"desktop","enabled":false}])"
        << "-"
        << QStringList{"__builtin_file_tools__", "__desktop_files__", "__ide_intellij__", "__ide_vscode__"}
        << true << "caps 000" << false << "";
    // The stored order does not matter, as the push has fixed positions: read 0, write 1, exec 1.
    // The entry has no "enabled" key and still counts as enabled.
    QTest::newRow("desktop capabilities pushed as stored")
        << R"([{"id":"__desktop_files__","name":"D","serverType":"desktop","enabledCapabilities":["exec","write"]}])"
        << "-"
        << QStringList{"__builtin_file_tools__", "__desktop_files__", "__ide_intellij__", "__ide_vscode__"}
        << true << "caps 011" << false << "";
    // A list that cannot be parsed must not stop the other settings from loading: gitInitEnabled
    // still reads false. The unreadable text is left in storage.
    QTest::newRow("text that is not JSON: built-ins, scalars still read")
        << "{oops"
        << "false" << kDefaults << false << "caps 100" << false
        << "[SettingsCubit] could not load persisted settings (";
    // One bad element rejects the whole list, so the valid entry "a" is not kept either.
    QTest::newRow("an element that is not an object")
        << R"([{"name":"a"}, 3])"
        << "-" << kDefaults << true << "caps 100" << false
        << "[SettingsCubit] could not load persisted settings (";
    // The string "true" is not converted to a boolean; the wrong type rejects the list just as a
    // non-object does.
    QTest::newRow("an entry with a wrong-typed field")
        << R"([{"name":"a","enabled":"true"}])"
        << "-" << kDefaults << true << "caps 100" << false
        << "[SettingsCubit] could not load persisted settings (";
    // The text "yes" under a boolean key gives the default, true, and the log names the key. The
    // custom server survives.
    QTest::newRow("wrong-typed scalar reads as its default, the list still loads")
        << R"([{"id":"c","name":"Docs"}])"
        << "yes"
        << QStringList{"__builtin_file_tools__", "c", "__ide_intellij__", "__ide_vscode__",
                       "__desktop_files__"}
        << true << "caps 100" << false << "\"gitInitEnabled\" is not a boolean";
}

void TstSettingsCubit::load() {
    QFETCH(QString, servers);
    QFETCH(QString, gitInit);
    QFETCH(QStringList, ids);
    QFETCH(bool, gitInitEnabled);
    QFETCH(QString, capsPush);
    QFETCH(bool, rewritten);
    QFETCH(QString, logged);

    TestEnv env;
    // Capture starts before the cubit is built, because load messages are logged during
    // construction.
    DebugLog::startCapture();
    Preferences& prefs = Preferences::instance();
    if (servers != QLatin1String("-"))
        prefs.setString(QStringLiteral("mcpServers"), servers);
    // A third kind of value, any other text, is stored as a string under the boolean key to
    // produce a wrong type.
    if (gitInit == QLatin1String("false"))
        prefs.setBool(QStringLiteral("gitInitEnabled"), false);
    else if (gitInit != QLatin1String("-"))
        prefs.setString(QStringLiteral("gitInitEnabled"), gitInit);
    FakeBridge bridge;
    // Loading and both pushes must be finished when the constructor returns, since nothing is
    // awaited before the checks.
    SettingsCubit settings(bridge, nullptr);

    QCOMPARE(idsOf(settings.state()), ids);
    QCOMPARE(settings.state().gitInitEnabled, gitInitEnabled);
    // No row stores this value or the sandbox mode, so both must read as their defaults.
    QCOMPARE(settings.state().showContextIndicator, true);
    QCOMPARE(settings.state().sandboxMode, QStringLiteral("local"));
    QCOMPARE(bridge.calls, (QStringList{"mode local", capsPush}));
    for (const McpServerEntry& e : settings.state().mcpServers) {
        if (e.isBuiltIn)
            QCOMPARE(e.name, QStringLiteral("File System"));
    }
    // The fallback is the same "-" that marks an absent list in the table. On a first start the
    // comparison below thus proves that the defaults were not saved.
    const QString after = prefs.getString(QStringLiteral("mcpServers"), QStringLiteral("-"));
    if (rewritten)
        QVERIFY(after.contains(QStringLiteral("\"name\":\"File System\"")));
    else
        QCOMPARE(after, servers);
    const QString log = DebugLog::captured().join('\n');
    if (logged.isEmpty())
        QVERIFY2(!log.contains(QStringLiteral("[SettingsCubit]")), qPrintable(log));
    else
        QVERIFY2(log.contains(logged), qPrintable(log));
    DebugLog::stopCapture();
}

void TstSettingsCubit::mutatorsStoreTheirResult_data() {
    QTest::addColumn<QString>("key");
    // The setting's default, because the test stores nothing before it builds the cubit.
    QTest::addColumn<bool>("before");
    QTest::newRow("context indicator") << "showContextIndicator" << true;
    QTest::newRow("project tabs") << "showProjectTabsForDefault" << false;
    QTest::newRow("git init") << "gitInitEnabled" << true;
    QTest::newRow("floating input") << "floatingInputMode" << false;
    QTest::newRow("ui canvas") << "uiCanvasEnabled" << true;
}

void TstSettingsCubit::mutatorsStoreTheirResult() {
    QFETCH(QString, key);
    QFETCH(bool, before);
    TestEnv env;
    env.standin();
    FakeBridge bridge;
    SettingsCubit settings(bridge, nullptr);
    QSignalSpy canvasToggles(&settings, &SettingsCubit::uiCanvasToggled);
    // Lets one test body serve every row. at() throws for an unknown key, so a new row needs an
    // entry here and in the values map below.
    const std::map<QString, std::function<QCoro::Task<void>()>> toggles = {
        {"showContextIndicator", [&] { return settings.toggleContextIndicator(); }},
        {"showProjectTabsForDefault", [&] { return settings.toggleProjectTabsForDefault(); }},
        {"gitInitEnabled", [&] { return settings.toggleGitInit(); }},
        {"floatingInputMode", [&] { return settings.toggleFloatingInputMode(); }},
        {"uiCanvasEnabled", [&] { return settings.toggleUiCanvas(); }},
    };
    // Attached after construction, so it counts only what the toggle emits: exactly one change.
    QSignalSpy emitted(&settings, &CubitBase::stateChanged);
    await(toggles.at(key)());
    QCOMPARE(emitted.count(), 1);
    QCOMPARE(Preferences::instance().readBool(key).value, !before);
    // The second toggle proves that the value is flipped and not just set: a default of true is
    // stored as false, then as true again.
    await(toggles.at(key)());
    QCOMPARE(Preferences::instance().readBool(key).value, before);
    // A fresh holder reads back what was stored, and the bridge was never told about these.
    Preferences::instance().setBool(key, !before);
    // The stored value is the opposite of the default, so a cubit that ignored storage would fail
    // here.
    SettingsCubit again(bridge, nullptr);
    const SettingsState& s = again.state();
    const std::map<QString, bool> values = {{"showContextIndicator", s.showContextIndicator},
                                            {"showProjectTabsForDefault", s.showProjectTabsForDefault},
                                            {"gitInitEnabled", s.gitInitEnabled},
                                            {"floatingInputMode", s.floatingInputMode},
                                            {"uiCanvasEnabled", s.uiCanvasEnabled}};
    QCOMPARE(values.at(key), !before);
    QCOMPARE(bridge.calls, (QStringList{"mode local", "caps 100", "mode local", "caps 100"}));
    if (key == QLatin1String("uiCanvasEnabled")) {
        // The backend keeps a copy of this one: the user's session is asked to send each.
        QCOMPARE(canvasToggles.count(), 2);
        // Each spy entry holds the arguments of one emission. The signal carries the new value:
        // false after the first toggle, true after the second.
        QCOMPARE(canvasToggles[0][0].toBool(), !before);
        QCOMPARE(canvasToggles[1][0].toBool(), before);
    } else {
        QCOMPARE(canvasToggles.count(), 0);
    }
}

void TstSettingsCubit::toolServerMutators() {
    TestEnv env;
    FakeBridge bridge;
    SettingsCubit settings(bridge, nullptr);
    // Parses the stored text afresh on each call, so checks see what was saved and not the state
    // in memory.
    const auto stored = [] {
        return json::parse(Preferences::instance().getString(QStringLiteral("mcpServers")).toUtf8());
    };

    await(settings.addServer(QStringLiteral("  Docs "), QStringLiteral(" http://docs/sse ")));
    // A copy, because its id is still needed after later calls have changed the list.
    const McpServerEntry added = settings.state().mcpServers.last();
    QCOMPARE(added.name, QStringLiteral("Docs"));
    QCOMPARE(added.url, QStringLiteral("http://docs/sse"));
    // The form of a random UUID, version 4: lower-case, without braces, a 4 leading the third
    // group and 8, 9, a or b leading the fourth.
    QVERIFY(QRegularExpression(
                QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(added.id)
                .hasMatch());
    // Adding saves the whole list, so the four built-ins are now in storage too.
    QCOMPARE(stored().size(), size_t(5));

    // Protected entries and unknown ids stay; the list is written all the same.
    for (const QString& id : {QStringLiteral("__ide_vscode__"), QStringLiteral("__desktop_files__"),
                              QStringLiteral("__builtin_file_tools__"), QStringLiteral("nobody")})
        await(settings.removeServer(id));
    QCOMPARE(settings.state().mcpServers.size(), 5);

    // A new server starts enabled, so one toggle stores false.
    await(settings.toggleServer(added.id));
    await(settings.updateServerUrl(added.id, QStringLiteral("  http://other/sse\t")));
    Json voice = Json::object();
    voice["voice"] = "alloy";
    await(settings.updateServerVoice(added.id, voice));
    QCOMPARE(stored()[4]["enabled"], Json(false));
    QCOMPARE(stored()[4]["url"], Json("http://other/sse"));
    QCOMPARE(stored()[4]["voice"]["voice"], Json("alloy"));
    // An empty object clears the voice: the optional becomes empty and the key disappears from the
    // stored entry.
    await(settings.updateServerVoice(added.id, Json::object()));
    QVERIFY(!settings.state().mcpServers.last().voice);
    QVERIFY(!stored()[4].contains("voice"));

    // Routing results land on every entry of that name and are never stored.
    await(settings.addServer(QStringLiteral("Docs"), QStringLiteral("http://mirror/sse")));
    const QString before = Preferences::instance().getString(QStringLiteral("mcpServers"));
    settings.updateRoutingStatus(QStringLiteral("Docs"), McpServerRoutingStatus::routed,
                                 QStringList{"chat-agent"}, 4);
    // Without a tool count the status is replaced but the 4 from the previous call stays.
    settings.updateRoutingStatus(QStringLiteral("Docs"), McpServerRoutingStatus::failed);
    for (int i : {4, 5}) {
        const McpServerEntry& e = settings.state().mcpServers[i];
        QCOMPARE(e.routingStatus, McpServerRoutingStatus::failed);
        QCOMPARE(e.discoveredToolCount, std::optional<int>(4));
    }
    QCOMPARE(Preferences::instance().getString(QStringLiteral("mcpServers")), before);

    // Removal goes by id, so the second "Docs" remains: six entries become five.
    await(settings.removeServer(added.id));
    QCOMPARE(settings.state().mcpServers.size(), 5);
    // Only the two pushes from construction: none of the list edits above reaches the bridge, not
    // even the refused removal of the desktop entry.
    QCOMPARE(bridge.calls, (QStringList{"mode local", "caps 100"}));
}

void TstSettingsCubit::sandboxModeAndCapabilitiesReachTheBridge() {
    TestEnv env;
    FakeBridge bridge;
    SettingsCubit settings(bridge, nullptr);
    // Drops the two pushes from construction, so the lists below show only what the mutators send.
    bridge.calls.clear();
    QSignalSpy emitted(&settings, &CubitBase::stateChanged);

    // Only the exact text "local" is local.
    await(settings.setSandboxMode(QStringLiteral("LOCAL")));
    QCOMPARE(settings.state().sandboxMode, QStringLiteral("cloud"));
    QCOMPARE(Preferences::instance().getString(QStringLiteral("sandboxMode")), QStringLiteral("cloud"));
    // Setting the mode already in force changes nothing: there is neither a second emission nor a
    // second push.
    await(settings.setSandboxMode(QStringLiteral("cloud")));
    QCOMPARE(emitted.count(), 1);
    QCOMPARE(bridge.calls, QStringList{"mode cloud"});

    await(settings.setDesktopCapabilities(false, false, false));
    const McpServerEntry desk = settings.state().mcpServers[3];
    QCOMPARE(desk.id, QStringLiteral("__desktop_files__"));
    QVERIFY(!desk.enabled);
    // An empty list differs from an absent one. Absent on an enabled entry means read access, as
    // load() shows with "caps 100"; empty records that nothing is granted.
    QCOMPARE(desk.enabledCapabilities, std::optional<QList<DesktopCapability>>(QList<DesktopCapability>{}));
    QVERIFY(Preferences::instance()
                .getString(QStringLiteral("mcpServers"))
                .contains(QStringLiteral("\"enabledCapabilities\":[]")));

    // A failed bridge restart reaches the caller after the list was stored.
    bridge.failCapabilities = true;
    QVERIFY_THROWS_EXCEPTION(PlainException, await(settings.setDesktopCapabilities(true, false, true)));
    // The three false flags had disabled the entry; granting capabilities enables it again.
    QVERIFY(settings.state().mcpServers[3].enabled);
    QVERIFY(Preferences::instance()
                .getString(QStringLiteral("mcpServers"))
                .contains(QStringLiteral("[\"read\",\"exec\"]")));
    QCOMPARE(bridge.calls, (QStringList{"mode cloud", "caps 000", "caps 101"}));

    // The next start pushes what was stored.
    bridge.calls.clear();
    bridge.failCapabilities = false;
    // The push that failed is made up for here, as 101 comes from the stored list.
    SettingsCubit again(bridge, nullptr);
    QCOMPARE(bridge.calls, (QStringList{"mode cloud", "caps 101"}));
}

void TstSettingsCubit::aWrongTypedScalarNeverCostsTheStoredServers() {
    TestEnv env;
    Preferences& prefs = Preferences::instance();
    prefs.setString(QStringLiteral("mcpServers"),
                    QString::fromUtf8(R"([{"id":"c","name":"Docs","url":"http://docs"}])"));
    prefs.setString(QStringLiteral("floatingInputMode"), QStringLiteral("on"));
    prefs.setBool(QStringLiteral("sandboxMode"), true);
    FakeBridge bridge;
    SettingsCubit settings(bridge, nullptr);
    QCOMPARE(settings.state().floatingInputMode, false);
    QCOMPARE(settings.state().sandboxMode, QStringLiteral("local"));
    // Mutators run after a partly unreadable load. The capability change saves the whole list, so
    // had loading dropped "c", this write would erase it from storage.
    await(settings.toggleGitInit());
    await(settings.setDesktopCapabilities(true, true, false));
    QVERIFY(prefs.getString(QStringLiteral("mcpServers")).contains(QStringLiteral("\"id\":\"c\"")));
}

KS_TEST_GUILESS_MAIN(TstSettingsCubit)
} // namespace KS_TEST_UNIT

#include "tst_settings_cubit.moc"
