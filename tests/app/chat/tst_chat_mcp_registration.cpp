#include "routes/chat_stream_routes.h"
#include "services/mcp_server_service.h"
#include "shared/debug_log.h"
#include "shared/json.h"
#include "support/chat_fixture.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// File System and Desktop File Access carry no address of their own; with the bridge up they are
// expected to be sent with this one.
const QString kBridge = QStringLiteral("http://127.0.0.1:7777/sse");
const QString kMcp = QStringLiteral("/api/v1/chat/session/{id}/tools/mcp");

using Caps = QList<DesktopCapability>;

// Two entries that go through the bridge, two with their own address, one enabled without an
// address and one disabled. The order matters: tests compare the sent list in order and take index
// 1 for the desktop entry.
QList<McpServerEntry> standardEntries() {
    return {
        ChatFixture::entry("File System", McpServerType::builtIn),
        ChatFixture::entry("Desktop File Access", McpServerType::desktop, {}, true,
                           Caps{DesktopCapability::read, DesktopCapability::write}),
        ChatFixture::entry("IntelliJ", McpServerType::ide, "http://127.0.0.1:6000/sse"),
        ChatFixture::entry("Docs", McpServerType::custom, "http://docs.example/sse"),
        ChatFixture::entry("NoUrl", McpServerType::custom),
        ChatFixture::entry("Off", McpServerType::custom, "http://off.example/sse", false),
    };
}

// Bridge reachable at kBridge with read and write switched on.
void bridgeUp() {
    // The service is a shared instance and not part of the fixture, so a test that needs the
    // bridge up sets that state itself.
    McpServerService& bridge = McpServerService::instance();
    bridge.setBridgeForTests(true, false, kBridge);
    await(bridge.setDesktopCapabilities(true, true, false));
}

// Counts by route pattern, so requests for different session ids of the same fixture add up.
int posts(ChatFixture& f) {
    return int(f.standin.requestsTo("POST", kMcp).size());
}
int deletes(ChatFixture& f) {
    return int(f.standin.requestsTo("DELETE", kMcp).size());
}
// Reads only the latest registration, in the order it was sent. At least one POST must have been
// made, since back() on an empty list is undefined.
QStringList sentNames(ChatFixture& f) {
    QStringList names;
    const Json body = json::parseObject(f.standin.requestsTo("POST", kMcp).back().body);
    for (const Json& item : body["mcpServers"])
        names << json::toQString(item["name"].get<std::string>());
    return names;
}
// Returns the first entry with that name. A missing name ends the program through qFatal, which is
// why no return value is needed after the loop.
const McpServerEntry& entryNamed(ChatFixture& f, const QString& name) {
    for (const McpServerEntry& e : f.settings->state().mcpServers)
        if (e.name == name)
            return e;
    qFatal("no entry");
}
// Copies the list, changes the matching entry and hands the whole list back, so the chat sees one
// settings change. An unknown name hands back the list as it was.
void setEnabled(ChatFixture& f, const QString& name, bool on) {
    QList<McpServerEntry> entries = f.settings->state().mcpServers;
    for (McpServerEntry& e : entries) {
        if (e.name == name) {
            // Only the fields set in Changes are altered; copyWith carries the rest of the entry
            // over.
            McpServerEntry::Changes c;
            c.enabled = on;
            e = e.copyWith(c);
        }
    }
    f.setServers(entries);
}

} // namespace

// Each slot builds its own fixture, so request counts start from zero in every test.
class TstChatMcpRegistration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstSendCreatesAndRegistersTheSession();
    void triggersRegisterAgainAndRevokingAccessReregisters();
    void bridgeDownSendsOnlyServersWithTheirOwnAddress();
    void failedRegistrationMarksEntriesAndIsRetried();
    void lowConfidenceAndSpecialists();
};

void TstChatMcpRegistration::firstSendCreatesAndRegistersTheSession() {
    ChatFixture f;
    bridgeUp();
    f.setServers(standardEntries());
    // Enabled entries alone cause no request; there is no session yet to register them for.
    QCOMPARE(posts(f), 0);

    await(f.chat->sendMessageToCloud(QStringLiteral("hi")));
    // The first send creates the session, registers the servers and opens the stream. All of this
    // is logged by the time await returns, so the counts are compared directly and not polled.
    QCOMPARE(f.standin.requestsTo("POST", "/api/v1/chat/session/new").size(), 1);
    const QString session = *f.repo()->sessionId;
    QCOMPARE(posts(f), 1);
    const Json body = json::parseObject(f.standin.requestsTo("POST", kMcp).front().body);
    // Four of the six entries are sent: NoUrl has no address and Off is disabled. The comparison
    // is on the dumped text, so the order of entries and keys counts too, and mcpType must be
    // present only for the desktop and ide entries.
    QCOMPARE(json::dump(body["mcpServers"]),
             QByteArray("[{\"name\":\"File System\",\"url\":\"http://127.0.0.1:7777/sse\"},"
                        "{\"name\":\"Desktop File "
                        "Access\",\"url\":\"http://127.0.0.1:7777/"
                        "sse\",\"mcpType\":\"desktop\",\"mcpCapabilities\":\"read,write\"},"
                        "{\"name\":\"IntelliJ\",\"url\":\"http://127.0.0.1:6000/sse\",\"mcpType\":\"ide\"},"
                        "{\"name\":\"Docs\",\"url\":\"http://docs.example/sse\"}]"));
    QCOMPARE(body["baseAgentName"], Json("chat-agent"));
    QCOMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));
    // The status is kept per entry: Docs was sent and is routed to the base agent, while NoUrl was
    // left out of the request and stays unregistered.
    QCOMPARE(entryNamed(f, "Docs").routingStatus, McpServerRoutingStatus::routed);
    QCOMPARE(entryNamed(f, "Docs").assignedAgents, std::optional<QStringList>(QStringList{"chat-agent"}));
    QCOMPARE(entryNamed(f, "NoUrl").routingStatus, McpServerRoutingStatus::unregistered);

    // The stream went to the created session and told the agent what it may use.
    const Json stream = json::parseObject(f.standin.requestsTo("POST", "/api/v1/chat/stream").front().body);
    QCOMPARE(json::toQString(stream["sessionId"].get<std::string>()), session);
    // connectedTools follows the enabled entries and not the registration, so NoUrl is named
    // although it was not sent, and Off is missing. The desktop flags travel as the strings "true"
    // and "false", not as JSON booleans.
    const Json ctx = stream["clientContext"];
    QCOMPARE(
        ctx["connectedTools"],
        Json("File System (read/write/search/move files and directories), Desktop File Access (read/write), "
             "IntelliJ (IDE), Docs, NoUrl"));
    QCOMPARE(ctx["desktopRead"], Json("true"));
    QCOMPARE(ctx["desktopExec"], Json("false"));
    QCOMPARE(ctx["desktopAccess"], Json("true"));

    // The completed reply finds the session registered: no second request.
    QTRY_VERIFY(f.repo()->messages.keys().front().startsWith("message-"));
    QCOMPARE(posts(f), 1);
}

void TstChatMcpRegistration::triggersRegisterAgainAndRevokingAccessReregisters() {
    ChatFixture f;
    bridgeUp();
    f.setServers(standardEntries());
    await(f.chat->sendMessageToCloud(QStringLiteral("hi")));
    const QString session = *f.repo()->sessionId;
    QCOMPARE(posts(f), 1);

    // One more entry enabled: registered again with it.
    setEnabled(f, "Off", true);
    // A settings change is handled asynchronously, hence the polling. Waiting for the registered
    // id as well makes sure this registration has landed before the next change; a change during a
    // running one is a separate case further down.
    QTRY_COMPARE(posts(f), 2);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));
    QVERIFY(sentNames(f).contains("Off"));
    // Adding a server needs no DELETE; the second POST simply carries the longer list.
    QCOMPARE(deletes(f), 0);

    // An entry disabled: the old registration is dropped and the rest registered again.
    setEnabled(f, "Docs", false);
    QTRY_COMPARE(posts(f), 3);
    // Compared without polling right after the third POST is seen, so the DELETE has to reach the
    // backend before the new registration does.
    QCOMPARE(deletes(f), 1);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));
    QVERIFY(!sentNames(f).contains("Docs"));

    // Access taken away while a registration is under way: redone once it lands.
    setEnabled(f, "Docs", true);
    // No event loop runs between the two changes, so the second one meets the registration started
    // by the first. That one lands as POST 4, then one DELETE and POST 5 follow without Docs:
    // posts go from 3 to 5, deletes from 1 to 2.
    setEnabled(f, "Docs", false);
    QTRY_COMPARE(posts(f), 5);
    QCOMPARE(deletes(f), 2);
    QTRY_VERIFY(!sentNames(f).contains("Docs"));
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));

    // A desktop capability withdrawn: the same.
    QList<McpServerEntry> entries = f.settings->state().mcpServers;
    McpServerEntry::Changes readOnly;
    readOnly.enabledCapabilities = Caps{DesktopCapability::read};
    // Index 1 is Desktop File Access, both here and in the sent list below, because File System in
    // front of it is sent as well.
    entries[1] = entries[1].copyWith(readOnly);
    f.setServers(entries);
    QTRY_COMPARE(posts(f), 6);
    QCOMPARE(deletes(f), 3);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));
    const Json body = json::parseObject(f.standin.requestsTo("POST", kMcp).back().body);
    QCOMPARE(body["mcpServers"][1]["mcpCapabilities"], Json("read"));

    // One entry disabled while two more are enabled in the same change: the count grows,
    // yet the withdrawn entry must still be dropped from the backend.
    entries = f.settings->state().mcpServers;
    // Before this change File System, Desktop File Access, IntelliJ and Off are registered, four
    // in all. Afterwards it is the first three plus Docs and Extra, five in all, so comparing
    // counts alone would miss that Off was withdrawn.
    for (McpServerEntry& e : entries) {
        McpServerEntry::Changes c;
        // An unset value leaves the flag of the remaining entries as it is.
        c.enabled = e.name == QLatin1String("Docs")  ? std::optional<bool>(true)
                    : e.name == QLatin1String("Off") ? std::optional<bool>(false)
                                                     : std::nullopt;
        e = e.copyWith(c);
    }
    entries.append(ChatFixture::entry("Extra", McpServerType::custom, "http://extra.example/sse"));
    f.setServers(entries);
    QTRY_COMPARE(posts(f), 7);
    QCOMPARE(deletes(f), 4);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));
    QVERIFY(!sentNames(f).contains("Off"));
    QVERIFY(sentNames(f).contains("Extra"));

    // A routing update alone changes nothing.
    f.settings->updateRoutingStatus("IntelliJ", McpServerRoutingStatus::failed);
    // There is nothing to poll for when no request is expected, so a short fixed wait gives an
    // unwanted one time to show up.
    QTest::qWait(30);
    QCOMPARE(posts(f), 7);

    // The bridge came back: deregistered, then registered again.
    McpServerService::instance().setReverseConnected(true);
    // The entries did not change here; the bridge's connection state alone sets off the DELETE and
    // the new POST.
    QTRY_COMPARE(posts(f), 8);
    QCOMPARE(deletes(f), 5);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));

    // Opening the stored session registers it again.
    await(f.chat->loadChatSession(session, QString(), QString()));
    QTRY_COMPARE(posts(f), 9);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::optional<QString>(session));

    // A new chat drops the old session's registration.
    f.chat->newChat();
    // There is no new session to register for yet, so the DELETE is not followed by a POST and the
    // registered id becomes empty.
    QTRY_COMPARE(deletes(f), 6);
    QTRY_COMPARE(f.chat->registeredMcpSessionId(), std::nullopt);
    QVERIFY(DebugLog::captured().contains("[ChatCubit] MCP deregistered for session " + session));
}

void TstChatMcpRegistration::bridgeDownSendsOnlyServersWithTheirOwnAddress() {
    ChatFixture f;
    // A desktop capability is on but the bridge itself is not brought up, so entries relying on
    // its address have none to send.
    await(McpServerService::instance().setDesktopCapabilities(true));
    f.setServers(standardEntries());
    await(f.chat->sendMessageToCloud(QStringLiteral("hi")));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(sentNames(f), (QStringList{"IntelliJ", "Docs"}));
    QCOMPARE(entryNamed(f, "File System").routingStatus, McpServerRoutingStatus::unregistered);

    // A desktop entry without any switch on in the bridge is not sent either.
    ChatFixture g;
    // Here the second flag is on, unlike in bridgeUp. The address passed along is then not the one
    // advertised, as the last check shows.
    McpServerService::instance().setBridgeForTests(true, true, kBridge);
    await(McpServerService::instance().setDesktopCapabilities(false));
    g.setServers(standardEntries());
    await(g.chat->sendMessageToCloud(QStringLiteral("hi")));
    // File System needs only a reachable bridge and is sent; Desktop File Access also needs a
    // capability switched on and is dropped.
    QCOMPARE(sentNames(g), (QStringList{"File System", "IntelliJ", "Docs"}));
    // Reverse mode advertises the user's reverse address.
    const Json body = json::parseObject(g.standin.requestsTo("POST", kMcp).back().body);
    QCOMPARE(body["mcpServers"][0]["url"], Json("ws-reverse://u1"));
}

void TstChatMcpRegistration::failedRegistrationMarksEntriesAndIsRetried() {
    ChatFixture f;
    bridgeUp();
    f.setServers(standardEntries());
    f.standin.script("POST", kMcp, StandinReply::json(500, "{\"error\":\"boom\"}"), 1);
    await(f.chat->sendMessageToCloud(QStringLiteral("hi")));
    // The pre-created session's registration failed; the completed reply tried again.
    QTRY_COMPARE(posts(f), 2);
    QTRY_COMPARE(entryNamed(f, "Docs").routingStatus, McpServerRoutingStatus::routed);
    QVERIFY(DebugLog::captured().contains("[ChatCubit] MCP register failed: ApiException: Failed to register "
                                          "MCP tools (HTTP 500) (Status: 500)"));

    ChatFixture g;
    bridgeUp();
    g.setServers(standardEntries());
    // Without a count the failure applies to the retry too, so both attempts end in an error and
    // the entries stay failed.
    g.standin.script("POST", kMcp, StandinReply::json(500, "{\"error\":\"boom\"}"));
    await(g.chat->sendMessageToCloud(QStringLiteral("hi")));
    QTRY_COMPARE(posts(g), 2);
    // Failure is marked only on the four entries that were part of the request; NoUrl was not sent
    // and keeps its unregistered status.
    for (const char* name : {"File System", "Desktop File Access", "IntelliJ", "Docs"})
        QTRY_COMPARE(entryNamed(g, name).routingStatus, McpServerRoutingStatus::failed);
    QCOMPARE(entryNamed(g, "NoUrl").routingStatus, McpServerRoutingStatus::unregistered);
    QCOMPARE(g.chat->registeredMcpSessionId(), std::nullopt);
}

void TstChatMcpRegistration::lowConfidenceAndSpecialists() {
    ChatFixture f;
    // Docs has its own address, so this test works without the bridge.
    f.setServers({ChatFixture::entry("Docs", McpServerType::custom, "http://docs.example/sse")});
    // The reply reports two discovered tools, giving a count of 2, and a medium confidence, which
    // is expected to turn into the lowConfidence status together with its reason.
    f.standin.script(
        "POST", kMcp,
        StandinReply::json(200, "{\"servers\":[{\"serverName\":\"Docs\",\"discoveredTools\":[\"a\",\"b\"],"
                                "\"targetAgents\":[\"researcher\"],\"confidence\":\"medium\","
                                "\"lowConfidenceReason\":\"unsure\"}],"
                                "\"availableSpecialists\":[\"researcher\",\"coder\"]}"));
    await(f.chat->sendMessageToCloud(QStringLiteral("hi")));
    const McpServerEntry& docs = entryNamed(f, "Docs");
    QCOMPARE(docs.routingStatus, McpServerRoutingStatus::lowConfidence);
    QCOMPARE(docs.discoveredToolCount, std::optional<int>(2));
    QCOMPARE(docs.lowConfidenceReason, std::optional<QString>("unsure"));
    // The list from the reply is kept as one string joined with a comma and a space, the same form
    // in which it is appended to connectedTools below.
    QCOMPARE(f.repo()->availableSpecialists, std::optional<QString>("researcher, coder"));

    // The next message carries the specialists.
    QTRY_VERIFY(!f.repo()->isSending);
    // The first reply has to be finished before sending again; back() then picks the stream
    // request of this second message.
    await(f.chat->sendMessageToCloud(QStringLiteral("again")));
    const Json stream = json::parseObject(f.standin.requestsTo("POST", "/api/v1/chat/stream").back().body);
    QCOMPARE(stream["clientContext"]["connectedTools"], Json("Docs, researcher, coder"));
}

KS_TEST_MAIN(TstChatMcpRegistration)
} // namespace KS_TEST_UNIT

#include "tst_chat_mcp_registration.moc"
