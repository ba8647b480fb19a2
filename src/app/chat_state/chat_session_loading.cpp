#include "chat_state/chat_session_loading.h"

#include "api/backend_session.h"
#include "api/session_api.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/chat_sending.h"
#include "chat_state/tool_server_registration.h"
#include "models/wire_time.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QPointer>
#include <algorithm>
#include <vector>

namespace ks::inline chat {

namespace {

const char* const kLoadLog = "[ChatCubit]";

bool chatSessionLoadingNonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

// The stored messages under "content", oldest first, by id.
InsertionOrderedMap<QString, Message> readStoredMessages(const Json& reply) {
    std::vector<Json> entries;
    const auto content = reply.find("content");
    if (content != reply.end() && !content->is_null()) {
        if (!content->is_array())
            json::throwWrongType("content", "list", *content);
        entries.assign(content->begin(), content->end());
    }
    std::vector<std::pair<QDateTime, Json>> timed;
    timed.reserve(entries.size());
    for (Json& entry : entries) {
        // _parseTimestamp
        const QDateTime at = wireTime::read(entry, "timestamp", QStringLiteral("Invalid timestamp format"));
        timed.emplace_back(at, std::move(entry));
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    InsertionOrderedMap<QString, Message> messages;
    for (const auto& [at, entry] : timed) {
        Message m = Message::fromJson(entry);
        const QString id = m.id;
        messages.insert(id, std::move(m));
    }
    return messages;
}

// Stored messages do not name the agent that wrote them, nor the files sent with them. Replies
// keep the name they were written under (the n-th reply of the old transcript gives its name to
// the n-th reply of the reloaded one); replies never seen before get `fallback`, the session's
// agent. User messages keep their attachment labels the same way.
InsertionOrderedMap<QString, Message> withReplyAuthors(const InsertionOrderedMap<QString, Message>& old,
                                                       const InsertionOrderedMap<QString, Message>& fresh,
                                                       const std::optional<QString>& fallback) {
    QStringList known;
    // The labels of the files sent with each user message: the backend stores the message
    // without them, and what was sent must still show after the reload.
    std::vector<std::pair<QString, QStringList>> sent;
    for (const auto& [id, m] : old) {
        if (m.senderId == QLatin1String("agent") || m.messageType == QLatin1String("agent"))
            known.append(m.agentName);
        else
            sent.emplace_back(m.content, m.attachmentLabels);
    }
    InsertionOrderedMap<QString, Message> out;
    int reply = 0;
    size_t user = 0;
    for (const auto& [id, m] : fresh) {
        Message copy = m;
        const bool isReply = m.messageType == QLatin1String("agent") || m.senderId == QLatin1String("agent");
        if (isReply && copy.agentName.isEmpty()) {
            const QString before = reply < known.size() ? known[reply] : QString();
            copy.agentName = before.isEmpty() ? fallback.value_or(QString()) : before;
        }
        if (isReply) {
            ++reply;
        } else {
            // The n-th user message of the reload is the n-th one shown before, when it says
            // the same.
            if (user < sent.size() && copy.attachmentLabels.isEmpty() && sent[user].first == copy.content)
                copy.attachmentLabels = sent[user].second;
            ++user;
        }
        out.insert(id, std::move(copy));
    }
    return out;
}

} // namespace

QCoro::Task<void> ChatSessionLoading::load(QString sessionId, std::optional<QString> agentName,
                                           std::optional<QString> title) {
    ChatCubit& chat = m_chat;
    QPointer<ChatCubit> self(&chat);
    chat.m_tools->forget();
    // A session whose reply is still streaming is shown as it stands, reply and all.
    if (const std::shared_ptr<ChatRepository> running = chat.m_sending->chatOfSession(sessionId)) {
        if (running != chat.getStateRepo()) {
            DebugLog::line(kLoadLog,
                           QStringLiteral("loadChatSession: showing the running reply of session ") +
                               sessionId);
            chat.replaceRepository(running);
            chat.reloadState();
        }
        chat._registerMcp(sessionId);
        co_return;
    }
    auto repo = std::make_shared<ChatRepository>(EditorStateConfig::Loading);
    repo->selectedAgentName = chat.getStateRepo()->selectedAgentName;
    chat.replaceRepository(repo);
    try {
        co_await chat._handTokenToApi();
        if (!self)
            co_return;
        SessionApi& sessions = self->m_backend.client<SessionApi>();
        const Json reply = co_await sessions.getSessionMessages(sessionId);
        // A session opened or a chat started meanwhile owns the transcript now.
        if (!self || self->getStateRepo() != repo)
            co_return;
        InsertionOrderedMap<QString, Message> stored =
            withReplyAuthors({}, readStoredMessages(reply),
                             chatSessionLoadingNonEmpty(agentName) ? agentName : repo->selectedAgentName);
        for (const auto& [id, message] : stored) {
            if (!repo->messages.insert(id, message))
                Q_EMIT self->messageChanged(id);
        }
        repo->isSending = false;
        repo->stateConfig.reset();
        repo->sessionId = sessionId;
        if (chatSessionLoadingNonEmpty(title))
            repo->title = title;
        if (chatSessionLoadingNonEmpty(agentName))
            repo->selectedAgentName = agentName;
        self->emitRepository();
        self->_registerMcp(sessionId);
    } catch (const std::exception& e) {
        if (!self || self->getStateRepo() != repo)
            co_return;
        DebugLog::line(kLoadLog, QStringLiteral("Error loading chat session ") + sessionId +
                                     QStringLiteral(": ") + errorText(e));
        repo->isSending = false;
        repo->stateConfig.reset();
        self->emitRepository();
    }
}

InsertionOrderedMap<QString, Message> ChatSessionLoading::storedMessages(const Json& reply) {
    return readStoredMessages(reply);
}

void ChatSessionLoading::takeStored(const std::shared_ptr<ChatRepository>& repo, const QString& sessionId,
                                    const InsertionOrderedMap<QString, Message>& stored) {
    repo->messages = withReplyAuthors(repo->messages, stored, repo->selectedAgentName);
    repo->isSending = false;
    repo->sessionId = sessionId;
    m_chat.emitRepository();
}

QCoro::Task<void> ChatSessionLoading::reload(std::shared_ptr<ChatRepository> repo, QString sessionId,
                                             int delayMs) {
    ChatCubit& chat = m_chat;
    QPointer<ChatCubit> self(&chat);
    // The repository is noted when the reload is decided, so that a chat started during the
    // delay is not overwritten by this session's messages.
    const quint64 sendAtStart = chat.m_sending->sendIn(repo);
    try {
        if (delayMs > 0) {
            co_await Clock::instance().delay(delayMs);
            if (!self)
                co_return;
        }
        co_await self->_handTokenToApi();
        if (!self)
            co_return;
        SessionApi& sessions = self->m_backend.client<SessionApi>();
        const Json reply = co_await sessions.getSessionMessages(sessionId);
        if (!self)
            co_return;
        const InsertionOrderedMap<QString, Message> stored = readStoredMessages(reply);
        if (self->getStateRepo() != repo) {
            DebugLog::line(
                kLoadLog,
                QStringLiteral("_reloadSessionMessages: repo replaced during fetch — aborting stale "
                               "emit for session ") +
                    sessionId);
            co_return;
        }
        // A send started after this reload was decided has its temporary messages in the
        // transcript and its reply still streaming: the stored copy lacks them, and that
        // send reloads the session itself when its reply ends.
        const quint64 runningNow = self->m_sending->sendIn(repo);
        if (runningNow && runningNow != sendAtStart) {
            DebugLog::line(kLoadLog, QStringLiteral("_reloadSessionMessages: a newer send is running — "
                                                    "keeping its messages for session ") +
                                         sessionId);
            co_return;
        }
        self->m_loading->takeStored(repo, sessionId, stored);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line(kLoadLog, QStringLiteral("Error silently reloading session: ") + errorText(e));
        const quint64 runningNow = self->m_sending->sendIn(repo);
        if (self->getStateRepo() == repo && !(runningNow && runningNow != sendAtStart)) {
            repo->isSending = false;
            self->emitRepository();
        }
    }
}

} // namespace ks::inline chat
