/*
 * Checks how chat messages, sessions, agents, search results and routing replies are read from
 * JSON, and how messages and sessions are written back. Table-driven slots parse a row's JSON
 * text, call the record's fromJson and compare fields with the row's columns; others build one
 * record and check its output, order or equality. A fixed time zone is set once, and a virtual
 * clock is installed before and removed after every test row, so "now" and local times are
 * predictable. Together the rows draw the line between input that falls back to a default and
 * input that makes the whole read throw FormatException.
 */
#include "models/agent_info.h"
#include "models/chat_session.h"
#include "models/mcp_routing_response.h"
#include "models/message.h"
#include "models/web_search_result.h"
#include "shared/clock.h"
#include "support/test_env.h"

#include <QSet>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}

// The instant at which init() freezes the clock. Rows that expect "now" are built from this
// constant, because QTest runs the _data slots before init().
const qint64 kNowMs = 1'700'000'000'000;

// Keys come out in the object's own iteration order and are not sorted, so a comparison also
// checks the order in which toJson wrote them.
std::vector<std::string> keysOf(const Json& obj) {
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Converts to QStringList so that QCOMPARE can compare with a literal list and print the differing
// entry.
QStringList keyList(const Json& obj) {
    QStringList out;
    for (const auto& k : keysOf(obj))
        out << QString::fromStdString(k);
    return out;
}

// Reads the JSON as the named record and throws away the result.
void readAs(const QString& reader, const Json& j) {
    // The names here must match the "reader" column. An unknown name runs no reader and throws
    // nothing, so its row would fail in wrongTypeFailsWholeRead instead of passing unnoticed.
    if (reader == QLatin1String("Message"))
        (void)Message::fromJson(j);
    if (reader == QLatin1String("ChatSession"))
        (void)ChatSession::fromJson(j);
    if (reader == QLatin1String("AgentInfo"))
        (void)AgentInfo::fromJson(j);
    if (reader == QLatin1String("WebSearchResult"))
        (void)WebSearchResult::fromJson(j);
    if (reader == QLatin1String("McpRoutingResponse"))
        (void)McpRoutingResponse::fromJson(j);
}
} // namespace

class TstChatWireModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this once before the other slots and their _data slots, so the zone is in place
    // before any local QDateTime is built.
    void initTestCase() {
        // Local time must differ from UTC, or local/UTC mix-ups would go unseen.
        qputenv("TZ", "Asia/Kolkata");
        // Confirms that the zone took effect: 5.5 hours * 3600 = 19800 seconds. On failure the
        // remaining slots do not run, as their local-time expectations would mean nothing.
        QCOMPARE(QDateTime(QDate(2024, 3, 1), QTime(10, 0)).offsetFromUtc(), 19800);
    }
    // Runs before each data row, so every row starts with a new clock at the same instant;
    // setInstance takes ownership of it.
    void init() { Clock::setInstance(std::make_unique<VirtualClock>(kNowMs)); }
    // Also runs after a failed row, so the virtual clock installed for one row is not carried past
    // it.
    void cleanup() { Clock::setInstance(nullptr); }

    // Each row has one field that breaks the rules, and the read must throw instead of dropping
    // that field or using its default.
    void wrongTypeFailsWholeRead_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("json");
        QTest::newRow("message content number") << "Message"
                                                << R"({"content": 5})";
        QTest::newRow("message isRead text") << "Message"
                                             << R"({"isRead": "true"})";
        QTest::newRow("message messageType list") << "Message"
                                                  << R"({"messageType": []})";
        QTest::newRow("session title number") << "ChatSession"
                                              << R"({"title": 1})";
        QTest::newRow("session agentName bool") << "ChatSession"
                                                << R"({"agentName": true})";
        QTest::newRow("session projectId number") << "ChatSession"
                                                  << R"({"projectId": 7})";
        // agentName is required: absent and null fail just as a number does. The later agent rows
        // supply a valid name so that the failure can come only from the other field.
        QTest::newRow("agent without name") << "AgentInfo"
                                            << R"({"displayName": "X"})";
        QTest::newRow("agent null name") << "AgentInfo"
                                         << R"({"agentName": null})";
        QTest::newRow("agent numeric name") << "AgentInfo"
                                            << R"({"agentName": 3})";
        QTest::newRow("agent editable text") << "AgentInfo"
                                             << R"({"agentName": "a", "editable": "yes"})";
        QTest::newRow("agent builtin number") << "AgentInfo"
                                              << R"({"agentName": "a", "builtin": 1})";
        QTest::newRow("search summary number") << "WebSearchResult"
                                               << R"({"summary": 1})";
        QTest::newRow("search sources object") << "WebSearchResult"
                                               << R"({"sources": {}})";
        // Errors in nested records must reach the caller. A bad source is not skipped, and the
        // same holds for a source's fields in the next row.
        QTest::newRow("search source not object") << "WebSearchResult"
                                                  << R"({"sources": ["x"]})";
        QTest::newRow("search source url number") << "WebSearchResult"
                                                  << R"({"sources": [{"url": 1}]})";
        // status and sessionId are type-checked here although mcpRouting shows that valid values
        // leave the result equal to a default one.
        QTest::newRow("routing status number") << "McpRoutingResponse"
                                               << R"({"status": 200})";
        QTest::newRow("routing sessionId number") << "McpRoutingResponse"
                                                  << R"({"sessionId": 1})";
        QTest::newRow("routing specialists element") << "McpRoutingResponse"
                                                     << R"({"availableSpecialists": [1]})";
        // The valid first element "a" does not save the list; one wrong element fails the whole
        // response, two levels up.
        QTest::newRow("decision tool element") << "McpRoutingResponse"
                                               << R"({"servers": [{"discoveredTools": ["a", 2]}]})";
        QTest::newRow("decision confidence number") << "McpRoutingResponse"
                                                    << R"({"servers": [{"confidence": 1}]})";
        QTest::newRow("decision specialist name")
            << "McpRoutingResponse"
            << R"({"servers": [{"specialistCreated": {"agentName": 1}}]})";
        QTest::newRow("decision specialist text") << "McpRoutingResponse"
                                                  << R"({"servers": [{"specialistCreated": "x"}]})";
    }
    void wrongTypeFailsWholeRead() {
        QFETCH(QString, reader);
        QFETCH(QString, json);
        // Parsing happens inside the checked expression too, so a new row must hold well-formed
        // JSON for the exception to come from the reader.
        QVERIFY_THROWS_EXCEPTION(FormatException, readAs(reader, Json::parse(json.toStdString())));
    }

    // The "utc" column tells whether the time is written back with a "Z". It is true just for the
    // texts that name a zone; numbers and plain date-times become local times.
    void timestampForms_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<bool>("utc");
        const QDateTime epochLocal = QDateTime::fromMSecsSinceEpoch(1'717'000'000'123, Qt::LocalTime);
        QTest::newRow("absent is now") << R"({})" << QDateTime::fromMSecsSinceEpoch(kNowMs) << false;
        QTest::newRow("null is now") << R"({"timestamp": null})" << QDateTime::fromMSecsSinceEpoch(kNowMs)
                                     << false;
        QTest::newRow("integer ms") << R"({"timestamp": 1717000000123})" << epochLocal << false;
        QTest::newRow("decimal text ms") << R"({"timestamp": "1717000000123"})" << epochLocal << false;
        // A leading minus is still a number of milliseconds: -1000 is one second before the epoch,
        // not a malformed date.
        QTest::newRow("negative ms") << R"({"timestamp": "-1000"})"
                                     << QDateTime::fromMSecsSinceEpoch(-1000, Qt::LocalTime) << false;
        QTest::newRow("iso utc") << R"({"timestamp": "2024-03-01T10:00:00Z"})"
                                 << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC) << true;
        // 12:00 at +02:00 is 10:00 UTC. The offset itself is not kept: the time is written back in
        // UTC form.
        QTest::newRow("iso offset") << R"({"timestamp": "2024-03-01T12:00:00+02:00"})"
                                    << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC) << true;
        // Without a designator the time is local: 10:00 at +05:30 is 04:30 UTC, so reading it as
        // UTC would be off by 19800 seconds.
        QTest::newRow("iso local") << R"({"timestamp": "2024-03-01T10:00:00"})"
                                   << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::LocalTime) << false;
        // Server-side date-times often carry micro- or nanoseconds.
        QTest::newRow("iso micros") << R"({"timestamp": "2024-03-01T10:00:00.123456"})"
                                    << QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 123), Qt::LocalTime)
                                    << false;
    }
    void timestampForms() {
        QFETCH(QString, json);
        QFETCH(QDateTime, expected);
        QFETCH(bool, utc);
        const Message m = Message::fromJson(Json::parse(json.toStdString()));
        // Compares instants, because two QDateTime values may name the same moment with different
        // time specs. The spec is checked separately through the written form.
        QCOMPARE(m.timestamp.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        // A time with a zone is written back with "Z"; a local one without a designator.
        QCOMPARE(json::isoString(m.timestamp).endsWith(QLatin1Char('Z')), utc);
        // Reading back what toJson wrote must give the same instant, which would shift by the zone
        // offset if the "Z" were lost or wrongly added.
        QCOMPARE(Message::fromJson(m.toJson()).timestamp.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    // Values are raw JSON fragments pasted into an object, so text rows carry their own escaped
    // quotes while 1.5, true, {} and [1] stay unquoted.
    void invalidTimestamps_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("fraction") << "1.5";
        QTest::newRow("bool") << "true";
        QTest::newRow("object") << "{}";
        QTest::newRow("list") << "[1]";
        QTest::newRow("prose") << "\"yesterday\"";
        // Empty text is an error, unlike a null or absent timestamp, which reads as the current
        // time.
        QTest::newRow("empty text") << "\"\"";
        QTest::newRow("bad month") << "\"2024-13-01T10:00:00\"";
    }
    void invalidTimestamps() {
        QFETCH(QString, value);
        // The same bad value goes into three documents, since messages have one time field and
        // sessions have two, and each must be refused.
        const Json message = Json::parse(("{\"timestamp\": " + value + "}").toStdString());
        const Json session = Json::parse(("{\"startTime\": " + value + "}").toStdString());
        const Json ended = Json::parse(("{\"endTime\": " + value + "}").toStdString());
        // A plain try block is used here because the text of the exception is checked as well as
        // its type.
        try {
            Message::fromJson(message);
            // Reached only when nothing was thrown; QFAIL records the failure and leaves the slot.
            QFAIL("message read");
        } catch (const FormatException& e) {
            QVERIFY2(e.message.startsWith("Invalid timestamp format"), qPrintable(e.message));
        }
        // Session errors start with "Invalid date format" whereas message errors start with
        // "Invalid timestamp format"; the two prefixes must stay distinct.
        for (const Json& j : {session, ended}) {
            try {
                ChatSession::fromJson(j);
                QFAIL("session read");
            } catch (const FormatException& e) {
                QVERIFY2(e.message.startsWith("Invalid date format"), qPrintable(e.message));
            }
        }
    }

    void messageRead_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<QString>("messageType");
        // An empty object is a valid message: texts default to empty, isRead to false and
        // messageType to "text".
        QTest::newRow("empty") << "{}"
                               << ""
                               << ""
                               << ""
                               << "" << false << "text";
        // messageId and chatId are accepted as other names for id and sessionId.
        QTest::newRow("stored names") << R"({"messageId": "m1", "chatId": "c1", "content": "hi"})"
                                      << "m1"
                                      << ""
                                      << "c1"
                                      << "hi" << false << "text";
        // When both names are present, id and sessionId take precedence over messageId and chatId,
        // wherever they stand in the object.
        QTest::newRow("id wins") << R"({"id": "a", "messageId": "b", "sessionId": "s", "chatId": "c"})"
                                 << "a"
                                 << ""
                                 << "s"
                                 << "" << false << "text";
        // A null counts as absent here, so the second name is still tried instead of leaving the
        // id empty.
        QTest::newRow("null id falls back") << R"({"id": null, "messageId": "b"})"
                                            << "b"
                                            << ""
                                            << ""
                                            << "" << false << "text";
        // Identifiers may arrive as numbers and become text, 42 giving "42". This leniency does
        // not extend to content, where a number fails the read.
        QTest::newRow("numbers as text") << R"({"id": 42, "senderId": 7, "sessionId": 9, "isRead": true})"
                                         << "42"
                                         << "7"
                                         << "9"
                                         << "" << true << "text";
        QTest::newRow("typed") << R"({"senderId": "agent", "messageType": "agent"})"
                               << ""
                               << "agent"
                               << ""
                               << "" << false << "agent";
    }
    void messageRead() {
        QFETCH(QString, json);
        const Message m = Message::fromJson(Json::parse(json.toStdString()));
        QTEST(m.id, "id");
        QTEST(m.senderId, "senderId");
        QTEST(m.sessionId, "sessionId");
        QTEST(m.content, "content");
        QTEST(m.isRead, "isRead");
        QTEST(m.messageType, "messageType");
        // None of the rows mentions attachments, so the labels must stay empty after every read.
        QVERIFY(m.attachmentLabels.isEmpty());
    }

    void messageToJson() {
        // Positional initialisation follows the declaration order of Message, so reordering its
        // fields would break this line or change its meaning.
        Message m{"m1", "agent", "s1",      "Hello", QDateTime(QDate(2024, 5, 2), QTime(8, 30, 1, 5)),
                  true, "agent", {"a.png"}, {},      {}};
        // The label "a.png" set above does not appear in the output. The local time has no "Z",
        // and its 5 milliseconds are padded to ".005".
        QCOMPARE(json::dump(m.toJson()),
                 QByteArray(R"({"id":"m1","senderId":"agent","sessionId":"s1","content":"Hello",)"
                            R"("timestamp":"2024-05-02T08:30:01.005","isRead":true,"messageType":"agent"})"));
    }

    void sessionRead_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("userId");
        // QVariant lets a row express "no value", which an integer column could not do without
        // reserving some number for it.
        QTest::addColumn<QVariant>("numTurns"); // invalid: none
        QTest::addColumn<bool>("hasEnd");
        QTest::newRow("empty") << "{}"
                               << "New Chat"
                               << ""
                               << "" << QVariant() << false;
        // An empty title is kept as it is; only a missing one becomes "New Chat". The numeric
        // chatId 12 supplies the id as text.
        QTest::newRow("chatId") << R"({"chatId": 12, "userId": 5, "title": ""})"
                                << ""
                                << "12"
                                << "5" << QVariant() << false;
        QTest::newRow("int turns") << R"({"numTurns": 3, "endTime": 1700000000000})"
                                   << "New Chat"
                                   << ""
                                   << "" << QVariant(3) << true;
        QTest::newRow("text turns") << R"({"numTurns": "12"})"
                                    << "New Chat"
                                    << ""
                                    << "" << QVariant(12) << false;
        // Unusable turn counts give no value instead of an exception, unlike a wrongly typed
        // title. Text is accepted when it holds an integer, as "12" does above.
        QTest::newRow("prose turns") << R"({"numTurns": "many"})"
                                     << "New Chat"
                                     << ""
                                     << "" << QVariant() << false;
        // 3.0 is a floating-point number in JSON, so it is refused as a count even though its
        // value is whole.
        QTest::newRow("fraction turns") << R"({"numTurns": 3.0})"
                                        << "New Chat"
                                        << ""
                                        << "" << QVariant() << false;
        // A boolean must not slip through as 1.
        QTest::newRow("bool turns") << R"({"numTurns": true})"
                                    << "New Chat"
                                    << ""
                                    << "" << QVariant() << false;
        // A null endTime means that the session has not ended. It must not turn into the current
        // time, as a null message timestamp does.
        QTest::newRow("null end") << R"({"endTime": null, "numTurns": null})"
                                  << "New Chat"
                                  << ""
                                  << "" << QVariant() << false;
    }
    void sessionRead() {
        QFETCH(QString, json);
        QFETCH(QVariant, numTurns);
        const ChatSession s = ChatSession::fromJson(Json::parse(json.toStdString()));
        QTEST(s.title, "title");
        QTEST(s.id, "id");
        QTEST(s.userId, "userId");
        QTEST(s.endTime.has_value(), "hasEnd");
        // Presence is compared first, so the dereference below is reached only when both sides
        // hold a value.
        QCOMPARE(s.numTurns.has_value(), numTurns.isValid());
        if (numTurns.isValid())
            QCOMPARE(*s.numTurns, numTurns.toLongLong());
    }

    void sessionToJson() {
        // The start time is given explicitly so that the exact text below does not depend on the
        // clock.
        ChatSession s = ChatSession::fromJson(parse(R"({"id": "s1", "startTime": "2024-01-02T03:04:05"})"));
        // An unset endTime and numTurns are written as null, while an unset agentName and
        // projectId have no key at all.
        QCOMPARE(
            json::dump(s.toJson()),
            QByteArray(R"({"title":"New Chat","id":"s1","userId":"","startTime":"2024-01-02T03:04:05.000",)"
                       R"("endTime":null,"numTurns":null})"));
        s.endTime = QDateTime(QDate(2024, 1, 2), QTime(4, 0), Qt::UTC);
        s.numTurns = 4;
        s.agentName = "code-agent";
        // A projectId that is set but empty still gets its key in the output, so "set to empty"
        // and "unset" stay different.
        s.projectId = "";
        QCOMPARE(keyList(s.toJson()), QStringList({"title", "id", "userId", "startTime", "endTime",
                                                   "numTurns", "agentName", "projectId"}));
        // The UTC end time is written with "Z", although the start time of the same session is
        // local and has none.
        QCOMPARE(s.toJson()["endTime"], Json("2024-01-02T04:00:00.000Z"));
        // With every optional field filled, a write followed by a read must lose nothing that
        // operator== compares, the empty projectId included.
        QCOMPARE(ChatSession::fromJson(s.toJson()), s);
    }

    void sessionOrder() {
        // Builds a session with just an id and times; passing nullopt as the end leaves endTime
        // unset.
        auto at = [](const char* id, qint64 start, std::optional<qint64> end) {
            ChatSession s;
            s.id = id;
            s.startTime = QDateTime::fromMSecsSinceEpoch(start);
            if (end)
                s.endTime = QDateTime::fromMSecsSinceEpoch(*end);
            return s;
        };
        // An old session that ended recently comes before a newer one that has not ended.
        std::vector<ChatSession> sessions{at("a", 100, std::nullopt), at("b", 10, 500),
                                          at("c", 300, std::nullopt), at("d", 50, 300)};
        // Sorting goes by end time where there is one and by start time otherwise, latest first: b
        // 500, c 300, d 300, a 100.
        ChatSession::sortNewestFirst(sessions);
        QStringList ids;
        for (const auto& s : sessions)
            ids << s.id;
        // c and d tie at 300 and c must come first; it precedes d both in the input and by start
        // time, 300 against 50.
        QCOMPARE(ids, QStringList({"b", "c", "d", "a"}));
    }

    void agentInfo_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("platform");
        QTest::addColumn<QString>("agentType");
        QTest::newRow("defaults") << R"({"agentName": "chat-agent"})"
                                  << "chat-agent" << false << "LLM";
        QTest::newRow("display name") << R"({"agentName": "a", "displayName": "Alpha"})"
                                      << "Alpha" << false << "LLM";
        // An empty displayName counts as missing, so label() falls back to agentName and never
        // shows a blank label here.
        QTest::newRow("empty display name") << R"({"agentName": "a", "displayName": ""})"
                                            << "a" << false << "LLM";
        // Either sign is enough for isPlatform(): here the type decides although the flag says
        // false. In the next row the flag decides, and agentType keeps its default "LLM".
        QTest::newRow("builtin type") << R"({"agentName": "a", "agentType": "builtin", "builtin": false})"
                                      << "a" << true << "builtin";
        QTest::newRow("builtin flag") << R"({"agentName": "a", "builtin": true})"
                                      << "a" << true << "LLM";
    }
    void agentInfo() {
        QFETCH(QString, json);
        const AgentInfo a = AgentInfo::fromJson(Json::parse(json.toStdString()));
        QTEST(a.label(), "label");
        QTEST(a.isPlatform(), "platform");
        QTEST(a.agentType, "agentType");
    }

    // Agents with equal agentName are the same agent, whatever their other fields say. Here a and
    // b differ in all else that is given, while c matches a in everything but the name.
    void agentIdentityIsTheName() {
        const AgentInfo a =
            AgentInfo::fromJson(parse(R"({"agentName": "x", "displayName": "One", "editable": true})"));
        const AgentInfo b =
            AgentInfo::fromJson(parse(R"({"agentName": "x", "displayName": "Two", "builtin": true})"));
        const AgentInfo c =
            AgentInfo::fromJson(parse(R"({"agentName": "y", "displayName": "One", "editable": true})"));
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        // b collapses into a, leaving x and y. This needs the hash QSet uses to agree with
        // operator==.
        QCOMPARE(QSet<AgentInfo>({a, b, c}).size(), 2);
        // Standard containers use std::hash instead, so it must also be equal for equal agents;
        // hashing displayName would break lookups.
        QCOMPARE(std::hash<AgentInfo>{}(a), std::hash<AgentInfo>{}(b));
    }

    void webSearchResult() {
        // The unknown key "extra" is ignored, and the empty second source is kept as a default
        // entry instead of being dropped.
        const auto r = WebSearchResult::fromJson(parse(
            R"({"summary": "S", "sources": [{"title": "T", "url": "example.org/a"}, {}], "extra": 1})"));
        QCOMPARE(r.summary, "S");
        QCOMPARE(r.sources.size(), size_t(2));
        QCOMPARE(r.sources[0], (SearchSource{"T", "example.org/a", ""}));
        QCOMPARE(r.sources[1], SearchSource{});
        QCOMPARE(WebSearchResult::fromJson(parse("{}")), WebSearchResult{});
    }

    void mcpRouting() {
        // A reply without servers or specialists compares equal to a default response, even with
        // status and sessionId filled in.
        QCOMPARE(McpRoutingResponse::fromJson(parse(R"({"status": "ok", "sessionId": "s"})")),
                 McpRoutingResponse{});
        const auto r = McpRoutingResponse::fromJson(parse(R"({
            "servers": [
                {"serverName": "files", "discoveredTools": ["read", "write"], "targetAgents": ["code-agent"],
                 "confidence": "high", "specialistCreated": {"agentName": "files-pro", "description": "d"}},
                {"serverName": "odd", "lowConfidenceReason": "no tools"}
            ],
            "availableSpecialists": ["files-pro"]})"));
        QCOMPARE(r.servers.size(), size_t(2));
        QCOMPARE(r.servers[0].discoveredTools, QStringList({"read", "write"}));
        QCOMPARE(r.servers[0].targetAgents, QStringList({"code-agent"}));
        QCOMPARE(r.servers[0].confidence, "high");
        // A server entry without a confidence is read as "low", so missing information never
        // counts as a strong match.
        QCOMPARE(r.servers[1].confidence, "low");
        // The reason is optional text, so the comparison checks that it is present as well as what
        // it says.
        QCOMPARE(r.servers[1].lowConfidenceReason, std::optional<QString>("no tools"));
        QCOMPARE(r.availableSpecialists, QStringList({"files-pro"}));
    }
};

KS_TEST_GUILESS_MAIN(TstChatWireModels)
} // namespace KS_TEST_UNIT

#include "tst_chat_wire_models.moc"
