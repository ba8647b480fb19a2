/*
 * Answers a chat message with an event stream that can be aborted while it runs. A post checks the
 * request, stores the user's message, chooses the reply lines and hands them to a step that writes
 * one line per timer shot. The store's `live` map carries a stream from shot to shot; each step
 * looks its stream up again, so erasing the entry is what stops it. A finished or aborted stream
 * leaves its text as an agent message in the workspace session. A stream can also be parked after
 * its first line until it is released.
 */
#include "routes/chat_stream_routes.h"

#include "backend_standin.h"
#include "routes/identity_standin.h"
#include "routes/project_store.h"
#include "routes/reply_demos.h"
#include "routes/task_plan_demo.h"
#include "routes/workspace_store.h"
#include "shared/json.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace ks::inline standin {

namespace {
using Params = BackendStandin::Params;

// Shared by the streams started here; `no-cache` keeps a cache from serving a stored reply without
// asking again.
const HttpResponder::Headers kStreamHeaders = {{"Content-Type", "text/event-stream; charset=utf-8"},
                                               {"Cache-Control", "no-cache"}};

// The empty line closes an event, so one payload becomes one event: "[ABORTED]" is sent as "data:
// [ABORTED]" and a blank line.
QByteArray event(const QString& payload) {
    return "data: " + payload.toUtf8() + "\n\n";
}

// "Bearer " has seven characters, so more than seven means that some token follows. Which token it
// is does not matter here.
bool hasBearer(const HttpRequest& request) {
    const QByteArray auth = request.header("Authorization");
    return auth.startsWith("Bearer ") && auth.size() > 7;
}

// Whether a payload line is reply text (not a marker and not a JSON record).
bool isReplyText(const QString& payload) {
    // The bracket is tested on the raw line: "[STATUS] Thinking" is a marker, while " [x]", with
    // the leading space of a later word, is text. The brace is tested after trimming.
    return !payload.startsWith(QLatin1Char('[')) && !payload.trimmed().startsWith(QLatin1Char('{'));
}

// The reply echoes the message word by word, after a status line. Tokens
// after the first carry their leading space behind the one space that the line format drops.
QStringList replyLines(const QString& message, const QString& tail) {
    QStringList lines{QStringLiteral("[STATUS] Thinking")};
    QString text = QStringLiteral("You said: ") + message;
    if (!tail.isEmpty())
        text += QLatin1Char(' ') + tail;
    // The message "hi all" without a tail gives the status line and then "You", " said:", " hi", "
    // all". Joined, these read as the sentence again; runs of several spaces shrink to one.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size(); ++i)
        lines.append(i == 0 ? words[i] : QLatin1Char(' ') + words[i]);
    return lines;
}

// The demo reply a message that mentions markdown gets: headings, a table, a task list, a
// quote and code in two languages, so a person can watch rich text stream in.
const QString kMarkdownDemo = QStringLiteral(
    "## Release checklist :rocket:\n\n"
    "Here is where the **release** stands, with `ks_chat` built in *Release* mode and ~~no~~ all tests "
    "green.\n\n"
    "| Area | Owner | State |\n|---|---|---|\n| Chat | Ada | Done |\n| Notes | Lin | Review |\n"
    "| Sync | Sam | Open |\n\n"
    "### Tasks\n\n- [x] Freeze the API\n- [x] Update the changelog\n- [ ] Tag the build\n\n"
    "> Ship small, ship often.\n\n"
    "1. Build the app\n2. Run the tests\n\n"
    "```python\ndef release(version: str) -> bool:\n    \"\"\"Tags and publishes a build.\"\"\"\n"
    "    if not version:\n        return False\n    print(f\"Releasing {version}\")  # log it\n    return "
    "True\n```\n\n"
    "```cpp\n#include <iostream>\n\nint main() {\n    std::cout << \"Hello, release!\" << std::endl;\n"
    "    return 0;\n}\n```\n\n"
    "See the [release notes](https://example.com/notes) for details :tada:");

// Asked for a diagram, the stand-in answers with a short explanation, a flowchart whose last
// step links out, and a class diagram with a title.
const QString kDiagramDemo = QStringLiteral(
    "Here is how a release moves from a merged change to the users. Each step waits for the one "
    "before it; a failed check sends the change back.\n\n"
    "```mermaid\nflowchart TD\n    A[Merge change] --> B{Tests green?}\n    B -- yes --> C[Build release]\n"
    "    B -- no --> A\n    C --> D[Sign and publish]\n    D --> E[Users update]\n"
    "    click E href \"https://example.com/releases\" \"Release notes\"\n```\n\n"
    "The release itself is a small record:\n\n"
    "```mermaid\n---\ntitle: Release record\n---\nclassDiagram\n    class Release {\n        +String "
    "version\n"
    "        +Date published\n        +publish()\n    }\n    class Artifact {\n        +String platform\n"
    "        +String checksum\n    }\n    Release \"1\" *-- \"many\" Artifact : contains\n```");

// Asked for diagram kinds, the stand-in answers with kinds that bring colours and sizes of their
// own: a commit graph, an entity-relationship diagram, a pie, a C4 context and a class diagram
// with a two-way inheritance.
const QString kDiagramKindsDemo = QStringLiteral(
    "A commit graph:\n\n"
    "```mermaid\ngitGraph\n    commit\n    branch feature\n    checkout feature\n    commit\n"
    "    checkout main\n    merge feature\n    commit\n```\n\n"
    "The shop's data:\n\n"
    "```mermaid\nerDiagram\n    CUSTOMER ||--o{ ORDER : places\n    ORDER ||--|{ LINE-ITEM : contains\n"
    "    CUSTOMER {\n        string name\n        string custNumber PK\n    }\n```\n\n"
    "Where the time went:\n\n"
    "```mermaid\npie title Time spent\n    \"Reading\" : 24\n    \"Writing\" : 19\n    \"Meetings\" : 15\n"
    "    \"Review\" : 12\n    \"Testing\" : 11\n    \"Email\" : 8\n```\n\n"
    "The system in context:\n\n"
    "```mermaid\nC4Context\n    title System context\n    Person(user, \"User\", \"Someone who chats\")\n"
    "    System(app, \"Desktop app\", \"Shows replies\")\n"
    "    System_Ext(backend, \"Backend\", \"Runs the agents\")\n    Rel(user, app, \"Uses\")\n"
    "    Rel(app, backend, \"Calls\", \"HTTPS\")\n```\n\n"
    "And the animals, with `Animal <|--|> Zebra` for the two-way link:\n\n"
    "```mermaid\nclassDiagram\n    Animal <|--|> Zebra\n    Animal <|-- Duck\n    Animal : +int age\n"
    "    Zebra : +bool is_wild\n    Duck : +swim()\n```");

// Cuts a demo into the same form as the echo, but at line breaks too, since a break inside a
// payload would split the event's data line. The streamed words therefore carry no line breaks,
// which is why the callers also set the full text as the stored reply.
QStringList demoLines(const QString& text) {
    QStringList lines{QStringLiteral("[STATUS] Thinking")};
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[ \\n]+")), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size(); ++i)
        lines.append(i == 0 ? words[i] : QLatin1Char(' ') + words[i]);
    return lines;
}

// Whether a message asks for a change to the code (and is not the hand-over of approved work).
bool asksForChange(const QString& message) {
    // Compiled once, at the first call. The word boundaries let "Add a test" match but not
    // "address".
    static const QRegularExpression verbs(
        QStringLiteral("\\b(add|fix|change|implement|refactor|build|update|create|remove|rename)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // Case counts for the "Proceed" test, and only the start of the message is looked at.
    return !message.startsWith(QStringLiteral("Proceed")) && verbs.match(message).hasMatch();
}

// One list shared by every step, read only: a step costs one line, not a copy of the list.
using SharedLines = std::shared_ptr<const QStringList>;

// Writes the line at `index`, then has a timer call it for the next one. The call that finds no
// line left stores the reply, sends the closing record and drops the stream.
void streamLines(BackendStandin* standin, QString streamId, SharedLines lines, int index) {
    auto& store = standin->store<ChatStreamStore>();
    // Looked up in each step, not captured: an abort between two shots erases the entry, and the
    // shot still pending then ends here without writing.
    auto it = store.live.find(streamId);
    if (it == store.live.end() || !it->second.responder)
        return;
    HttpResponder* responder = it->second.responder;
    if (index < lines->size()) {
        const QString& line = lines->at(index);
        // Collects the text sent so far. An abort stores exactly this, and a normal end does so
        // when no separate stored reply was set.
        if (isReplyText(line))
            it->second.replyText += line;
        responder->write(event(line));
        // With the responder as context, Qt drops the shot if the responder is destroyed first.
        // Even a delay of 0 goes through the event loop, so long replies do not deepen the call
        // stack.
        QTimer::singleShot(store.tokenDelayMs, responder, [standin, streamId, lines, index] {
            streamLines(standin, streamId, lines, index + 1);
        });
        return;
    }
    auto& workspace = WorkspaceStore::of(*standin);
    // Stored before "[DONE]" is written, so a client that reloads the session on that event finds
    // the message.
    workspace.appendMessage(it->second.sessionId, QStringLiteral("agent"),
                            it->second.storedReply.value_or(it->second.replyText), QStringLiteral("agent"));
    Json done = Json::object();
    done["sessionId"] = json::toStd(it->second.sessionId);
    done["messageId"] = json::toStd(QStringLiteral("msg-") + streamId);
    done["agentMessageId"] = json::toStd(QStringLiteral("agent-msg-") + streamId);
    // Merged last, so an extra with the same key replaces an id set above. The extras serve one
    // reply and are cleared right after.
    for (auto extra = store.nextDoneExtra.begin(); extra != store.nextDoneExtra.end(); ++extra)
        done[extra.key()] = extra.value();
    store.nextDoneExtra = Json::object();
    responder->write(event(QStringLiteral("[DONE] ") + QString::fromUtf8(json::dump(done))));
    responder->end();
    // Must stay the last step, as `it` is read up to the closing record.
    store.live.erase(it);
}

// Runs in two stages. Until `beginStream` a bad request gets a plain JSON error and nothing has
// been stored; after it the status is sent, and trouble can be told only as an event in the
// stream.
void postStream(BackendStandin* standin, const HttpRequest& request, HttpResponder* responder) {
    if (!hasBearer(request)) {
        responder->respondJson(401, R"({"error":"unauthorized"})");
        return;
    }
    Json body;
    try {
        // Throws for a body that is not a JSON object, which the handler turns into a 400.
        body = json::parseObject(request.body);
    } catch (const std::exception&) {
        responder->respondJson(400, R"({"error":"body must be a JSON object"})");
        return;
    }
    const auto message = body.find("message");
    if (message == body.end() || !message->is_string()) {
        responder->respondJson(400, R"({"error":"message is required"})");
        return;
    }
    auto& store = standin->store<ChatStreamStore>();
    // The counter moves on with each accepted message, so ids are not reused within one store.
    const QString streamId = QStringLiteral("stream-%1").arg(store.nextStream++);
    QString sessionId = body.contains("sessionId") && body["sessionId"].is_string()
                            ? json::toQString(body["sessionId"].get<std::string>())
                            : QString();
    // The session keeps the exchange, so a reload after the reply reads it back.
    auto& workspace = WorkspaceStore::of(*standin);
    StandinSession* session = sessionId.isEmpty() ? nullptr : workspace.findSession(sessionId);
    // Without an id, or with one the workspace does not know, a new session is made. An id the
    // client sent is put on that session, so the client can go on using it; otherwise the new
    // session's own id is taken over.
    if (!session) {
        // Reads an optional field: a missing one or one that is not a string gives an empty text.
        const auto text = [&body](const char* key) {
            const auto v = body.find(key);
            return v != body.end() && v->is_string() ? json::toQString(v->get<std::string>()) : QString();
        };
        session = &workspace.addSession(text("agentName"), text("projectId"));
        if (!sessionId.isEmpty())
            session->id = sessionId;
        sessionId = session->id;
    }
    const QString userText = json::toQString(message->get<std::string>());
    // The sender is the signed-in account behind the bearer token, as the real backend stores
    // it, so the app tells its own messages from the agent's after a reload.
    QString senderId = workspace.userId;
    const QByteArray bearer = request.header("Authorization");
    if (bearer.startsWith("Bearer ")) {
        // A token without a known owner is no error: the message is then stored under the
        // workspace's own user.
        const auto& idTokens = standin->store<IdentityStandin>().idTokens;
        const auto owner = idTokens.find(QString::fromUtf8(bearer.mid(7)));
        if (owner != idTokens.end())
            senderId = owner->second;
    }
    workspace.appendMessage(sessionId, senderId, userText, QStringLiteral("user"));
    // Has to exist before the first step runs, since `streamLines` gives up on a stream it does
    // not find here. The collected text, the stored reply and the held lines start empty.
    store.live[streamId] = {responder, sessionId, QString(), std::nullopt, nullptr};

    responder->beginStream(200, kStreamHeaders);
    // Sent ahead of the reply, because the client needs this id to abort the stream.
    responder->write(event(QStringLiteral("[STREAM_ID] ") + streamId));
    // The user's message is already stored at this point. The stream ends after the error event,
    // without "[DONE]" and without an agent message.
    if (store.requireProvider && workspace.profiles.empty()) {
        responder->write(event(QStringLiteral("[ERROR] LLM_PROVIDER_NOT_CONFIGURED")));
        responder->end();
        store.live.erase(streamId);
        return;
    }
    // The echo is the default. A scripted reply replaces it, then come the reply demos, then the
    // keywords; the first match wins, so a message naming both markdown and a diagram gets the
    // markdown demo.
    QStringList lines = replyLines(userText, store.echoTail);
    // Also true for the demos: it says only that no reply was scripted. It is read here because
    // the script is cleared in the next step.
    const bool echoed = !store.nextReplyLines;
    if (store.nextReplyLines) {
        lines = *store.nextReplyLines;
        // A scripted reply serves one message. Its stored text is cleared with it, so it cannot
        // end up on a later reply.
        store.nextReplyLines.reset();
        if (store.nextStoredReply)
            store.live[streamId].storedReply = *store.nextStoredReply;
        store.nextStoredReply.reset();
    } else if (auto demo = ReplyDemos::forMessage(userText, standin->baseUrl())) {
        lines = demo->lines;
        store.live[streamId].storedReply = demo->stored;
    } else if (userText.contains(QStringLiteral("markdown"), Qt::CaseInsensitive)) {
        lines = demoLines(kMarkdownDemo);
        store.live[streamId].storedReply = kMarkdownDemo;
    } else if (userText.contains(QStringLiteral("diagram kinds"), Qt::CaseInsensitive)) {
        // Tested ahead of the plain "diagram", which such a message contains as well and which
        // would otherwise win.
        lines = demoLines(kDiagramKindsDemo);
        store.live[streamId].storedReply = kDiagramKindsDemo;
    } else if (userText.contains(QStringLiteral("diagram"), Qt::CaseInsensitive)) {
        lines = demoLines(kDiagramDemo);
        store.live[streamId].storedReply = kDiagramDemo;
    }
    // A change asked for in a real project: the planner drafts a task plan for it.
    const QString projectId = body.contains("projectId") && body["projectId"].is_string()
                                  ? json::toQString(body["projectId"].get<std::string>())
                                  : QString();
    // The project must be named, real and known to the store. "Fix the login" in such a project
    // starts planning; the same message in a personal chat is just answered.
    if (asksForChange(userText) && !projectId.isEmpty() && projectId != QLatin1String("__default__") &&
        ProjectStore::of(*standin).findProject(projectId)) {
        taskPlanDemo::startPlanning(ProjectStore::of(*standin), projectId, userText.trimmed());
        // The notice is added word by word behind the chosen lines. A scripted reply stays as
        // scripted and gets no notice, though its plan is started all the same.
        for (const QString& word :
             !echoed ? QStringList()
                     : QStringLiteral(
                           "— I am drafting a task plan for this: review and approve its tasks in Tasks.")
                           .split(QLatin1Char(' ')))
            lines.append(QLatin1Char(' ') + word);
    }
    // Sends the first line and parks the complete list in the live entry. No timer is started, so
    // nothing more is sent until the stream is released or aborted.
    if (store.holdAfterStart) {
        if (!lines.isEmpty())
            responder->write(event(lines.first()));
        store.live[streamId].heldLines = std::make_shared<const QStringList>(std::move(lines));
        return;
    }
    // The first line is written within this call, the later ones by timer.
    streamLines(standin, streamId, std::make_shared<const QStringList>(std::move(lines)), 0);
}

void postAbort(BackendStandin* standin, const HttpRequest& request, const Params& params,
               HttpResponder* responder) {
    if (!hasBearer(request)) {
        responder->respondJson(401, R"({"error":"unauthorized"})");
        return;
    }
    auto& store = standin->store<ChatStreamStore>();
    const QString streamId = params.at(QStringLiteral("streamId"));
    auto it = store.live.find(streamId);
    // A stream that has ended is no longer in the map, so a late or repeated abort gets the 404 as
    // well.
    if (it == store.live.end() || !it->second.responder || it->second.responder->isFinished()) {
        responder->respondJson(404, R"({"error":"no running stream"})");
        return;
    }
    // Copied out of the entry, because the stream is still written to after the entry is erased.
    HttpResponder* stream = it->second.responder;
    // The backend keeps what was sent before the stop.
    WorkspaceStore::of(*standin).appendMessage(it->second.sessionId, QStringLiteral("agent"),
                                               it->second.replyText, QStringLiteral("agent"));
    // Carries the session id alone, without the message ids and extras of a reply that ran to its
    // end.
    Json done = Json::object();
    done["sessionId"] = json::toStd(it->second.sessionId);
    // Comes before the closing events, so that a pending shot finds no entry and writes nothing
    // behind them. Held lines go with the entry, and a later release then has no effect.
    store.live.erase(it);
    stream->write(event(QStringLiteral("[ABORTED]")));
    stream->write(event(QStringLiteral("[DONE] ") + QString::fromUtf8(json::dump(done))));
    stream->end();
    // Two connections are involved: the stream was closed above, and this answers the abort
    // request itself.
    responder->respondJson(200, R"({"status":"aborted"})");
}

void install(BackendStandin& s) {
    BackendStandin* standin = &s;
    s.route("POST", QStringLiteral("/api/v1/chat/stream"),
            [standin](const HttpRequest& request, const Params&, HttpResponder* responder) {
                postStream(standin, request, responder);
            });
    s.route("POST", QStringLiteral("/api/v1/chat/stream/{streamId}/abort"),
            [standin](const HttpRequest& request, const Params& params, HttpResponder* responder) {
                postAbort(standin, request, params, responder);
            });
}
} // namespace

// Continues a parked stream. An unknown id, or a stream that is not held, is ignored.
void releaseHeldStream(BackendStandin& standin, const QString& streamId) {
    auto& store = standin.store<ChatStreamStore>();
    const auto it = store.live.find(streamId);
    if (it == store.live.end() || !it->second.heldLines)
        return;
    // Takes the lines out of the entry, so a second release finds nothing held and cannot start
    // the same reply twice.
    SharedLines lines = std::exchange(it->second.heldLines, nullptr);
    streamLines(&standin, streamId, std::move(lines), 1);
}

KS_STANDIN_MODULE(chat_stream, install)

} // namespace ks::inline standin
