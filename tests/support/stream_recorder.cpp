/*
 * Turns one streamed chat request into lines of text that a test can compare. `send` hands the
 * chat client a callback for each kind of event, and these append to `events` as they fire, so the
 * list keeps arrival order. The callbacks hold `this`, so the recorder must outlive the stream,
 * and nothing here clears `events`, so a second send adds to the first one's lines.
 */
#include "support/stream_recorder.h"

#include "api/chat_stream_reader.h"

namespace ks::inline testing {

// Fields follow the fixed order of the checks below, and absent ones are left out: session "s1"
// with 12 used and warn level "high" gives "sessionId=s1,contextUsed=12,warnLevel=high". A field
// that is present but empty still shows, as "name=".
QString StreamRecorder::describe(const AgentResponse& r) {
    QString out = QStringLiteral("sessionId=") + r.sessionId;
    auto add = [&out](const char* name, const QString& value) {
        out += QLatin1Char(',') + QLatin1String(name) + QLatin1Char('=') + value;
    };
    if (r.messageId)
        add("messageId", *r.messageId);
    if (r.agentMessageId)
        add("agentMessageId", *r.agentMessageId);
    if (r.contextUsed)
        add("contextUsed", QString::number(*r.contextUsed));
    if (r.contextWindow)
        add("contextWindow", QString::number(*r.contextWindow));
    if (r.warnLevel)
        add("warnLevel", *r.warnLevel);
    if (r.newSessionId)
        add("newSessionId", *r.newSessionId);
    if (r.openProjectId)
        add("openProjectId", *r.openProjectId);
    if (r.openProjectName)
        add("openProjectName", *r.openProjectName);
    if (r.openProjectPlanner)
        add("openProjectPlanner", *r.openProjectPlanner ? QStringLiteral("true") : QStringLiteral("false"));
    if (r.canvasPayload)
        add("canvasPayload", QString::fromUtf8(json::dump(*r.canvasPayload)));
    return out;
}

bool StreamRecorder::matches(const QStringList& actual, const QStringList& expected) {
    // Equal sizes keep `expected[i]` in range below, and mean that a "*" stands for the rest of
    // one line, never for further lines.
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        const QString& want = expected[i];
        // "error:*" is chopped to "error:" and so accepts "error:timeout|body"; a lone "*" accepts
        // any line.
        if (want.endsWith(QLatin1Char('*')) ? !actual[i].startsWith(want.chopped(1)) : actual[i] != want)
            return false;
    }
    return true;
}

QCoro::Task<void> StreamRecorder::send(std::optional<ClientContext> context, QString message,
                                       std::optional<QString> sessionId, ChatApi::StreamOptions options) {
    // The inner callback keeps only the pointer `kind`, which stays valid after this call because
    // string literals are passed.
    auto text = [this](const char* kind) {
        return [this, kind](const QString& value) {
            events.append(QLatin1String(kind) + QLatin1Char(':') + value);
        };
    };
    auto jsonEvent = [this](const char* kind) {
        return [this, kind](const Json& value) {
            events.append(QLatin1String(kind) + QLatin1Char(':') + QString::fromUtf8(json::dump(value)));
        };
    };
    // Token by token, as the chunk's text holds them.
    auto textEvents = [this](const StreamText& chunk) {
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const bool thinking = chunk.kind(i) == StreamText::Kind::Thinking;
            if (!thinking)
                events.append(QStringLiteral("token:") + chunk.token(i).toString());
            else if (withOptionalCallbacks)
                events.append(QStringLiteral("thinking:") + chunk.token(i).toString());
        }
    };
    // These replace whatever the caller set for the same three callbacks; with the flag off, the
    // caller's options go through unchanged.
    if (withOptionalCallbacks) {
        options.onStreamId = text("streamId");
        options.onAborted = [this] { events.append(QStringLiteral("aborted")); };
        options.onPlanConfirm = jsonEvent("plan");
    }
    ChatApi& chat = session.client<ChatApi>();
    co_await chat.sendMessageStream(
        QStringLiteral("chat-agent"), std::move(context), std::move(message), textEvents,
        [this](const AgentResponse& r) { events.append(QStringLiteral("done:") + describe(r)); },
        [this](const std::exception& e) {
            QString line = QStringLiteral("error:") + errorText(e);
            // Only an ApiException has a body to add, so other errors end after their text.
            if (auto* api = dynamic_cast<const ApiException*>(&e))
                line += QLatin1Char('|') + api->body;
            events.append(line);
        },
        [this](const WebSearchResult& r) {
            events.append(QStringLiteral("web:") + r.summary);
            for (const SearchSource& s : r.sources)
                events.append(QStringLiteral("source:") + s.title + QLatin1Char('|') + s.url +
                              QLatin1Char('|') + s.snippet);
        },
        text("status"), jsonEvent("ui"), std::move(sessionId), QStringLiteral("test-token"),
        std::move(options));
}

} // namespace ks::inline testing
