/*
 * Drives a real ChatCubit against a scripted backend and checks what the user would see: the
 * transcript, the sequence of emitted states and the requests that went out. Most tests build a
 * ChatFixture, prepare the next streamed reply through ChatStreamStore or a scripted response,
 * send a message and then read the current repository with f.repo(). The cubit swaps that
 * repository for another one on a new chat, so tests that follow a reply across chats keep their
 * own shared pointer to the old one. Replies, aborts and reloads are asynchronous: expected
 * changes are polled with the QTRY macros, while requests that must not happen are checked after a
 * short wait. The debug log, the clock and the notifiers are process-wide, unlike the fixture.
 */
#include "api/backend_session.h"
#include "api/chat_api.h"
#include "home_state/canvas_cubit.h"
#include "home_state/note_change_notifier.h"
#include "project_state/project_change_notifier.h"
#include "project_state/vision_chat_callback_server.h"
#include "routes/chat_stream_routes.h"
#include "routes/workspace_store.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "support/chat_fixture.h"

#include <QSignalSpy>
#include <QTest>

// The failedReplies rows carry a StandinReply through a QVariant, which needs the type registered.
// The macro has to stand at global scope, outside the namespaces below.
Q_DECLARE_METATYPE(ks::standin::StandinReply)

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Stands between a tool's JSON record and the reply text within the content of one message.
const QString kSep = QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\n");
// The search record as the chat keeps it. The streamed line in the first test has no "__type"; the
// expected content has it in front, so the comparison also covers that addition.
const QString kRecord = QStringLiteral("{\"__type\":\"web_search\",\"summary\":\"S\",\"sources\":[{\"title\":"
                                       "\"A\",\"url\":\"https://a.example\",\"snippet\":\"sa\"}]}");
// Already carries its own "__type", so the same string serves as the streamed line and as the
// expected content.
const QString kPlan =
    QStringLiteral("{\"__type\":\"plan_execution_proposal\",\"planId\":\"p1\",\"title\":\"Plan\"}");

// Tells only that the line is present, not when or how often it was logged.
bool logged(const QString& line) {
    return DebugLog::captured().contains(line);
}

// A pattern such as "/session/{id}/messages" counts the requests for whichever session was named.
// The cast to int lets QCOMPARE take plain literals, since both of its sides need the same type.
int requestsTo(BackendStandin& s, const char* method, const QString& pattern) {
    return int(s.requestsTo(method, pattern).size());
}

// Builds the body of an event stream, where a blank line ends each event: {"Hi", "[DONE] {}"}
// becomes "data: Hi", a blank line, "data: [DONE] {}" and a blank line. A payload must not contain
// a line break itself, as it would split the event.
QByteArray sse(const QStringList& payloads) {
    QByteArray out;
    for (const QString& p : payloads)
        out += "data: " + p.toUtf8() + "\n\n";
    // No payloads give an empty body.
    return out;
}

// Virtual time for one test; the real clock comes back however the test ends.
struct VirtualTime {
    // Clock takes ownership; the raw pointer is kept only to move the time forward. Declare this
    // after the ChatFixture, as the tests do, so that it is destroyed first and the fixture is
    // torn down on the system clock.
    VirtualTime() : clock(new VirtualClock()) { Clock::setInstance(std::unique_ptr<Clock>(clock)); }
    // Replacing the instance gives up the virtual clock, so the pointer below must not be used
    // after this.
    ~VirtualTime() { Clock::setInstance(std::make_unique<SystemClock>()); }
    // Not owned. Time stands still until a test calls advance() on it.
    VirtualClock* clock;
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first, to supply the rows for the test of the same name.
class TstChatCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullExchangeShowsEveryStateThenTheStoredSession();
    void stopBeforeTheStreamIdDoesNothing();
    void stopAfterTheStreamIdAbortsAndReloadsLater();
    void reloadLandingDuringANewerSendKeepsItsMessages();
    void failedReplies_data();
    void failedReplies();
    void errorMarkerThenTextKeepsTheTextAndSkipsTheReload();
    void rejectedContextIsRetriedWithoutIt();
    void secondSendDuringAStreamIsRefused();
    void newChatDuringAStreamLeavesTheReplyWithItsSession();
    void reopenedSessionShowsItsRunningReplyAndStopsIt();
    void sessionOpenedDuringItsReplyIsReadAgainWhenTheReplyEnds();
    void plannerHandOverTakesTheRunningReplyAlong();
    void friendlyErrorTexts_data();
    void friendlyErrorTexts();
    void labelsTitleAndWhatGoesOut();
    void blankMessageSendsNothing();
    void completionRecordOpensProjectPlannerAndCanvas();
    void uiBlockWithCanvasOffIsIgnored();
    void reloadDropsItsResultAfterANewChat();
    void loadChatSessionSortsAndTakesAgentAndTitle();
    void sessionEditing();
    void messageIdsAreUniqueWithinOneMillisecond();
    void signOutForgetsTheSession();
    void pinMessageSavesANote();
};

// Compares the complete list of emitted states for one reply that mixes status, thinking, search,
// text and plan lines. One state more, fewer or in another order fails the test, so a change to
// when the cubit emits has to be reflected in the list.
void TstChatCubit::fullExchangeShowsEveryStateThenTheStoredSession() {
    ChatFixture f;
    auto& stream = f.standin.store<ChatStreamStore>();
    // The order matters: the search result comes before any text, so its placeholder can be seen,
    // and the plan comes between two pieces of text, so it can be seen that the text survives it.
    stream.nextReplyLines = QStringList{
        QStringLiteral("[STATUS] Searching the web"),
        QStringLiteral("[THINKING] Let me think"),
        QStringLiteral("{\"summary\":\"S\",\"sources\":[{\"title\":\"A\",\"url\":\"https://"
                       "a.example\",\"snippet\":\"sa\"}]}"),
        QStringLiteral("Hello"),
        QStringLiteral(" world"),
        QStringLiteral("[STATUS] 📋 Creating project Demo"),
        kPlan,
        QStringLiteral("!"),
    };
    // Extra fields of the completion record that ends the stream; they are checked below as the
    // repository's context usage.
    stream.nextDoneExtra = Json::parse("{\"contextUsed\":10,\"contextWindow\":100,\"warnLevel\":\"ok\"}");
    // A spy records only what is emitted after it was made, so it has to exist before the send.
    QSignalSpy projectChanged(&ProjectChangeNotifier::instance(), &ProjectChangeNotifier::changed);

    // The blanks around the text are removed before it is shown, used as the title or sent.
    await(f.chat->sendMessageToCloud(QStringLiteral("  hi there ")));
    // Polled because the reload goes on after the send has returned. Until it lands, the agent's
    // message still has the search record in front of its text.
    QTRY_COMPARE(f.transcript(), (QStringList{"user:hi there", "agent:Hello world!"}));

    // While there is no text yet, the sources are shown as Markdown. The first text, "Hello",
    // takes the place of this part, but the record and separator in front of it stay.
    const QString placeholder = QStringLiteral("### Search Results\n\n**1. [A](https://a.example)**\nsa");
    const QString search = kRecord + kSep;
    // The columns are: sending or idle, status text, active stream id, thinking text, number of
    // messages, and content of the last message; a dash means not set. The plan replaces the whole
    // content for one state, and the following "!" brings back search and text as "Hello world!",
    // so the text is collected apart from what is shown. At the end the stream id is cleared
    // first, then the sending flag, and last the reload puts in the stored text without the search
    // record.
    const QStringList expected = {
        "sending|-|-|-|0 msgs|-",
        "sending|-|-|-|2 msgs|",
        "sending|-|-|-|2 msgs|",
        "sending|-|-|-|2 msgs|",
        "sending|-|stream-1|-|2 msgs|",
        "sending|Searching the web|stream-1|-|2 msgs|",
        "sending|Searching the web|stream-1|Let me think|2 msgs|",
        "sending|-|stream-1|Let me think|2 msgs|" + search + placeholder,
        "sending|-|stream-1|Let me think|2 msgs|" + search + "Hello",
        "sending|-|stream-1|Let me think|2 msgs|" + search + "Hello world",
        "sending|📋 Creating project Demo|stream-1|Let me think|2 msgs|" + search + "Hello world",
        "sending|-|stream-1|Let me think|2 msgs|" + kPlan,
        "sending|-|stream-1|Let me think|2 msgs|" + search + "Hello world!",
        "sending|-|-|Let me think|2 msgs|" + search + "Hello world!",
        "idle|-|-|Let me think|2 msgs|" + search + "Hello world!",
        "idle|-|-|Let me think|2 msgs|Hello world!",
    };
    QCOMPARE(f.emissions, expected);

    const auto repo = f.repo();
    QCOMPARE(repo->sessionId, std::optional<QString>("session-1"));
    // The title comes from the first message, after trimming.
    QCOMPARE(repo->title, std::optional<QString>("hi there"));
    QCOMPARE(repo->contextUsed, std::optional<qint64>(10));
    QCOMPARE(repo->contextWindow, std::optional<qint64>(100));
    QCOMPARE(repo->warnLevel, std::optional<QString>("ok"));
    // The reload swapped the temporary ids for the stored ones.
    QVERIFY(repo->messages.keys().front().startsWith(QLatin1String("message-")));
    // One notification for the whole reply, although both a status line and a plan line in it
    // concern a project.
    QTRY_COMPARE(projectChanged.size(), 1);
    QTRY_VERIFY(std::holds_alternative<AgentsLoaded>(f.agents->state()));
    // No tool servers enabled: no session was made ahead of the stream.
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/session/new"), 0);
    // The first message of a chat goes out without a session id; "session-1" is learned from the
    // reply. The desktop access value is the string "false", not a JSON boolean.
    const Json body = json::parseObject(f.standin.requestsTo("POST", "/api/v1/chat/stream").front().body);
    QVERIFY(!body.contains("sessionId"));
    QCOMPARE(body["clientContext"]["desktopAccess"], Json("false"));
    QVERIFY(logged("[ChatCubit] project tool ran — firing ProjectChangeNotifier"));
}

// Without a stream id there is nothing to name in an abort request, so stop changes no state,
// sends nothing, and the reply runs on to its normal end.
void TstChatCubit::stopBeforeTheStreamIdDoesNothing() {
    ChatFixture f;
    // The whole reply sits in one chunk with a delay of 150, which leaves a gap between the
    // request and the arrival of the stream id.
    f.standin.script(
        "POST", "/api/v1/chat/stream",
        StandinReply::stream({{150, sse({"[STREAM_ID] s-1", "Hi", "[DONE] {\"sessionId\":\"\"}"})}}));
    auto send = f.chat->sendMessageToCloud(QStringLiteral("hello"));
    // Makes sure the request is under way, so that the stop falls into that gap and not before the
    // send.
    QTRY_COMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream"), 1);
    // The count taken here proves that stop emitted no state at all, not even an unchanged one.
    const int before = int(f.emissions.size());
    await(f.chat->stopCurrentStream());
    QCOMPARE(int(f.emissions.size()), before);
    QVERIFY(logged("[ChatCubit] stopCurrentStream called — activeStreamId=null"));
    await(std::move(send));
    QCOMPARE(f.transcript(), (QStringList{"user:hello", "agent:Hi"}));
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream/{id}/abort"), 0);
    // A completion record without any session id: no reload, no registration.
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
}

// Stop clears the shown stream state at once and asks the backend to abort; the stored session is
// read 800 ms later. The virtual clock lets the test look at both sides of that limit without
// waiting for it.
void TstChatCubit::stopAfterTheStreamIdAbortsAndReloadsLater() {
    ChatFixture f;
    VirtualTime time;
    VirtualClock* clock = time.clock;
    // The reply sends its stream id and the status "Thinking" and then stays open until it is
    // aborted or released.
    f.standin.store<ChatStreamStore>().holdAfterStart = true;

    auto send = f.chat->sendMessageToCloud(QStringLiteral("long task"));
    // The stream id arrives ahead of the status, so once the status is there the id can be
    // compared without polling.
    QTRY_COMPARE(f.repo()->statusText, std::optional<QString>("Thinking"));
    QCOMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));

    // Not awaited yet: the task runs on its own up to its first suspension, so the next checks see
    // the state before the backend can have answered.
    auto stop = f.chat->stopCurrentStream();
    // Cleared at once, before the backend confirms.
    QCOMPARE(f.repo()->activeStreamId, std::nullopt);
    QCOMPARE(f.repo()->statusText, std::nullopt);
    await(std::move(stop));
    // The abort ends the held stream, and with it the send that was waiting on it. Awaiting the
    // send first would hang.
    await(std::move(send));
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream/{id}/abort"), 1);
    QVERIFY(logged("[ChatCubit] Stream aborted — scheduling reload to clean up partial content"));
    QVERIFY(!f.repo()->isSending);

    // Real time passes here but the virtual clock does not move, so the reload must still be
    // pending.
    QTest::qWait(50);
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
    // 799 ms is one short of the delay; the extra millisecond below brings it to 800 and the
    // reload starts.
    clock->advance(799);
    QTest::qWait(20);
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
    clock->advance(1);
    QTRY_COMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 1);
    // The agent's stored message is empty because the stream was stopped before it had sent any
    // text.
    QTRY_COMPARE(f.transcript(), (QStringList{"user:long task", "agent:"}));
}

// The reload left over from a stopped reply brings a stored copy that does not know the message
// sent since. Putting it in would remove that message and end the running state, so the cubit has
// to drop it.
void TstChatCubit::reloadLandingDuringANewerSendKeepsItsMessages() {
    ChatFixture f;
    VirtualTime time;
    f.standin.store<ChatStreamStore>().holdAfterStart = true;
    const QString messages = QStringLiteral("/api/v1/chat/session/{id}/messages");

    auto first = f.chat->sendMessageToCloud(QStringLiteral("long task"));
    QTRY_VERIFY(f.repo()->activeStreamId.has_value());
    // Schedules the reload, which stays pending because the clock stands still.
    await(f.chat->stopCurrentStream());
    await(std::move(first));
    QVERIFY(!f.repo()->isSending);

    // The user sends again before the aborted reply's reload is due.
    auto second = f.chat->sendMessageToCloud(QStringLiteral("next one"));
    // The second reply is held as well, so it is sure to be running when the first reload lands.
    QTRY_VERIFY(f.repo()->activeStreamId.has_value());
    // Makes the first reply's reload due while the second reply streams.
    time.clock->advance(ChatCubit::kAbortReloadDelayMs);
    QTRY_COMPARE(requestsTo(f.standin, "GET", messages), 1);
    // Wait for the stored copy to land, whichever way it is handled.
    const QString kept = QStringLiteral(
        "[ChatCubit] _reloadSessionMessages: a newer send is running — keeping its messages for "
        "session session-1");
    // Waits for either outcome, the copy dropped or the copy applied. If it was applied, the
    // checks that follow fail with a clear reason instead of this line timing out.
    QTRY_VERIFY(logged(kept) || !f.repo()->isSending);
    QVERIFY(f.transcript().contains(QStringLiteral("user:next one")));
    QVERIFY(f.repo()->isSending);
    QVERIFY(logged(kept));
    QVERIFY(f.repo()->activeStreamId.has_value());

    await(f.chat->stopCurrentStream());
    await(std::move(second));
    // No send is newer than this second stop, so its reload is applied and the backend's own copy
    // shows "next one".
    time.clock->advance(ChatCubit::kAbortReloadDelayMs);
    QTRY_COMPARE(requestsTo(f.standin, "GET", messages), 2);
    QTRY_VERIFY(f.transcript().contains(QStringLiteral("user:next one")));
}

// Each row is a way for the stream request to fail and the exact text the user then reads in place
// of the reply.
void TstChatCubit::failedReplies_data() {
    QTest::addColumn<StandinReply>("reply");
    QTest::addColumn<QString>("shown");
    // The error arrives inside a successful stream, not as an HTTP status. The provider's words
    // are shown trimmed, behind the warning sign.
    QTest::newRow("provider's own error") << StandinReply::stream({{0, sse({"[ERROR] Rate limit hit "})}})
                                          << QStringLiteral("\u26A0\uFE0F Rate limit hit");
    // The code in front of the colon picks the text; the rest of the line, "none", is not shown.
    QTest::newRow("provider not configured")
        << StandinReply::stream({{0, sse({"[ERROR] LLM_PROVIDER_NOT_CONFIGURED: none"})}})
        << QStringLiteral(
               "🔑 No AI provider is set up yet.\n\nThis app runs on your own LLM provider — nothing is "
               "sent through anyone else's account. Add one (OpenAI, OpenRouter, Groq, Ollama, or any "
               "OpenAI-compatible endpoint) with your API key, then send your message again.");
    // The status alone picks the text here; the server's word "expired" does not appear in it.
    QTest::newRow("expired token") << StandinReply::json(401, "{\"error\":\"expired\"}")
                                   << QStringLiteral(
                                          "\u26A0\uFE0F Authentication error. Please sign in again.");
    QTest::newRow("server error") << StandinReply::json(502, "{\"error\":\"down\"}")
                                  << QStringLiteral(
                                         "\u26A0\uFE0F Server error. Please try again in a moment.");
    QTest::newRow("not found")
        << StandinReply::json(404, "{\"error\":\"gone\"}")
        << QStringLiteral("\u26A0\uFE0F Agent or session not found (404). Please start a new chat.");
    // A 400 is retried once without the client context; the second 400 is the failure.
    QTest::newRow("bad request")
        << StandinReply::json(400, "{\"error\":\"bad\"}")
        << QStringLiteral("\u26A0\uFE0F The server couldn't process this request (400). Please check your "
                          "input and try again.");
    // A status without a text of its own falls back to the general one, with the "error" field of
    // the body as details.
    QTest::newRow("anything else")
        << StandinReply::json(418, "{\"error\":\"teapot\"}")
        << QStringLiteral("\u26A0\uFE0F Something went wrong. Please try again.\n\nDetails: teapot");
    QTest::newRow("connection dropped")
        << StandinReply::dropConnection()
        << QStringLiteral("\u26A0\uFE0F Connection failed. Please check that the service is running.");
}

void TstChatCubit::failedReplies() {
    QFETCH(StandinReply, reply);
    QFETCH(QString, shown);
    ChatFixture f;
    // Scripted without a count, so the response also answers a retry. The 400 row depends on that,
    // since its second attempt has to fail too.
    f.standin.script("POST", "/api/v1/chat/stream", reply);
    await(f.chat->sendMessageToCloud(QStringLiteral("hello")));
    const auto values = f.repo()->messages.values();
    // The user's message and one more: the error takes the place of the empty agent message
    // instead of adding a third.
    QCOMPARE(values.size(), size_t(2));
    QCOMPARE(values.back().messageType, QStringLiteral("error"));
    QCOMPARE(values.back().content, shown);
    QVERIFY(!f.repo()->isSending);
    QCOMPARE(f.repo()->activeStreamId, std::nullopt);
    // Time for a reload to show up. It must not come, as a stored copy would replace the error
    // text.
    QTest::qWait(50);
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
}

// An error marker does not end the stream. Its text is shown only until more text arrives, and the
// text collected before it is not lost.
void TstChatCubit::errorMarkerThenTextKeepsTheTextAndSkipsTheReload() {
    ChatFixture f;
    // Traced: "Part one" is shown, then the warning with "hiccup", then "Part one and two". The
    // rescue marker drops what was collected, so "Again" starts afresh and is all that remains.
    f.standin.store<ChatStreamStore>().nextReplyLines =
        QStringList{"Part one", "[ERROR] hiccup", " and two", "[RESCUE_DELEGATION]", "Again"};
    await(f.chat->sendMessageToCloud(QStringLiteral("hello")));
    QCOMPARE(f.transcript(), (QStringList{"user:hello", "agent:Again"}));
    // The third column is a dash: the error also clears the active stream id, and the text that
    // follows does not bring it back.
    QVERIFY(f.emissions.contains("sending|-|-|-|2 msgs|\u26A0\uFE0F hiccup"));
    QVERIFY(f.emissions.contains("sending|-|-|-|2 msgs|Part one and two"));
    QTest::qWait(50);
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
}

// A 400 on the first attempt makes the cubit send the same message once more without the client
// context. The user sees one message and one normal reply.
void TstChatCubit::rejectedContextIsRetriedWithoutIt() {
    ChatFixture f;
    // The last argument limits the script to one request; the retry gets the backend's ordinary
    // reply.
    f.standin.script("POST", "/api/v1/chat/stream", StandinReply::json(400, "{\"error\":\"bad context\"}"),
                     1);
    await(f.chat->sendMessageToCloud(QStringLiteral("hello")));
    const auto posts = f.standin.requestsTo("POST", "/api/v1/chat/stream");
    QCOMPARE(posts.size(), 2);
    QVERIFY(json::parseObject(posts[0].body).contains("clientContext"));
    QVERIFY(!json::parseObject(posts[1].body).contains("clientContext"));
    QTRY_COMPARE(f.transcript(), (QStringList{"user:hello", "agent:You said: hello"}));
}

// One chat runs one reply at a time. A send during a reply is dropped, not queued: it adds no
// message and makes no request.
void TstChatCubit::secondSendDuringAStreamIsRefused() {
    ChatFixture f;
    f.standin.store<ChatStreamStore>().holdAfterStart = true;
    auto first = f.chat->sendMessageToCloud(QStringLiteral("first"));
    // The stop further down needs the stream id, so the test goes on only once it is known.
    QTRY_COMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    const QStringList before = f.transcript();

    // Returns although the first reply is still held, because a refused send waits for nothing.
    await(f.chat->sendMessageToCloud(QStringLiteral("second")));
    QCOMPARE(f.transcript(), before);
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream"), 1);
    QVERIFY(f.repo()->isSending);
    QVERIFY(logged("[ChatCubit] Send refused: a reply is still streaming"));

    // The running reply is still stoppable, and a send works again once it has ended.
    await(f.chat->stopCurrentStream());
    await(std::move(first));
    // Without this the next reply would be held too and the await below would not return.
    f.standin.store<ChatStreamStore>().holdAfterStart = false;
    await(f.chat->sendMessageToCloud(QStringLiteral("second")));
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream"), 2);
}

// A running reply belongs to the repository it was started in. Starting a new chat swaps the shown
// repository and leaves the reply writing into the old one.
void TstChatCubit::newChatDuringAStreamLeavesTheReplyWithItsSession() {
    ChatFixture f;
    auto& stream = f.standin.store<ChatStreamStore>();
    stream.holdAfterStart = true;
    auto first = f.chat->sendMessageToCloud(QStringLiteral("first"));
    QTRY_COMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    // Keeps the first repository at hand after the swap, both to compare identities and to read
    // what still arrives in it.
    const std::shared_ptr<ChatRepository> firstChat = f.repo();

    f.chat->newChat();
    QVERIFY(f.repo() != firstChat);
    QVERIFY(f.repo()->messages.isEmpty());
    QVERIFY(!f.repo()->isSending);
    QCOMPARE(f.repo()->activeStreamId, std::nullopt);

    // The new chat sends on its own while the first reply still runs.
    stream.holdAfterStart = false;
    await(f.chat->sendMessageToCloud(QStringLiteral("second")));
    QTRY_COMPARE(f.transcript(), (QStringList{"user:second", "agent:You said: second"}));
    // The hold was lifted only for new streams; stream-1 is still held, so two replies overlapped
    // here.
    QVERIFY(firstChat->isSending);

    // The first reply's tokens land in its own chat, never in the one shown.
    const std::shared_ptr<ChatRepository> secondChat = f.repo();
    releaseHeldStream(f.standin, QStringLiteral("stream-1"));
    // The first send has to be finished before its results are read, and before the fixture goes
    // away.
    await(std::move(first));
    QVERIFY(f.repo() == secondChat);
    QCOMPARE(f.transcript(), (QStringList{"user:second", "agent:You said: second"}));
    QCOMPARE(ChatFixture::transcriptOf(*firstChat), (QStringList{"user:first", "agent:You said: first"}));
    QVERIFY(!firstChat->isSending);
    QCOMPARE(firstChat->activeStreamId, std::nullopt);
    const std::optional<QString> firstSession = firstChat->sessionId;
    // The two chats must have got sessions of their own, although both were started without an id.
    QVERIFY(firstSession && firstSession != secondChat->sessionId);

    // Its session, opened again, shows the finished reply.
    await(f.chat->loadChatSession(*firstSession, std::nullopt, std::nullopt));
    QCOMPARE(f.transcript(), (QStringList{"user:first", "agent:You said: first"}));
}

// When the session being opened is known to have a running reply, the cubit shows that live
// repository again rather than the stored copy. That only works if the session id was known before
// the reply ended, which is why a tool server is enabled.
void TstChatCubit::reopenedSessionShowsItsRunningReplyAndStopsIt() {
    ChatFixture f;
    // An enabled tool server makes the session before the stream, so its id is known at once.
    f.setServers({ChatFixture::entry(QStringLiteral("Docs"), McpServerType::custom,
                                     QStringLiteral("http://docs.example/sse"))});
    f.standin.store<ChatStreamStore>().holdAfterStart = true;
    auto send = f.chat->sendMessageToCloud(QStringLiteral("long task"));
    QTRY_COMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    const std::optional<QString> session = f.repo()->sessionId;
    QVERIFY(session);

    // The reply's chat is no longer shown, yet it has to stay reachable by its session id.
    f.chat->newChat();
    QVERIFY(f.repo()->messages.isEmpty());
    QCOMPARE(f.repo()->activeStreamId, std::nullopt);
    // Stop in the new chat stops nothing.
    await(f.chat->stopCurrentStream());
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream/{id}/abort"), 0);

    // Messages, status and stream id are back as they were, so the reply can be stopped again from
    // here.
    await(f.chat->loadChatSession(*session, std::nullopt, std::nullopt));
    QCOMPARE(f.transcript(), (QStringList{"user:long task", "agent:"}));
    QVERIFY(f.repo()->isSending);
    QCOMPARE(f.repo()->statusText, std::optional<QString>("Thinking"));
    QCOMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    // The session was not read from the backend: the live reply is what it shows.
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);

    await(f.chat->stopCurrentStream());
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream/{id}/abort"), 1);
    await(std::move(send));
    QVERIFY(!f.repo()->isSending);
}

// The other case: without a tool server the running chat has no session id yet, so opening its
// session cannot be matched to it. The stored copy is shown first, and the end of the reply has it
// read again.
void TstChatCubit::sessionOpenedDuringItsReplyIsReadAgainWhenTheReplyEnds() {
    ChatFixture f;
    f.standin.store<ChatStreamStore>().holdAfterStart = true;
    auto send = f.chat->sendMessageToCloud(QStringLiteral("first"));
    QTRY_COMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    // The chat learns its session id only when the reply ends; the backend lists it already.
    QCOMPARE(f.repo()->sessionId, std::nullopt);
    f.chat->newChat();
    // The first session of a fresh backend is "session-1"; the id is written out because the chat
    // itself cannot supply it yet.
    await(f.chat->loadChatSession(QStringLiteral("session-1"), std::nullopt, std::nullopt));
    // Only the user's message is stored so far, and this copy does not count as sending.
    QCOMPARE(f.transcript(), (QStringList{"user:first"}));
    QVERIFY(!f.repo()->isSending);

    releaseHeldStream(f.standin, QStringLiteral("stream-1"));
    await(std::move(send));
    // Polled, because the second read starts only when the reply has ended.
    QTRY_COMPARE(f.transcript(), (QStringList{"user:first", "agent:You said: first"}));
    QCOMPARE(f.repo()->sessionId, std::optional<QString>("session-1"));
}

// Unlike newChat(), the hand-over moves the messages and the running reply into the new
// repository, so the text that is still to come lands in the planner's chat.
void TstChatCubit::plannerHandOverTakesTheRunningReplyAlong() {
    ChatFixture f;
    f.standin.store<ChatStreamStore>().holdAfterStart = true;
    auto send = f.chat->sendMessageToCloud(QStringLiteral("plan my shop"));
    QTRY_COMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    const std::shared_ptr<ChatRepository> before = f.repo();

    f.chat->handOverToPlanner();
    // A different repository with the same content: the identity check shows that the chat was
    // really swapped and not just given another agent.
    QVERIFY(f.repo() != before);
    QCOMPARE(f.repo()->selectedAgentName, std::optional<QString>("project-planner"));
    QCOMPARE(f.transcript(), (QStringList{"user:plan my shop", "agent:"}));
    QVERIFY(f.repo()->isSending);
    QCOMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));

    releaseHeldStream(f.standin, QStringLiteral("stream-1"));
    await(std::move(send));
    QTRY_COMPARE(f.transcript(), (QStringList{"user:plan my shop", "agent:You said: plan my shop"}));
    QVERIFY(!f.repo()->isSending);
    QCOMPARE(f.repo()->sessionId, std::optional<QString>("session-1"));
}

// Checks the choice of text without any network. The "kind" column picks the exception class, and
// "status" holds an HTTP status, or the waiting time in milliseconds for a time-out.
void TstChatCubit::friendlyErrorTexts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shown");
    const QString badRequest = QStringLiteral(
        "⚠️ The server couldn't process this request (400). Please check your input and try again.");
    const QString auth = QStringLiteral("⚠️ Authentication error. Please sign in again.");
    const QString notFound =
        QStringLiteral("⚠️ Agent or session not found (404). Please start a new chat.");
    const QString server = QStringLiteral("⚠️ Server error. Please try again in a moment.");
    const QString connection =
        QStringLiteral("⚠️ Connection failed. Please check that the service is running.");
    const QString details = QStringLiteral("⚠️ Something went wrong. Please try again.\n\nDetails: ");
    QTest::newRow("400") << "api"
                         << "Stream failed" << 400 << "" << badRequest;
    // The message says "Token expired", but 401 alone leads to this text, just as 403 does in the
    // next row with a neutral message.
    QTest::newRow("401") << "api"
                         << "Token expired" << 401 << "" << auth;
    QTest::newRow("403") << "api"
                         << "Stream failed" << 403 << "" << auth;
    QTest::newRow("404") << "api"
                         << "Stream failed" << 404 << "" << notFound;
    QTest::newRow("500") << "api"
                         << "Stream failed" << 500 << "" << server;
    QTest::newRow("502") << "api"
                         << "Stream failed" << 502 << "" << server;
    QTest::newRow("503") << "api"
                         << "Stream failed" << 503 << "" << server;
    // Digits in the text choose nothing: only the status does. The details are the server's own
    // words, or what kind of failure it was; never the client's names.
    QTest::newRow("418 naming 500 in its body") << "api"
                                                << "Stream failed" << 418 << "quota 500 of 404 used"
                                                << details + QStringLiteral("quota 500 of 404 used");
    QTest::newRow("418 without a body")
        << "api"
        << "Stream failed" << 418 << "" << details + QStringLiteral("The server refused the request.");
    // Status 0 stands for a request that got no HTTP answer. The 404 in the bot's name must not
    // select the "not found" text.
    QTest::newRow("no status, message with 404")
        << "api"
        << "Agent 404-bot failed" << 0 << ""
        << details + QStringLiteral("The connection failed. Please check it and try again.");
    QTest::newRow("refused connection naming port 50032")
        << "socket"
        << "Connection refused (127.0.0.1:50032)" << 0 << "" << connection;
    QTest::newRow("refused connection naming port 4001")
        << "socket"
        << "Host 10.0.0.4001 unreachable" << 0 << "" << connection;
    // The 40000 is the time waited, and the 500 in the message is just text; neither may be taken
    // for a server error.
    QTest::newRow("time-out after 40.0 s")
        << "timeout"
        << "POST /stream 500" << 40000 << ""
        << QStringLiteral("⚠️ The request timed out. Please try again.");
    // A plain failure has no status to go by, so its own message becomes the details, 401
    // included.
    QTest::newRow("plain failure naming 401")
        << "plain"
        << "HTTP 401 seen upstream" << 0 << "" << details + QStringLiteral("HTTP 401 seen upstream");
    // This message marks the body as the provider's own words: they are trimmed and shown as they
    // are, and the 502 is passed over.
    QTest::newRow("provider's own text with 404")
        << "api"
        << "PROVIDER_ERROR_AUTHORED" << 502 << " Model gpt-x returned 404 "
        << "⚠️ Model gpt-x returned 404";
    // The code for a missing provider goes before the status, so 428 does not lead to the general
    // text.
    QTest::newRow("no provider")
        << "api"
        << "LLM_PROVIDER_NOT_CONFIGURED" << 428 << "LLM_PROVIDER_NOT_CONFIGURED"
        << QStringLiteral(
               "🔑 No AI provider is set up yet.\n\nThis app runs on your own LLM provider — nothing is sent "
               "through anyone else's account. Add one (OpenAI, OpenRouter, Groq, Ollama, or any "
               "OpenAI-compatible endpoint) with your API key, then send your message again.");
}

void TstChatCubit::friendlyErrorTexts() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, shown);
    // Held as the base class, so the function under test has to find out the real type itself, as
    // it does for a caught exception.
    std::unique_ptr<std::exception> error;
    if (kind == QLatin1String("api"))
        error = std::make_unique<ApiException>(message, status, body);
    else if (kind == QLatin1String("socket"))
        error = std::make_unique<SocketException>(message);
    else if (kind == QLatin1String("timeout"))
        error = std::make_unique<TimeoutException>(message, status);
    else
        error = std::make_unique<PlainException>(message);
    // Called on the class, without a chat or a fixture.
    QCOMPARE(ChatCubit::_friendlyErrorMessage(*error), shown);
}

// Follows everything attached to a message to its two destinations: the labels on the shown
// message and the request body. Sending also empties the attachments and context references, so
// they do not go out again with the next message.
void TstChatCubit::labelsTitleAndWhatGoesOut() {
    ChatFixture f;
    // The label shows just the last folder, "proj", despite the trailing backslash; the request
    // carries the path unchanged.
    f.chat->setPinnedHostPath(QStringLiteral("C:\\work\\proj\\"));
    f.chat->addAttachment(AttachmentDraft("a.txt", "text/plain", "A", "text", false, std::nullopt));
    // A draft marked with a problem stays out of both the labels and the request, which is why one
    // attachment is expected below.
    f.chat->addAttachment(
        AttachmentDraft("big.png", "image/png", "", "base64", true, QStringLiteral("too big")));
    f.chat->addContextRef(ProjectContextRef("TASK", "t1", "Task one"));
    f.home->setActiveProject(QStringLiteral("p-1"), QStringLiteral("Demo"));
    // Ten characters over the title's limit: the title becomes the first fifty and "...".
    const QString sixty(60, QLatin1Char('x'));

    // Not awaited, so the message can be read while it still has its temporary id and before
    // anything has come back.
    auto send = f.chat->sendMessageToCloud(sixty);
    // The temporary message, before the reload swaps in the stored one.
    const Message user = f.chat->getStateRepo()->messages.values().front();
    await(std::move(send));
    QCOMPARE(user.attachmentLabels, (QStringList{"📁 proj", "📎 a.txt"}));
    QCOMPARE(user.senderId, QStringLiteral("u1"));
    // The stored message that the reload after the reply swapped in carries no labels; what
    // was sent still shows.
    QTRY_VERIFY(f.repo()->messages.values().front().id != user.id);
    const Message stored = f.repo()->messages.values().front();
    QCOMPARE(stored.content, sixty);
    QCOMPARE(stored.attachmentLabels, user.attachmentLabels);
    QCOMPARE(f.repo()->title, std::optional<QString>(QString(50, QLatin1Char('x')) + "..."));
    QVERIFY(f.repo()->attachments.isEmpty());
    QVERIFY(f.repo()->contextRefs.isEmpty());

    const Json body = json::parseObject(f.standin.requestsTo("POST", "/api/v1/chat/stream").front().body);
    QCOMPARE(body["attachments"].size(), size_t(1));
    QCOMPARE(body["attachments"][0]["fileName"], Json("a.txt"));
    QCOMPARE(body["contextRefs"][0]["id"], Json("t1"));
    QCOMPARE(body["projectId"], Json("p-1"));
    QCOMPARE(body["clientContext"]["projectName"], Json("Demo"));
    QCOMPARE(body["clientContext"]["pinnedHostPath"], Json("C:\\work\\proj\\"));
    // No agent was chosen, so the field is left out rather than sent empty.
    QVERIFY(!body.contains("agentName"));

    // A title stays once set; exactly fifty characters are used whole.
    ChatFixture g;
    // The boundary case: fifty characters fit, so nothing is cut and no dots are added.
    const QString fifty(50, QLatin1Char('y'));
    await(g.chat->sendMessageToCloud(fifty));
    QCOMPARE(g.repo()->title, std::optional<QString>(fifty));
}

// Blanks and line breaks trim to nothing, and the send ends before it emits a state or makes a
// request.
void TstChatCubit::blankMessageSendsNothing() {
    ChatFixture f;
    await(f.chat->sendMessageToCloud(QStringLiteral("   \n ")));
    QVERIFY(f.emissions.isEmpty());
    QVERIFY(logged("Cannot send empty message"));
    QCOMPARE(requestsTo(f.standin, "POST", "/api/v1/chat/stream"), 0);
}

// One completion record asks for three things at once: open a project, switch to the planner, and
// show a canvas. The planner switch replaces the chat, so it has to come before the canvas content
// is added, or that content would stay behind in the old chat.
void TstChatCubit::completionRecordOpensProjectPlannerAndCanvas() {
    ChatFixture f;
    auto& stream = f.standin.store<ChatStreamStore>();
    stream.nextReplyLines = QStringList{"Done."};
    // The record gives a project id but no name, so the id "p-9" is used as the name too.
    stream.nextDoneExtra = Json::parse("{\"newSessionId\":\"s-new\",\"openProjectId\":\"p-9\","
                                       "\"openProjectPlanner\":true,\"canvasPayload\":{\"kind\":\"board\"}}");
    // Both spies watch process-wide servers and have to be in place before the send.
    QSignalSpy opened(&ProjectUiCallbackServer::instance(), &ProjectUiCallbackServer::onOpenProjectRequest);
    QSignalSpy vision(&VisionChatCallbackServer::instance(), &VisionChatCallbackServer::onOpenVisionAgent);

    await(f.chat->sendMessageToCloud(QStringLiteral("make a project")));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.front().front().value<OpenProjectRequest>().projectId, QStringLiteral("p-9"));
    QCOMPARE(f.home->state().activeProjectId(), std::optional<QString>("p-9"));
    QCOMPARE(f.home->state().activeProjectName(), std::optional<QString>("p-9"));
    QCOMPARE(vision.size(), 1);
    // The planner switch starts a new chat; the canvas reply goes into that one.
    QCOMPARE(f.repo()->selectedAgentName, std::optional<QString>("project-planner"));
    // The payload goes to two places: an entry on the canvas and a line of JSON below the reply
    // text.
    QCOMPARE(f.canvas->state().entries.size(), size_t(1));
    QCOMPARE(f.transcript(), (QStringList{"agent:Done.\n{\"kind\":\"board\"}"}));
    // No reload follows, so the added JSON line stays in the transcript.
    QTest::qWait(50);
    QCOMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
}

// The same reply with the setting off and on. Off, the block is dropped and the stored reply is
// reloaded; on, it is added below the text and the reload is left out.
void TstChatCubit::uiBlockWithCanvasOffIsIgnored() {
    ChatFixture f;
    // A changed copy is emitted as a new state, so the chat sees the setting as it would after a
    // change by the user.
    SettingsState off = f.settings->state();
    off.uiCanvasEnabled = false;
    f.settings->emitState(off);
    f.standin.store<ChatStreamStore>().nextReplyLines =
        QStringList{"Text", "{\"__type\":\"ks_ui\",\"blocks\":[]}"};
    await(f.chat->sendMessageToCloud(QStringLiteral("ui please")));
    // Looks through each emitted state, so a block that was shown only for a moment would fail
    // too.
    QVERIFY(!f.emissions.join('\n').contains("ks_ui"));
    // Nothing was shown in its place, so the stored reply is reloaded as usual.
    QTRY_COMPARE(requestsTo(f.standin, "GET", "/api/v1/chat/session/{id}/messages"), 1);

    // A second fixture with the setting left as it comes, which has the blocks on.
    ChatFixture g;
    g.standin.store<ChatStreamStore>().nextReplyLines =
        QStringList{"Text", "{\"__type\":\"ks_ui\",\"blocks\":[]}"};
    await(g.chat->sendMessageToCloud(QStringLiteral("ui please")));
    QCOMPARE(g.transcript().back(), QStringLiteral("agent:Text\n{\"__type\":\"ks_ui\",\"blocks\":[]}"));
    QTest::qWait(50);
    QCOMPARE(requestsTo(g.standin, "GET", "/api/v1/chat/session/{id}/messages"), 0);
}

// A reload remembers which repository it was started for. If another one is shown when the answer
// arrives, the answer is dropped and the new chat stays empty.
void TstChatCubit::reloadDropsItsResultAfterANewChat() {
    ChatFixture f;
    // The answer is delayed by 200 so that the new chat is started while the request is still
    // open.
    f.standin.script("GET", "/api/v1/chat/session/{id}/messages",
                     StandinReply::stream({{200, "{\"content\":[]}"}}, StandinReply::End::Finish));
    // Returns when the reply has ended; it does not wait for the reload.
    await(f.chat->sendMessageToCloud(QStringLiteral("hello")));
    f.chat->newChat();
    QTRY_VERIFY(
        logged("[ChatCubit] _reloadSessionMessages: repo replaced during fetch — aborting stale emit for "
               "session session-1"));
    QVERIFY(f.repo()->messages.isEmpty());
}

void TstChatCubit::loadChatSessionSortsAndTakesAgentAndTitle() {
    ChatFixture f;
    auto& store = WorkspaceStore::of(f.standin);
    StandinSession& s = store.addSession(QStringLiteral("code-agent"));
    // Makes a stored user message; the time is in the caller's hands so that the order can be
    // mixed up.
    auto message = [](const char* id, qint64 at, const char* text) {
        Json m = Json::object();
        m["id"] = id;
        m["senderId"] = "u1";
        m["content"] = text;
        m["timestamp"] = at;
        m["messageType"] = "user";
        return m;
    };
    // Stored newest first on purpose: 2000 comes before 1000, and loading has to sort them by
    // time.
    s.messages = {message("m2", 2000, "second"), message("m1", 1000, "first")};
    const QString id = s.id;
    // A different agent from the one loaded next, so that the change can be seen.
    f.chat->setSelectedAgent(QStringLiteral("chat-agent"));
    // Choosing the agent may have emitted a state already; only the states from loading are to be
    // counted.
    f.emissions.clear();

    await(f.chat->loadChatSession(id, QStringLiteral("code-agent"), QStringLiteral("Old chat")));
    QCOMPARE(f.emissions.size(), 2);
    QCOMPARE(f.transcript(), (QStringList{"user:first", "user:second"}));
    QCOMPARE(f.repo()->sessionId, std::optional<QString>(id));
    QCOMPARE(f.repo()->title, std::optional<QString>("Old chat"));
    QCOMPARE(f.repo()->selectedAgentName, std::optional<QString>("code-agent"));
    QCOMPARE(f.repo()->stateConfig, std::nullopt);

    // An empty agent name keeps the agent; an empty title leaves the session untitled.
    await(f.chat->loadChatSession(id, QString(), QString()));
    QCOMPARE(f.repo()->selectedAgentName, std::optional<QString>("code-agent"));
    QCOMPARE(f.repo()->title, std::nullopt);

    // A session that cannot be read opens empty.
    await(f.chat->loadChatSession(QStringLiteral("missing"), QString(), QString()));
    QVERIFY(f.repo()->messages.isEmpty());
    QVERIFY(
        logged("[ChatCubit] Error loading chat session missing: Exception: Failed to load session messages"));
}

// Walks through the edits a chat allows between sends, then through when switching agents keeps
// the repository and when it starts a new one. The steps build on each other, so their order
// matters.
void TstChatCubit::sessionEditing() {
    ChatFixture f;
    f.chat->setSelectedAgent(QStringLiteral("chat-agent"));
    f.chat->setPinnedHostPath(QStringLiteral("/home/u/proj"));
    // Five are offered and four are kept; the last is refused with a log line.
    for (int i = 0; i < 5; ++i)
        f.chat->addAttachment(
            AttachmentDraft(QString::number(i), "text/plain", "x", "text", false, std::nullopt));
    QCOMPARE(f.repo()->attachments.size(), 4);
    QVERIFY(logged("[ChatCubit] Max attachments reached (4)"));
    f.chat->addContextRef(ProjectContextRef("TASK", "t1", "One"));
    // Same type and id as the one before, so it is not added again, even under another title.
    f.chat->addContextRef(ProjectContextRef("TASK", "t1", "Renamed"));
    QCOMPARE(f.repo()->contextRefs.size(), 1);
    // Five more after the one already there would make six; the list stops at five.
    for (int i = 2; i <= 6; ++i)
        f.chat->addContextRef(ProjectContextRef("NOTE", QString::number(i), "n"));
    QCOMPARE(f.repo()->contextRefs.size(), 5);
    // An index past the end is ignored instead of removing something or failing.
    f.chat->removeContextRef(7);
    QCOMPARE(f.repo()->contextRefs.size(), 5);
    f.chat->setMode(QStringLiteral("plan"));
    QVERIFY(f.repo()->planMode);
    f.chat->setMode(QStringLiteral("chat"));
    QVERIFY(!f.repo()->planMode && !f.repo()->learnMode);

    // With an empty transcript a switch only changes the agent.
    const auto before = f.repo();
    // With no messages there is nothing to keep apart, so the repository stays the same.
    f.chat->switchAgent(QStringLiteral("code-agent"));
    QCOMPARE(f.repo(), before);
    await(f.chat->sendMessageToCloud(QStringLiteral("hi")));
    // Ids starting with "message-" are the stored ones, so the reload is over and cannot interfere
    // with the steps below.
    QTRY_VERIFY(!f.repo()->messages.isEmpty() && f.repo()->messages.keys().front().startsWith("message-"));
    const auto withTranscript = f.repo();
    // This agent is already selected, so the transcript is kept. Below, "morvik" is a different
    // one and starts a new chat.
    f.chat->switchAgent(QStringLiteral("code-agent"));
    QCOMPARE(f.repo(), withTranscript);
    // Setting up the chat again must not throw away a transcript that is there; on the empty chat
    // further down it sets the Home configuration.
    f.chat->initChat();
    QCOMPARE(f.repo(), withTranscript);
    f.chat->switchAgent(QStringLiteral("morvik"));
    QVERIFY(f.repo() != withTranscript);
    QVERIFY(f.repo()->messages.isEmpty());
    QCOMPARE(f.repo()->selectedAgentName, std::optional<QString>("morvik"));
    // The pinned path outlives the switch of repository, unlike the messages. An empty path
    // removes it.
    QCOMPARE(f.chat->pinnedHostPath(), std::optional<QString>("/home/u/proj"));
    f.chat->setPinnedHostPath(QString());
    QCOMPARE(f.chat->pinnedHostPath(), std::nullopt);
    f.chat->initChat();
    QCOMPARE(f.repo()->stateConfig, std::optional<EditorStateConfig>(EditorStateConfig::Home));
}

// Ids are made from the time in milliseconds. The clock stands still here, so the second call
// would repeat the first id and is moved up by one instead.
void TstChatCubit::messageIdsAreUniqueWithinOneMillisecond() {
    ChatFixture f;
    VirtualTime time;
    const QString a = f.chat->_generateTempMessageId();
    const QString b = f.chat->_generateTempMessageId();
    QCOMPARE(a, QStringLiteral("1700000000000"));
    QCOMPARE(b, QStringLiteral("1700000000001"));
}

// Signing out replaces the whole chat while a reply is still running. The old reply must neither
// block the next user's send nor write into the new transcript.
void TstChatCubit::signOutForgetsTheSession() {
    ChatFixture f;
    f.standin.store<ChatStreamStore>().holdAfterStart = true;
    auto send = f.chat->sendMessageToCloud(QStringLiteral("secret"));
    QTRY_COMPARE(f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    // The old send is still suspended at this point and goes on later, when its chat is no longer
    // the one in use.
    f.replaceChat();
    QVERIFY(f.repo()->messages.isEmpty());
    // The next user can send although the previous user's reply has not ended.
    f.standin.store<ChatStreamStore>().holdAfterStart = false;
    await(f.chat->sendMessageToCloud(QStringLiteral("mine")));
    QTRY_COMPARE(f.transcript(), (QStringList{"user:mine", "agent:You said: mine"}));
    // The previous user's reply ends now; nothing of it reaches the new transcript.
    await(f.env.backend().client<ChatApi>().abortStream(QStringLiteral("stream-1"), QStringLiteral("tok")));
    // The old send must be able to run to its end after its chat was replaced; only then is the
    // transcript compared again.
    await(std::move(send));
    QCOMPARE(f.transcript(), (QStringList{"user:mine", "agent:You said: mine"}));
}

void TstChatCubit::pinMessageSavesANote() {
    ChatFixture f;
    // Presents the local tool server as reachable, which the "ws-reverse" address in the request
    // below relies on.
    McpServerService::instance().setBridgeForTests(true, true, QString());
    f.home->setActiveProject(QStringLiteral("p-1"), QStringLiteral("Demo"));
    QSignalSpy notes(&NoteChangeNotifier::instance(), &NoteChangeNotifier::changed);
    // The result is the name of the saved file, for the caller to show.
    const QString file = await(f.chat->pinMessage(QStringLiteral("Remember this")));
    QVERIFY(!file.isEmpty());
    QTRY_COMPARE(notes.size(), 1);
    const Json body = json::parseObject(f.standin.requestsTo("POST", "/api/v1/note").front().body);
    QCOMPARE(body["mcpUrl"], Json("ws-reverse://u1"));
    QCOMPARE(body["projectId"], Json("p-1"));

    // No note back: the default name.
    f.standin.script("POST", "/api/v1/note", StandinReply::json(500, "{}"));
    QCOMPARE(await(f.chat->pinMessage(QStringLiteral("Again"))), QStringLiteral("note.md"));
    QTRY_COMPARE(notes.size(), 2);
}

KS_TEST_MAIN(TstChatCubit)
} // namespace KS_TEST_UNIT

#include "tst_chat_cubit.moc"
