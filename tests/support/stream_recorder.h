#pragma once

#include "api/backend_session.h"
#include "api/chat_api.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace ks::inline testing {

// Sends one chat stream request and writes every callback it gets as one line of text, in
// order: "token:<text>", "thinking:<text>", "status:<text>", "streamId:<id>", "aborted",
// "web:<summary>" followed by "source:<title>|<url>|<snippet>" per source, "ui:<json>",
// "plan:<json>", "error:<text form>[|<body>]" and "done:<record>".
class StreamRecorder {
public:
    QStringList events;
    // Whether the named callbacks (stream id, aborted, plan) are given and reasoning text is kept.
    bool withOptionalCallbacks = true;
    // The session the stream goes through (the stream carries its own token).
    BackendSession session;

    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<void> send(std::optional<ClientContext> context, QString message,
                           std::optional<QString> sessionId, ChatApi::StreamOptions options);
    QCoro::Task<void> send() {
        return send(std::nullopt, QStringLiteral("hello"), std::nullopt, ChatApi::StreamOptions());
    }
    QCoro::Task<void> send(std::optional<ClientContext> context) {
        return send(std::move(context), QStringLiteral("hello"), std::nullopt, ChatApi::StreamOptions());
    }
    QCoro::Task<void> send(std::optional<ClientContext> context, QString message) {
        return send(std::move(context), std::move(message), std::nullopt, ChatApi::StreamOptions());
    }
    QCoro::Task<void> send(std::optional<ClientContext> context, QString message,
                           std::optional<QString> sessionId) {
        return send(std::move(context), std::move(message), std::move(sessionId), ChatApi::StreamOptions());
    }

    // "sessionId=<id>" then every present field as ",<name>=<value>".
    static QString describe(const AgentResponse& record);

    // Same events, where an expected entry ending in "*" matches by prefix.
    static bool matches(const QStringList& actual, const QStringList& expected);
};

} // namespace ks::inline testing
