#include "chat/chat_cubit.h"

#include "api/ks_ai_apis.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QDateTime>
#include <QPointer>

ChatCubit::ChatCubit(std::shared_ptr<ChatRepository> repository, AuthCubit*, SettingsCubit*, AgentsCubit*,
                     CanvasCubit*, HomeCubit*, QObject* parent)
    : Cubit<ChatState>(SimpleChatState{repository}, parent), m_repo(std::move(repository)) {}

std::shared_ptr<ChatRepository> ChatCubit::getStateRepo() const {
    return m_repo;
}

void ChatCubit::emitRepo() {
    emitState(SimpleChatState{m_repo});
}

void ChatCubit::reloadState() {
    emitRepo();
}

void ChatCubit::initChat() {
    if (m_repo->stateConfig == EditorStateConfig::LOADING || !m_repo->messages.isEmpty())
        return;
    auto next = std::make_shared<ChatRepository>(EditorStateConfig::HOME);
    next->selectedAgentName = m_repo->selectedAgentName;
    next->attachments = m_repo->attachments;
    next->contextRefs = m_repo->contextRefs;
    m_repo = next;
    emitRepo();
}

void ChatCubit::setMode(const QString& mode) {
    m_repo->planMode = mode == QLatin1String("plan");
    m_repo->learnMode = mode == QLatin1String("learn");
    DebugLog::line("[ChatCubit]", QStringLiteral("setMode: ") + mode);
    emitRepo();
}

void ChatCubit::setSelectedAgent(const std::optional<QString>& agentName) {
    m_repo->selectedAgentName = agentName;
    emitRepo();
}

void ChatCubit::addAttachment(const AttachmentDraft& draft) {
    if (m_repo->attachments.size() >= ChatRepository::kMaxAttachments) {
        DebugLog::line("[ChatCubit]", QStringLiteral("Max attachments reached (4)"));
        return;
    }
    QList<AttachmentDraft> next = m_repo->attachments;
    next.append(draft);
    m_repo->attachments = next;
    emitRepo();
}

void ChatCubit::removeAttachment(int index) {
    if (index < 0 || index >= m_repo->attachments.size())
        return;
    QList<AttachmentDraft> next = m_repo->attachments;
    next.removeAt(index);
    m_repo->attachments = next;
    emitRepo();
}

void ChatCubit::addContextRef(const ProjectContextRef& ref) {
    if (m_repo->contextRefs.size() >= ChatRepository::kMaxContextRefs) {
        DebugLog::line("[ChatCubit]", QStringLiteral("Max context refs reached (5)"));
        return;
    }
    if (m_repo->contextRefs.contains(ref))
        return;
    QList<ProjectContextRef> next = m_repo->contextRefs;
    next.append(ref);
    m_repo->contextRefs = next;
    emitRepo();
}

void ChatCubit::removeContextRef(int index) {
    if (index < 0 || index >= m_repo->contextRefs.size())
        return;
    QList<ProjectContextRef> next = m_repo->contextRefs;
    next.removeAt(index);
    m_repo->contextRefs = next;
    emitRepo();
}

void ChatCubit::setPinnedHostPath(const std::optional<QString>& path) {
    const std::optional<QString> next = path && path->isEmpty() ? std::nullopt : path;
    DebugLog::line("[ChatCubit]",
                   QStringLiteral("pinnedHostPath set to: ") + next.value_or(QStringLiteral("null")));
    if (next == m_pinnedHostPath)
        return;
    m_pinnedHostPath = next;
    Q_EMIT pinnedHostPathChanged();
}

void ChatCubit::setComposerPrefill(const std::optional<QString>& text) {
    if (text == m_composerPrefill)
        return;
    m_composerPrefill = text;
    Q_EMIT composerPrefillChanged();
}

void ChatCubit::setShowPreviousMessages(bool show) {
    if (show == m_showPreviousMessages)
        return;
    m_showPreviousMessages = show;
    Q_EMIT showPreviousMessagesChanged();
}

QCoro::Task<void> ChatCubit::sendMessageToCloud(QString text) {
    QPointer<ChatCubit> self(this);
    std::shared_ptr<ChatRepository> repo = m_repo;
    if (repo->isSending)
        co_return;
    const QString userId = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString replyId = userId + QStringLiteral("_llm");
    Message user;
    user.id = userId;
    user.senderId = QStringLiteral("user");
    user.content = text;
    user.messageType = QStringLiteral("user");
    user.timestamp = QDateTime::currentDateTimeUtc();
    Message reply;
    reply.id = replyId;
    reply.senderId = QStringLiteral("agent");
    reply.messageType = QStringLiteral("agent");
    reply.agentName = repo->selectedAgentName.value_or(QString());
    reply.timestamp = user.timestamp;
    repo->messages.insert(userId, user);
    repo->messages.insert(replyId, reply);
    repo->isSending = true;
    setShowPreviousMessages(false);
    emitRepo();

    // Every argument of the awaited call is a moved-from local: GCC 12 can destroy the
    // argument temporaries of a co_await expression twice, which is harmless only for
    // moved-from objects.
    auto update = [self, repo, replyId](const std::function<void(Message&)>& change) {
        if (!self)
            return;
        if (auto m = repo->messages.value(replyId)) {
            change(*m);
            repo->messages.insert(replyId, *m);
        }
        self->emitRepo();
    };
    KsAiApis::StreamOptions options;
    options.onStreamId = [self, repo](const QString& id) {
        repo->activeStreamId = id;
        if (self)
            self->emitRepo();
    };
    options.onAborted = [self, repo] {
        repo->isSending = false;
        repo->activeStreamId.reset();
        if (self)
            self->emitRepo();
    };
    KsAiApis::TokenCallback onToken = [update](const QString& token) {
        update([&](Message& m) { m.content += token; });
    };
    KsAiApis::DoneCallback onDone = [self, repo](const AgentResponse&) {
        repo->isSending = false;
        repo->activeStreamId.reset();
        repo->statusText.reset();
        if (self)
            self->emitRepo();
    };
    KsAiApis::ErrorCallback onError = [repo, update](const std::exception& e) {
        repo->isSending = false;
        repo->activeStreamId.reset();
        const QString text = errorText(e);
        update([&](Message& m) {
            m.messageType = QStringLiteral("error");
            m.content = text;
        });
    };
    KsAiApis::WebSearchCallback onWebSearch = [](const WebSearchResult&) {};
    KsAiApis::StatusCallback onStatus = [self, repo](const QString& status) {
        repo->statusText = status;
        if (self)
            self->emitRepo();
    };
    KsAiApis::JsonCallback onUi = [](const Json&) {};
    std::optional<QString> agent = repo->selectedAgentName;
    std::optional<QString> sessionId = repo->sessionId;
    QString bearer = KsAiApis::token().value_or(QString());
    QString message = text;
    co_await KsAiApis::sendMessageStream(std::move(agent), std::nullopt, std::move(message),
                                         std::move(onToken), std::move(onDone), std::move(onError),
                                         std::move(onWebSearch), std::move(onStatus), std::move(onUi),
                                         std::move(sessionId), std::move(bearer), std::move(options));
    if (self && repo->isSending) {
        repo->isSending = false;
        repo->activeStreamId.reset();
        self->emitRepo();
    }
}

QCoro::Task<void> ChatCubit::stopCurrentStream() {
    const std::optional<QString> id = m_repo->activeStreamId;
    if (!id)
        co_return;
    QString streamId = *id;
    QString bearer = KsAiApis::token().value_or(QString());
    co_await KsAiApis::abortStream(std::move(streamId), std::move(bearer));
}

QCoro::Task<QString> ChatCubit::pinMessage(QString content) {
    Q_UNUSED(content);
    co_return QStringLiteral("note.md");
}
