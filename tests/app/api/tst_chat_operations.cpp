#include "api/account_api.h"
#include "api/backend_session.h"
#include "api/chat_api.h"
#include "api/session_api.h"
#include "app/api/operation_probe.h"
#include "models/message.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Turns a UTF-8 literal into the QString of the body column. Rows for requests without a body
// stream a bare QString() instead.
QString expectedBody(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

class TstChatOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- what each operation sends -----------------------------------------------------
    void requests_data() {
        // QTest needs the columns before the first row. The rows below then stream their values in
        // one order: operation, method, path, query, body.
        probe::addRequestColumns();

        QTest::newRow("create session, agent only")
            << probe::on<SessionApi>([](auto& a) { return a.createNewChatSession("chat-agent"); })
            << QByteArray("POST") << QByteArray("/api/v1/chat/session/new") << QByteArray()
            << expectedBody(R"({"agentName":"chat-agent"})");
        // An empty agent name is still sent as an empty text, while a model and provider that the
        // caller omits leave no key at all, as the row above shows.
        QTest::newRow("create session, empty agent")
            << probe::on<SessionApi>([](auto& a) { return a.createNewChatSession(""); }) << QByteArray("POST")
            << QByteArray("/api/v1/chat/session/new") << QByteArray() << expectedBody(R"({"agentName":""})");
        QTest::newRow("create session, all")
            << probe::on<SessionApi>(
                   [](auto& a) { return a.createNewChatSession("code-agent", "m-1", "openai"); })
            << QByteArray("POST") << QByteArray("/api/v1/chat/session/new") << QByteArray()
            << expectedBody(R"({"agentName":"code-agent","modelName":"m-1","provider":"openai"})");
        // The caller passes only the page number; the size of 20 is filled in by the operation.
        QTest::newRow("list page 3") << probe::on<SessionApi>([](auto& a) { return a.getChatSessions(3); })
                                     << QByteArray("GET") << QByteArray("/api/v1/chat/session")
                                     << QByteArray("page=3&size=20") << QString();
        // Query values are form-encoded: the space in "p 1/x?y" becomes +, the slash %2F and the
        // question mark %3F.
        QTest::newRow("list with project")
            << probe::on<SessionApi>([](auto& a) { return a.getChatSessions(0, "p 1/x?y"); })
            << QByteArray("GET") << QByteArray("/api/v1/chat/session")
            << QByteArray("page=0&size=20&projectId=p+1%2Fx%3Fy") << QString();
        // A path segment is percent-encoded instead, so the space becomes %20 and not +. The slash
        // has to become %2F to stay inside the segment, and a raw ? or # would end the path early.
        QTest::newRow("messages, odd id")
            << probe::on<SessionApi>([](auto& a) { return a.getSessionMessages("a/b ?c#d"); })
            << QByteArray("GET") << QByteArray("/api/v1/chat/session/a%2Fb%20%3Fc%23d/messages")
            << QByteArray("page=0&size=100") << QString();
        // Three dots are an ordinary name and pass unchanged, unlike . and .., which have a
        // meaning of their own in a path and are refused in idsThatCannotBeOneSegment.
        QTest::newRow("delete session, dotted id")
            << probe::on<SessionApi>([](auto& a) { return a.deleteChatSession("..."); })
            << QByteArray("DELETE") << QByteArray("/api/v1/chat/session/...") << QByteArray() << QString();
        // These ids travel in the JSON body, so the slash in "b/c" is sent as it is, unlike an id
        // placed in the path.
        QTest::newRow("delete many") << probe::on<SessionApi>([](auto& a) {
            return a.deleteManyChatSessions({"a", "b/c"});
        }) << QByteArray("DELETE") << QByteArray("/api/v1/chat/sessions")
                                     << QByteArray() << expectedBody(R"({"sessionIds":["a","b/c"]})");
        // Both filters are sent even when empty. A search shares its route with the page listing
        // but sends no page number and asks for 50 entries, not 20.
        QTest::newRow("search, all empty")
            << probe::on<SessionApi>([](auto& a) { return a.searchSessions("", ""); }) << QByteArray("GET")
            << QByteArray("/api/v1/chat/session") << QByteArray("projectId=&search=&size=50") << QString();
        QTest::newRow("search") << probe::on<SessionApi>([](auto& a) {
            return a.searchSessions("p1", "tax & co");
        }) << QByteArray("GET") << QByteArray("/api/v1/chat/session")
                                << QByteArray("projectId=p1&search=tax+%26+co&size=50") << QString();
        // The session id sits in the path and is escaped, "s 1" becoming s%201. The agent name
        // sits in the body and keeps its slash.
        QTest::newRow("preferred agent")
            << probe::on<SessionApi>([](auto& a) { return a.setPreferredAgent("s 1", "code/agent"); })
            << QByteArray("POST") << QByteArray("/api/v1/chat/session/s%201/preferred-agent") << QByteArray()
            << expectedBody(R"({"agentName":"code/agent"})");
        // The call names no base agent, yet the body carries chat-agent as baseAgentName.
        QTest::newRow("register tools")
            << probe::on<SessionApi>([](auto& a) {
                   return a.registerMcpToolsMulti("s1", Json::parse(R"([{"name":"files","url":"u"}])"), "p1");
               })
            << QByteArray("POST") << QByteArray("/api/v1/chat/session/s1/tools/mcp") << QByteArray()
            << expectedBody(
                   R"({"baseAgentName":"chat-agent","mcpServers":[{"name":"files","url":"u"}],"projectId":"p1"})");
        // An empty project id drops the projectId key, but an empty server list is still sent as
        // [].
        QTest::newRow("register tools, no project")
            << probe::on<SessionApi>(
                   [](auto& a) { return a.registerMcpToolsMulti("s?1", Json::array(), ""); })
            << QByteArray("POST") << QByteArray("/api/v1/chat/session/s%3F1/tools/mcp") << QByteArray()
            << expectedBody(R"({"baseAgentName":"chat-agent","mcpServers":[]})");
        QTest::newRow("deregister tools")
            << probe::on<SessionApi>([](auto& a) { return a.deregisterMcpTools("s/1"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/chat/session/s%2F1/tools/mcp") << QByteArray()
            << QString();
        QTest::newRow("preferences") << probe::on<AccountApi>([](auto& a) {
            return a.updatePreferences(false);
        }) << QByteArray("PATCH") << QByteArray("/api/v1/chat/preferences")
                                     << QByteArray() << expectedBody(R"({"uiCanvasEnabled":false})");
        QTest::newRow("git credential")
            << probe::on<AccountApi>([](auto& a) { return a.getGitCredential("github.com", "https"); })
            << QByteArray("POST") << QByteArray("/api/v1/integration/git-credential") << QByteArray()
            << expectedBody(R"({"host":"github.com","protocol":"https"})");
        // Naming a project adds a third key. In the row above, without one, the key is absent and
        // not null.
        QTest::newRow("git credential, project")
            << probe::on<AccountApi>([](auto& a) { return a.getGitCredential("gitlab.com", "ssh", "p1"); })
            << QByteArray("POST") << QByteArray("/api/v1/integration/git-credential") << QByteArray()
            << expectedBody(R"({"host":"gitlab.com","protocol":"ssh","projectId":"p1"})");
    }
    void requests() { probe::checkRequest(); }

    void transcriptionUpload_data() {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QStringList>("fields");
        // The order of the parts matters: the test below reads the first part as the session id
        // and the last one as the audio.
        QTest::newRow("with session") << "s 1" << QStringList{"sessionId", "audio"};
        QTest::newRow("without session") << "" << QStringList{"audio"};
    }
    void transcriptionUpload() {
        QFETCH(QString, sessionId);
        TestEnv env;
        auto& standin = env.standin();
        env.backend().setToken("tok-1");
        // Sized from the literal: it holds NUL bytes, and a counted length must not pass its end.
        static const char kHead[] = "RIFF\x24\x00\x00\x00WAVEfmt \r\n--not-a-boundary\r\n";
        // Built from a bare pointer, the array would end after five bytes, at the first NUL behind
        // RIFF\x24. The minus one drops the terminator that sizeof counts.
        QByteArray wav(kHead, sizeof(kHead) - 1);
        wav.append(QByteArray(1000, '\0'));
        await(env.backend().client<ChatApi>().transcribeAudio(wav, sessionId));

        const HttpRequest& r = *standin.lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawPath, QByteArray("/api/v1/chat/transcribe"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY2(r.header("Content-Type").startsWith("multipart/form-data; boundary="),
                 r.header("Content-Type"));
        const auto parts = standinRoutes::parseMultipart(r.header("Content-Type"), r.body);
        // QVERIFY leaves the test on failure, so the result is never dereferenced below when the
        // body could not be parsed.
        QVERIFY(parts);
        QStringList names;
        for (const auto& part : *parts)
            names << part.name;
        QTEST(names, "fields");
        // Without a session id the first part is the audio itself, so there is no id to compare.
        if (!sessionId.isEmpty())
            QCOMPARE(parts->front().body, sessionId.toUtf8());
        const auto& audio = parts->back();
        QCOMPARE(audio.fileName, "recording.wav");
        QCOMPARE(audio.contentType, QByteArray("audio/wav"));
        // The audio has to arrive byte for byte. It holds NUL bytes, line breaks and a line that
        // begins like a multipart delimiter, any of which could cut it short if the body were
        // handled as text.
        QCOMPARE(audio.body, wav);
    }

    // An id that cannot be one path segment would send the request elsewhere (".." climbs
    // to the parent route): the operation fails in its family's way and sends nothing.
    void idsThatCannotBeOneSegment_data() {
        QTest::addColumn<OperationCall>("operation");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("messages ..") << probe::on<SessionApi>([](auto& a) {
            return a.getSessionMessages("..");
        }) << "FormatException: \"..\" cannot name a path segment";
        // A delete answers a refused id with false, the same value it gives for a delete that
        // failed on the server.
        QTest::newRow("delete .") << probe::on<SessionApi>([](auto& a) { return a.deleteChatSession("."); })
                                  << "false";
        QTest::newRow("delete empty")
            << probe::on<SessionApi>([](auto& a) { return a.deleteChatSession(""); }) << "false";
        // Operations that throw ApiException report the refused id as a network error with status
        // 0, since there is no HTTP status to give.
        QTest::newRow("prefer ..") << probe::on<SessionApi>([](auto& a) {
            return a.setPreferredAgent("..", "a");
        }) << "ApiException: Network error (Status: 0)";
        QTest::newRow("tools ..") << probe::on<SessionApi>([](auto& a) { return a.deregisterMcpTools(".."); })
                                  << "ApiException: Network error (Status: 0)";
    }
    void idsThatCannotBeOneSegment() {
        QFETCH(OperationCall, operation);
        TestEnv env;
        auto& standin = env.standin();
        // With a token set, the empty request list at the end is due to the refused id and not to
        // a missing sign-in.
        env.backend().setToken("tok-1");
        QTEST(await(operation(env.backend())), "outcome");
        QVERIFY(standin.requests().isEmpty());
    }

    // ---- how each operation reads what comes back ----------------------------------------
    void replies_data() {
        probe::addReplyColumns();

        // Builds one row so that the columns keep one order, and converts the char pointers to the
        // column types: QByteArray for the method, QString for the pattern. Rows with Drop or
        // NoToken pass status 0 and an empty body, because no reply is read. A * in an expected
        // text leaves that part open.
        const auto row = [](const char* name, OperationCall op, const char* method, const char* pattern,
                            ReplyKind kind, int status, QByteArray body, QString outcome,
                            QStringList log = {}) {
            QTest::newRow(name) << op << QByteArray(method) << QString::fromLatin1(pattern) << kind << status
                                << body << outcome << log;
        };
        const auto S = ReplyKind::Scripted;
        const auto Drop = ReplyKind::Dropped;
        const auto NoToken = ReplyKind::NoToken;

        // Plain family: a bad status fails with the fixed message, everything else unchanged.
        const auto create =
            probe::on<SessionApi>([](auto& a) { return a.createNewChatSession("chat-agent"); });
        const char* createPath = "/api/v1/chat/session/new";
        row("create: 200", create, "POST", createPath, S, 200, R"({"sessionId":"s9"})", "s9",
            {R"([API] createNewChatSession → 200 {"sessionId":"s9"})"});
        // The server's own text "boom" goes to the log only. The caller sees the fixed message.
        row("create: 500", create, "POST", createPath, S, 500, "boom",
            "Exception: Failed to pre-create chat session", {"[API] createNewChatSession → 500 boom"});
        // The number 9 is not converted to text, so the id counts as unreadable. The log line is
        // there although the call fails, which means the reply is logged before its body is
        // parsed.
        row("create: id not text", create, "POST", createPath, S, 200, R"({"sessionId":9})",
            "FormatException: *", {"[API] createNewChatSession → 200*"});
        row("create: no id", create, "POST", createPath, S, 200, "{}", "FormatException: *", {"*"});
        row("create: not json", create, "POST", createPath, S, 200, "<html>", "FormatException: *", {"*"});
        row("create: dropped", create, "POST", createPath, Drop, 0, {}, "SocketException: *");
        row("create: no token", create, "POST", createPath, NoToken, 0, {}, "Exception: Token not set");

        const auto messages = probe::on<SessionApi>([](auto& a) { return a.getSessionMessages("s1"); });
        const char* messagesPath = "/api/v1/chat/session/{id}/messages";
        row("messages: 200", messages, "GET", messagesPath, S, 200, R"({"content":[{"id":"m"}],"last":true})",
            R"({"content":[{"id":"m"}],"last":true})");
        row("messages: 404", messages, "GET", messagesPath, S, 404, "{}",
            "Exception: Failed to load session messages");
        // The top level has to be an object. A list is valid JSON but fails just as unreadable
        // text would.
        row("messages: list", messages, "GET", messagesPath, S, 200, "[]", "FormatException: *");

        // Throwing family: a bad status is an ApiException with status and body, anything
        // else "Network error" with status 0.
        const auto list = probe::on<SessionApi>([](auto& a) { return a.getChatSessions(3); });
        const char* listPath = "/api/v1/chat/session";
        // Sessions come newest first, with an end time counting before the start time: c with
        // 9000, b with 5000, then a, which is listed twice but kept once. The text "true" is not
        // accepted as a last flag, so the outcome lacks the word last, and the missing totalPages
        // reads as 1.
        row("list: 200", list, "GET", listPath, S, 200,
            R"({"content":[{"id":"a","startTime":1000},{"id":"b","startTime":5000},)"
            R"({"id":"c","startTime":1,"endTime":9000},{"id":"a","title":"again","startTime":500}],"last":"true"})",
            "page 3 of 1: c=c,b=b,a=a");
        // A real boolean sets the last flag. The 3 comes from the call, since the reply does not
        // name its page.
        row("list: last page", list, "GET", listPath, S, 200, R"({"content":[],"last":true,"totalPages":4})",
            "page 3 of 4 last: ");
        row("list: 404", list, "GET", listPath, S, 404, "no sessions",
            "ApiException: Failed to load chat sessions (HTTP 404) response: no sessions (Status: 404)");
        // A field of the wrong JSON kind breaks the whole reply: the text "4" is not read as 4.
        // The status is then 0 although the server answered 200.
        row("list: pages as text", list, "GET", listPath, S, 200, R"({"totalPages":"4"})",
            "ApiException: Network error (Status: 0)");
        // One unreadable session fails the page as a whole; it is not skipped.
        row("list: bad session", list, "GET", listPath, S, 200, R"({"content":[{"title":3}]})",
            "ApiException: Network error (Status: 0)");
        row("list: dropped", list, "GET", listPath, Drop, 0, {}, "ApiException: Network error (Status: 0)");
        row("list: no token", list, "GET", listPath, NoToken, 0, {},
            "ApiException: Network error (Status: 0)");

        const auto prefer =
            probe::on<SessionApi>([](auto& a) { return a.setPreferredAgent("s1", "code-agent"); });
        const char* preferPath = "/api/v1/chat/session/{id}/preferred-agent";
        // The log line names the session and the agent. It is written for a 403 as well, so it
        // does not depend on success.
        row("prefer: 200", prefer, "POST", preferPath, S, 200, "{}", "done",
            {"[API] setPreferredAgent(s1, code-agent) → 200"});
        // Unlike the listing's error above, this text leaves out what the server sent, here "no".
        row("prefer: 403", prefer, "POST", preferPath, S, 403, "no",
            "ApiException: Failed to set preferred agent (HTTP 403) (Status: 403)",
            {"[API] setPreferredAgent(s1, code-agent) → 403"});
        row("prefer: dropped", prefer, "POST", preferPath, Drop, 0, {},
            "ApiException: Network error (Status: 0)");

        const auto reg =
            probe::on<SessionApi>([](auto& a) { return a.registerMcpToolsMulti("s1", Json::array(), ""); });
        const char* toolsPath = "/api/v1/chat/session/{id}/tools/mcp";
        // A server entry without fields is kept and filled with defaults: {} becomes an empty name
        // with confidence low, which gives the ",:low" in the outcome.
        row("register: 200", reg, "POST", toolsPath, S, 200,
            R"({"status":"ok","sessionId":"s1","servers":[{"serverName":"files","confidence":"high"},{}],)"
            R"("availableSpecialists":["x"]})",
            "routing files:high,:low specialists x", {"[API] registerMcpToolsMulti(s1) → 200"});
        row("register: 500", reg, "POST", toolsPath, S, 500, "{}",
            "ApiException: Failed to register MCP tools (HTTP 500) (Status: 500)",
            {"[API] registerMcpToolsMulti(s1) → 500"});
        // The log shows 200 and the caller still gets an exception, because the servers field is
        // read only after the status was logged and is not a list.
        row("register: bad servers", reg, "POST", toolsPath, S, 200, R"({"servers":"all"})",
            "ApiException: Network error (Status: 0)", {"[API] registerMcpToolsMulti(s1) → 200"});
        row("register: no token", reg, "POST", toolsPath, NoToken, 0, {},
            "ApiException: Network error (Status: 0)");

        const auto dereg = probe::on<SessionApi>([](auto& a) { return a.deregisterMcpTools("s1"); });
        // Success rests on the status alone. The empty body would not parse as JSON, yet the call
        // ends normally.
        row("deregister: 200", dereg, "DELETE", toolsPath, S, 200, "", "done",
            {"[API] deregisterMcpTools(s1) → 200"});
        row("deregister: 404", dereg, "DELETE", toolsPath, S, 404, "",
            "ApiException: Failed to deregister MCP tools (HTTP 404) (Status: 404)",
            {"[API] deregisterMcpTools(s1) → 404"});

        const auto transcribe = probe::on<ChatApi>([](auto& a) { return a.transcribeAudio("RIFF", "s1"); });
        const char* transcribePath = "/api/v1/chat/transcribe";
        row("transcribe: text", transcribe, "POST", transcribePath, S, 200,
            R"({"transcribed":true,"text":"hi"})", "hi");
        // A true flag without a text is an ordinary empty result. A text of the wrong kind, as in
        // the row with 5 further down, is a failure.
        row("transcribe: no text", transcribe, "POST", transcribePath, S, 200, R"({"transcribed":true})",
            "none");
        row("transcribe: not transcribed", transcribe, "POST", transcribePath, S, 200,
            R"({"transcribed":false,"reason":"silence"})", "none",
            {"[API] transcribeAudio: not transcribed (silence)"});
        // The flag has to be the boolean true. The text "true" counts as not transcribed, and as
        // no reason was sent, the log says null in its place.
        row("transcribe: flag as text", transcribe, "POST", transcribePath, S, 200,
            R"({"transcribed":"true","text":"hi"})", "none",
            {"[API] transcribeAudio: not transcribed (null)"});
        row("transcribe: 413", transcribe, "POST", transcribePath, S, 413, "too big",
            "ApiException: Failed to transcribe audio (Status: 413)");
        row("transcribe: text not text", transcribe, "POST", transcribePath, S, 200,
            R"({"transcribed":true,"text":5})", "ApiException: Network error (Status: 0)");
        row("transcribe: dropped", transcribe, "POST", transcribePath, Drop, 0, {},
            "ApiException: Network error (Status: 0)");

        // Best effort: nothing is thrown.
        const auto del = probe::on<SessionApi>([](auto& a) { return a.deleteChatSession("s1"); });
        const char* delPath = "/api/v1/chat/session/{id}";
        row("delete: 204", del, "DELETE", delPath, S, 204, {}, "true");
        // A single delete counts as done on 204. A 200 gives false, even though it is a success
        // status in HTTP.
        row("delete: 200", del, "DELETE", delPath, S, 200, "{}", "false");
        row("delete: dropped", del, "DELETE", delPath, Drop, 0, {}, "false");
        row("delete: no token", del, "DELETE", delPath, NoToken, 0, {}, "false");

        const auto delMany = probe::on<SessionApi>([](auto& a) { return a.deleteManyChatSessions({"a"}); });
        const char* delManyPath = "/api/v1/chat/sessions";
        row("delete many: 204", delMany, "DELETE", delManyPath, S, 204, {}, "true");
        // The bulk delete accepts 200 as well as 204, so the two deletes must not share one status
        // check.
        row("delete many: 200", delMany, "DELETE", delManyPath, S, 200, "{}", "true");
        row("delete many: 404", delMany, "DELETE", delManyPath, S, 404, "{}", "false");
        row("delete many: dropped", delMany, "DELETE", delManyPath, Drop, 0, {}, "false");

        const auto search = probe::on<SessionApi>([](auto& a) { return a.searchSessions("p", "q"); });
        // The server's order is kept: "old" with start time 1 stays ahead of "new" with 9, where
        // getChatSessions would put the newest first.
        row("search: 200 keeps order", search, "GET", listPath, S, 200,
            R"({"content":[{"id":"old","startTime":1},{"id":"new","startTime":9}]})", "[old,new]");
        row("search: no content", search, "GET", listPath, S, 200, "{}", "[]");
        // The caller cannot tell a failed search from one without hits, as both give an empty
        // list. For a thrown failure the cause is left in the log, as the next rows show.
        row("search: 500", search, "GET", listPath, S, 500, "{}", "[]");
        row("search: not json", search, "GET", listPath, S, 200, "nope", "[]",
            {"[API] searchSessions error: FormatException: *"});
        row("search: dropped", search, "GET", listPath, Drop, 0, {}, "[]",
            {"[API] searchSessions error: SocketException: *"});
        row("search: no token", search, "GET", listPath, NoToken, 0, {}, "[]",
            {"[API] searchSessions error: Exception: Token not set"});

        const auto prefs = probe::on<AccountApi>([](auto& a) { return a.updatePreferences(true); });
        const char* prefsPath = "/api/v1/chat/preferences";
        // "done" means that the call returned without throwing, and it is the outcome of all four
        // rows. The log is where success, a bad status and a lost connection differ.
        row("prefs: 200", prefs, "PATCH", prefsPath, S, 200, "{}", "done", {"[API] updatePreferences → 200"});
        row("prefs: 500", prefs, "PATCH", prefsPath, S, 500, "{}", "done", {"[API] updatePreferences → 500"});
        row("prefs: dropped", prefs, "PATCH", prefsPath, Drop, 0, {}, "done",
            {"[API] updatePreferences failed (non-fatal): SocketException: *"});
        row("prefs: no token", prefs, "PATCH", prefsPath, NoToken, 0, {}, "done",
            {"[API] updatePreferences failed (non-fatal): Exception: Token not set"});

        const auto git =
            probe::on<AccountApi>([](auto& a) { return a.getGitCredential("github.com", "https"); });
        const char* gitPath = "/api/v1/integration/git-credential";
        row("git: full", git, "POST", gitPath, S, 200, R"({"username":"me","password":"pw"})",
            "password=pw username=me");
        // A missing user name is replaced by x-access-token, but a missing or empty password means
        // there is no credential at all.
        row("git: no username", git, "POST", gitPath, S, 200, R"({"password":"pw"})",
            "password=pw username=x-access-token");
        row("git: empty password", git, "POST", gitPath, S, 200, R"({"username":"me","password":""})",
            "none");
        row("git: no password", git, "POST", gitPath, S, 200, R"({"username":"me"})", "none");
        // Empty and unreadable bodies give no credential instead of a FormatException, so a caller
        // needs to handle just the empty result.
        row("git: empty body", git, "POST", gitPath, S, 200, "", "none");
        row("git: not json", git, "POST", gitPath, S, 200, "pw", "none");
        // The status is judged before the body: a complete credential inside a 404 reply is
        // ignored.
        row("git: 404", git, "POST", gitPath, S, 404, R"({"username":"me","password":"pw"})", "none");
        row("git: dropped", git, "POST", gitPath, Drop, 0, {}, "none");
        row("git: no token", git, "POST", gitPath, NoToken, 0, {}, "none");
    }
    void replies() { probe::checkReply(); }

    // No token is set, so the call fails before a request can be made. The text of such an
    // ApiException says just "Network error", and this test pins that its body still holds the
    // real cause.
    void statusZeroCarriesTheCause() {
        TestEnv env;
        env.standin();
        try {
            await(env.backend().client<SessionApi>().getChatSessions(0));
            // The checks sit in the catch block, so without this line a call that did not throw
            // would pass unnoticed.
            QFAIL("no failure");
        } catch (const ApiException& e) {
            QCOMPARE(e.statusCode, 0);
            QCOMPARE(e.body, "Exception: Token not set");
        }
    }

    // ---- the stand-in's sessions, end to end -------------------------------------------------
    void sessionsEndToEnd() {
        TestEnv env;
        auto& standin = env.standin();
        env.backend().setToken("tok-1");
        auto& store = WorkspaceStore::of(standin);

        const QString first =
            await(env.backend().client<SessionApi>().createNewChatSession("chat-agent", "m", "openai"));
        const QString second = await(env.backend().client<SessionApi>().createNewChatSession("code-agent"));
        // The messages go straight into the store, one from the user and one from the agent, so
        // that the reads below have something to return without running a chat.
        store.appendMessage(first, store.userId, "Plan the trip", "user");
        store.appendMessage(first, "agent", "Here is a plan", "agent");
        const Json messages = await(env.backend().client<SessionApi>().getSessionMessages(first));
        QCOMPARE(messages["content"].size(), size_t(2));
        QCOMPARE(Message::fromJson(messages["content"][1]).content, "Here is a plan");

        const auto page = await(env.backend().client<SessionApi>().getChatSessions(0));
        QVERIFY(page.last);
        QCOMPARE(page.items.keys(), (std::vector<QString>{first, second}));
        QCOMPARE(page.items.find(first)->title, "Plan the trip");
        // Two messages, one from the user and one from the agent, make one turn.
        QCOMPARE(page.items.find(first)->numTurns, 1);
        // The search ignores case: PLAN finds the session that says "Plan the trip". The second
        // session has no messages and stays out.
        QCOMPARE(probe::describe(await(env.backend().client<SessionApi>().searchSessions("", "PLAN"))),
                 "[" + first + "]");

        await(env.backend().client<SessionApi>().setPreferredAgent(first, "code-agent"));
        const auto routing = await(env.backend().client<SessionApi>().registerMcpToolsMulti(
            first, Json::parse(R"([{"name":"files","url":"u"},{"name":"x"}])")));
        // files was sent with a url and comes back with confidence high; x was sent without one
        // and comes back as low.
        QCOMPARE(probe::describe(routing), "routing files:high,x:low specialists ");
        await(env.backend().client<SessionApi>().deregisterMcpTools(first));
        // An unknown session id has to throw here, while the deletes below answer the same case
        // with false.
        QVERIFY_THROWS_EXCEPTION(ApiException,
                                 await(env.backend().client<SessionApi>().deregisterMcpTools("missing")));

        // The same id is deleted twice. The first call removes the session, so the second finds
        // nothing and gives false.
        QVERIFY(await(env.backend().client<SessionApi>().deleteChatSession(second)));
        QVERIFY(!await(env.backend().client<SessionApi>().deleteChatSession(second)));
        QVERIFY(await(env.backend().client<SessionApi>().deleteManyChatSessions({first})));
        QVERIFY(await(env.backend().client<SessionApi>().getChatSessions(0)).items.isEmpty());
    }

    void accountEndToEnd() {
        TestEnv env;
        auto& standin = env.standin();
        env.backend().setToken("tok-1");
        auto& store = WorkspaceStore::of(standin);

        // No transcript has been stored yet, so nothing counts as transcribed and the result is
        // empty. Once the store has one, the same call returns it.
        QCOMPARE(await(env.backend().client<ChatApi>().transcribeAudio("RIFF....WAVE", "")), std::nullopt);
        store.transcript = "hello there";
        QCOMPARE(await(env.backend().client<ChatApi>().transcribeAudio("RIFF....WAVE", "")),
                 std::optional<QString>("hello there"));

        await(env.backend().client<AccountApi>().updatePreferences(false));
        // The flag is read from the store because updatePreferences returns normally even when it
        // fails. Only the stored value shows that the change arrived.
        QVERIFY(!store.uiCanvasEnabled);

        // A host without a stored credential gives an empty result and not an exception. The entry
        // added below changes the answer to the same call.
        QCOMPARE(await(env.backend().client<AccountApi>().getGitCredential("github.com", "https")),
                 std::nullopt);
        store.gitCredentials["github.com"] = Json{{"username", "me"}, {"password", "pw"}};
        QCOMPARE(probe::describe(
                     await(env.backend().client<AccountApi>().getGitCredential("github.com", "https"))),
                 "password=pw username=me");
    }
};

KS_TEST_GUILESS_MAIN(TstChatOperations)
} // namespace KS_TEST_UNIT

#include "tst_chat_operations.moc"
