#include "chat/chat_cubit.h"

#include "agents/agents_cubit.h"
#include "api/ks_ai_apis.h"
#include "auth/auth_cubit.h"
#include "chat/agent_reply_content.h"
#include "home/canvas_cubit.h"
#include "home/home_cubit.h"
#include "home/note_change_notifier.h"
#include "models/wire_time.h"
#include "project/project_change_notifier.h"
#include "project/vision_chat_callback_server.h"
#include "models/client_context.h"
#include "services/client_context_service.h"
#include "services/docker_sandbox_manager.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "settings/settings_cubit.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const char* const kLog = "[ChatCubit]";

QString orNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}

bool nonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

std::optional<QString> preference(const QString& key) {
    const auto read = Preferences::instance().readString(key);
    if (!read.ok())
        return std::nullopt;
    return read.value;
}

// The last non-empty segment of a path split at both separators, or the whole path.
QString folderLabel(const QString& path) {
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QCoro::Task<void> setPreferredAgentQuietly(QString sessionId, QString agentName) {
    try {
        co_await KsAiApis::setPreferredAgent(sessionId, agentName);
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("setPreferredAgent ignored: ") + errorText(e));
    }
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

// Stored messages do not name the agent that wrote them. Replies keep the name they were
// written under (the n-th reply of the old transcript gives its name to the n-th reply of
// the reloaded one); replies never seen before get `fallback`, the session's agent.
InsertionOrderedMap<QString, Message> withReplyAuthors(const InsertionOrderedMap<QString, Message>& old,
                                                       const InsertionOrderedMap<QString, Message>& fresh,
                                                       const std::optional<QString>& fallback) {
    QStringList known;
    for (const auto& [id, m] : old) {
        if (m.senderId == QLatin1String("agent") || m.messageType == QLatin1String("agent"))
            known.append(m.agentName);
    }
    InsertionOrderedMap<QString, Message> out;
    int reply = 0;
    for (const auto& [id, m] : fresh) {
        Message copy = m;
        const bool isReply = m.messageType == QLatin1String("agent") || m.senderId == QLatin1String("agent");
        if (isReply && copy.agentName.isEmpty()) {
            const QString before = reply < known.size() ? known[reply] : QString();
            copy.agentName = before.isEmpty() ? fallback.value_or(QString()) : before;
        }
        if (isReply)
            ++reply;
        out.insert(id, std::move(copy));
    }
    return out;
}

const QStringList kProjectWritePrefixes = {
    QStringLiteral("📋 Creating project"),
    QStringLiteral("📋 Project created"),
    QStringLiteral("✅ Adding task"),
    QStringLiteral("✅ Task saved"),
    QStringLiteral("📝 Creating plan"),
    QStringLiteral("📝 Plan saved"),
    QStringLiteral("📌 Logging decision"),
    QStringLiteral("📌 Decision logged"),
    QStringLiteral("🔄 Updating project"),
    QStringLiteral("🔄 Status updated"),
    QStringLiteral("📝 Updating plan"),
    QStringLiteral("✅ Updating task"),
    QStringLiteral("🚀 Executing plan"),
    QStringLiteral("🚀 Plan execution"),
    QStringLiteral("🎯 Saving vision"),
    QStringLiteral("\U0001F5FA\uFE0F Saving scope"),
    QStringLiteral("\U0001F6E0\uFE0F Saving tech stack"),
    QStringLiteral("🔒 Freezing readiness"),
    QStringLiteral("🏁 Creating milestone"),
    QStringLiteral("🏁 Updating milestone"),
    QStringLiteral("✅ Approving milestones"),
    QStringLiteral("🧠 Saving brainstorm"),
    QStringLiteral("📝 Writing project log"),
};

} // namespace

// Everything one send owns until its stream has ended and every callback has run.
struct ChatCubit::SendWork {
    QString text;
    QString agentName; // the agent the message went to, kept with its reply
    QDateTime sendTime;
    std::optional<QString> streamSessionId;
    QString userMessageId;
    QString replyId;
    QString token;
    std::optional<QString> projectId;
    std::vector<Json> attachments;
    std::vector<Json> contextRefs;
    AgentReplyContent content;
    bool errored = false;
    bool projectWriteSeen = false;
    bool uiBlockShown = false;
    bool aborted = false;
    int generation = 0;
};

ChatCubit::ChatCubit(std::shared_ptr<ChatRepository> repository, AuthCubit* auth, SettingsCubit* settings,
                     AgentsCubit* agents, CanvasCubit* canvas, HomeCubit* home, QObject* parent)
    : Cubit<ChatState>(SimpleChatState{std::move(repository)}, parent), m_auth(auth), m_settings(settings),
      m_agents(agents), m_canvas(canvas), m_home(home), m_idToken(idTokenSourceOf(auth)) {
    m_subscriptions.append(connect(&McpServerService::instance(), &McpServerService::onRestarted, this,
                                   [this] { onBridgeRestarted(); }));
    if (m_settings) {
        const QList<McpServerEntry> enabled = m_settings->state().enabledServers();
        _enabledServerCount = int(enabled.size());
        for (const McpServerEntry& e : enabled)
            m_grantedAccess.append({e.id, e.enabledCapabilities.value_or(QList<DesktopCapability>{})});
        m_subscriptions.append(
            connect(m_settings, &CubitBase::stateChanged, this, [this] { onSettingsChanged(); }));
    }
}

// ---- state ----------------------------------------------------------------------------------

void ChatCubit::emitRepository() {
    emitState(SimpleChatState{getStateRepo()});
}

void ChatCubit::replaceRepository(std::shared_ptr<ChatRepository> next) {
    emitState(SimpleChatState{std::move(next)});
}

void ChatCubit::reloadState() {
    emitRepository();
}

void ChatCubit::toggleDisplayIndicator(bool sending) {
    getStateRepo()->isSending = sending;
    emitRepository();
}

QString ChatCubit::_getUserId() const {
    if (m_auth) {
        if (const auto* signedIn = std::get_if<AuthAuthenticated>(&m_auth->state())) {
            if (!signedIn->user.uid.isEmpty())
                return signedIn->user.uid;
        }
    }
    return QStringLiteral("user");
}

std::optional<QString> ChatCubit::_activeProjectId() const {
    return m_home ? m_home->state().activeProjectId() : std::nullopt;
}

std::optional<QString> ChatCubit::_activeProjectName() const {
    return m_home ? m_home->state().activeProjectName() : std::nullopt;
}

QCoro::Task<QString> ChatCubit::_handTokenToApi() {
    const IdTokenSource source = m_idToken;
    const QString token = co_await source();
    KsAiApis::setToken(token);
    co_return token;
}

void ChatCubit::newChat() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    if (nonEmpty(old->sessionId))
        _deregisterMcp(*old->sessionId);
    auto next = std::make_shared<ChatRepository>();
    next->selectedAgentName = old->selectedAgentName;
    carryRunningReply(*old, *next);
    replaceRepository(next);
    emitRepository();
}

void ChatCubit::carryRunningReply(const ChatRepository& old, ChatRepository& next) const {
    // The reply still streaming goes on writing into whichever session is shown, and further
    // sends wait for it: the new one shows it as running and keeps its stream id so that it
    // can still be stopped.
    if (!m_runningSend)
        return;
    next.isSending = true;
    next.activeStreamId = old.activeStreamId;
}

void ChatCubit::initChat() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    if (old->stateConfig == EditorStateConfig::LOADING || !old->messages.isEmpty())
        return;
    auto next = std::make_shared<ChatRepository>(EditorStateConfig::HOME);
    next->selectedAgentName = old->selectedAgentName;
    next->attachments = old->attachments;
    next->contextRefs = old->contextRefs;
    carryRunningReply(*old, *next);
    replaceRepository(next);
}

void ChatCubit::switchAgent(const QString& agentName) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (!repo->messages.isEmpty() && repo->selectedAgentName != agentName)
        newChat();
    setSelectedAgent(agentName);
}

void ChatCubit::setSelectedAgent(const std::optional<QString>& agentName) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    repo->selectedAgentName = agentName;
    emitRepository();
    if (nonEmpty(repo->sessionId))
        setPreferredAgentQuietly(*repo->sessionId, agentName.value_or(QString()));
}

void ChatCubit::setMode(const QString& mode) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    repo->planMode = mode == QLatin1String("plan");
    repo->learnMode = mode == QLatin1String("learn");
    DebugLog::line(kLog, QStringLiteral("setMode: ") + mode);
    emitRepository();
}

void ChatCubit::addAttachment(const AttachmentDraft& draft) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (repo->attachments.size() >= ChatRepository::kMaxAttachments) {
        DebugLog::line(kLog, QStringLiteral("Max attachments reached (4)"));
        return;
    }
    QList<AttachmentDraft> next = repo->attachments;
    next.append(draft);
    repo->attachments = next;
    emitRepository();
}

void ChatCubit::removeAttachment(int index) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (index < 0 || index >= repo->attachments.size())
        return;
    QList<AttachmentDraft> next = repo->attachments;
    next.removeAt(index);
    repo->attachments = next;
    emitRepository();
}

void ChatCubit::clearAttachments() {
    getStateRepo()->attachments = QList<AttachmentDraft>();
    emitRepository();
}

void ChatCubit::addContextRef(const ProjectContextRef& ref) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (repo->contextRefs.size() >= ChatRepository::kMaxContextRefs) {
        DebugLog::line(kLog, QStringLiteral("Max context refs reached (5)"));
        return;
    }
    if (repo->contextRefs.contains(ref))
        return;
    QList<ProjectContextRef> next = repo->contextRefs;
    next.append(ref);
    repo->contextRefs = next;
    emitRepository();
}

void ChatCubit::removeContextRef(int index) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (index < 0 || index >= repo->contextRefs.size())
        return;
    QList<ProjectContextRef> next = repo->contextRefs;
    next.removeAt(index);
    repo->contextRefs = next;
    emitRepository();
}

void ChatCubit::clearContextRefs() {
    getStateRepo()->contextRefs = QList<ProjectContextRef>();
    emitRepository();
}

void ChatCubit::setPinnedHostPath(const std::optional<QString>& path) {
    m_pinnedHostPath = nonEmpty(path) ? path : std::nullopt;
    Q_EMIT pinnedHostPathChanged();
    DebugLog::line(kLog, QStringLiteral("pinnedHostPath set to: ") + orNull(m_pinnedHostPath));
}

void ChatCubit::setComposerPrefill(const std::optional<QString>& text) {
    m_composerPrefill = text;
    Q_EMIT composerPrefillChanged();
}

void ChatCubit::setShowPreviousMessages(bool show) {
    m_showPreviousMessages = show;
    Q_EMIT showPreviousMessagesChanged();
}

void ChatCubit::askMorvik(const QString& question) {
    switchAgent(QStringLiteral("morvik"));
    setComposerPrefill(question);
}

void ChatCubit::addMorvikContext(const AttachmentDraft& draft) {
    switchAgent(QStringLiteral("morvik"));
    addAttachment(draft);
}

QCoro::Task<QString> ChatCubit::pinMessage(QString content) {
    QPointer<ChatCubit> self(this);
    co_await _handTokenToApi();
    if (!self)
        co_return QStringLiteral("note.md");
    McpServerService& bridge = McpServerService::instance();
    bridge.setUserId(_getUserId());
    const std::optional<QString> mcpUrl = bridge.advertisedUrl();
    const std::optional<QString> projectId = _activeProjectId();
    DebugLog::line(kLog, QStringLiteral("pinMessage mcpUrl=") + orNull(mcpUrl) +
                             QStringLiteral(" projectId=") + orNull(projectId));
    const QString url = mcpUrl.value_or(QString());
    const QString project = projectId.value_or(QString());
    const std::optional<NoteRecord> note = co_await KsAiApis::pinNote(content, url, project);
    const QString fileName = note && !note->filename.isEmpty() ? note->filename : QStringLiteral("note.md");
    DebugLog::line(kLog, QStringLiteral("note saved → ") + fileName);
    NoteChangeNotifier::instance().notify();
    co_return fileName;
}

QCoro::Task<void> ChatCubit::loadChatSession(QString sessionId, std::optional<QString> agentName,
                                             std::optional<QString> title) {
    QPointer<ChatCubit> self(this);
    m_registeredMcpSessionId.reset();
    auto repo = std::make_shared<ChatRepository>(EditorStateConfig::LOADING);
    repo->selectedAgentName = getStateRepo()->selectedAgentName;
    carryRunningReply(*getStateRepo(), *repo);
    replaceRepository(repo);
    try {
        co_await _handTokenToApi();
        if (!self)
            co_return;
        const Json reply = co_await KsAiApis::getSessionMessages(sessionId);
        // A session opened or a chat started meanwhile owns the transcript now.
        if (!self || self->getStateRepo() != repo)
            co_return;
        InsertionOrderedMap<QString, Message> stored = withReplyAuthors(
            {}, readStoredMessages(reply), nonEmpty(agentName) ? agentName : repo->selectedAgentName);
        for (const auto& [id, message] : stored)
            repo->messages.insert(id, message);
        repo->isSending = bool(m_runningSend);
        repo->stateConfig.reset();
        repo->sessionId = sessionId;
        if (nonEmpty(title))
            repo->title = title;
        if (nonEmpty(agentName))
            repo->selectedAgentName = agentName;
        emitRepository();
        _registerMcp(sessionId);
    } catch (const std::exception& e) {
        if (!self || self->getStateRepo() != repo)
            co_return;
        DebugLog::line(kLog, QStringLiteral("Error loading chat session ") + sessionId +
                                 QStringLiteral(": ") + errorText(e));
        repo->isSending = bool(m_runningSend);
        repo->stateConfig.reset();
        emitRepository();
    }
}

// ---- sending --------------------------------------------------------------------------------

QString ChatCubit::_generateTempMessageId() {
    // Two sends in one millisecond must not share an id: the later one takes the next number.
    const qint64 now = Clock::instance().nowMs();
    m_lastMessageIdMs = std::max(now, m_lastMessageIdMs + 1);
    return QString::number(m_lastMessageIdMs);
}

bool ChatCubit::_isProjectWriteStatus(const QString& status) {
    return std::any_of(kProjectWritePrefixes.begin(), kProjectWritePrefixes.end(),
                       [&](const QString& prefix) { return status.startsWith(prefix); });
}

QString ChatCubit::_friendlyErrorMessage(const std::exception& error) {
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) {
        if (api->message == QLatin1String("PROVIDER_ERROR_AUTHORED") && !api->body.trimmed().isEmpty())
            return QStringLiteral("\u26A0\uFE0F ") + api->body.trimmed();
    }
    const QString t = errorText(error);
    auto has = [&t](const char* word) { return t.contains(QLatin1String(word)); };
    if (has("LLM_PROVIDER_NOT_CONFIGURED"))
        return QStringLiteral("🔑 No AI provider is set up yet.\n\nThis app runs on your own LLM provider — "
                              "nothing is sent through "
                              "anyone else's account. Add one (OpenAI, OpenRouter, Groq, Ollama, or any "
                              "OpenAI-compatible endpoint) "
                              "with your API key, then send your message again.");
    if (has("400"))
        return QStringLiteral("\u26A0\uFE0F The server couldn't process this request (400). Please check "
                              "your input and try again.");
    if (has("401") || has("403"))
        return QStringLiteral("\u26A0\uFE0F Authentication error. Please sign in again.");
    if (has("404"))
        return QStringLiteral("\u26A0\uFE0F Agent or session not found (404). Please start a new chat.");
    if (has("500") || has("502") || has("503"))
        return QStringLiteral("\u26A0\uFE0F Server error. Please try again in a moment.");
    if (has("SocketException") || has("Connection refused") || has("Failed host lookup"))
        return QStringLiteral("\u26A0\uFE0F Connection failed. Please check that the service is running.");
    if (has("TimeoutException"))
        return QStringLiteral("\u26A0\uFE0F The request timed out. Please try again.");
    return QStringLiteral("\u26A0\uFE0F Something went wrong. Please try again.\n\nDetails: ") + t;
}

Message ChatCubit::errorReply(const SendWork& work, const std::exception& error) const {
    Message m;
    m.id = work.replyId;
    m.senderId = QStringLiteral("agent");
    m.content = _friendlyErrorMessage(error);
    m.timestamp = work.sendTime;
    m.isRead = true;
    m.messageType = QStringLiteral("error");
    return m;
}

void ChatCubit::putReply(const SendWork& work, const QString& content) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    Message m;
    m.id = work.replyId;
    m.senderId = QStringLiteral("agent");
    m.content = content;
    m.timestamp = work.sendTime;
    m.isRead = true;
    m.messageType = QStringLiteral("agent");
    m.agentName = work.agentName;
    // A new map per chunk: a view holding the previous map keeps it unchanged.
    InsertionOrderedMap<QString, Message> next = repo->messages;
    next.insert(work.replyId, std::move(m));
    repo->messages = std::move(next);
}

QCoro::Task<void> ChatCubit::sendMessageToCloud(QString rawText) {
    const QString text = rawText.trimmed();
    if (text.isEmpty()) {
        DebugLog::line(QStringLiteral("Message is empty"));
        DebugLog::line(QStringLiteral("Cannot send empty message"));
        co_return;
    }
    // One reply streams at a time: a second send would share the transcript and its
    // temporary messages with the first.
    if (m_sendInFlight) {
        DebugLog::line(kLog, QStringLiteral("Send refused: a reply is still streaming"));
        co_return;
    }
    QPointer<ChatCubit> self(this);
    m_sendInFlight = true;
    setShowPreviousMessages(false);
    toggleDisplayIndicator(true);

    auto work = std::make_shared<SendWork>();
    m_runningSend = work;
    work->generation = m_userGeneration;
    work->userMessageId = _generateTempMessageId();
    work->replyId = work->userMessageId + QStringLiteral("_llm");
    work->sendTime = Clock::instance().now();
    work->text = text;
    const QString senderId = _getUserId();

    std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (!nonEmpty(repo->selectedAgentName) && m_agents) {
        if (const auto* loaded = std::get_if<AgentsLoaded>(&m_agents->state())) {
            if (loaded->selected && !loaded->selected->agentName.isEmpty())
                repo->selectedAgentName = loaded->selected->agentName;
        }
    }
    work->agentName = repo->selectedAgentName.value_or(QString());

    // _addTempUserMessage
    QStringList labels;
    if (nonEmpty(m_pinnedHostPath))
        labels << QStringLiteral("📁 ") + folderLabel(*m_pinnedHostPath);
    for (const AttachmentDraft& a : repo->attachments) {
        if (!a.rejected)
            labels << QStringLiteral("📎 ") + a.fileName;
    }
    Message user;
    user.id = work->userMessageId;
    user.senderId = senderId;
    user.content = text;
    user.timestamp = work->sendTime;
    user.isRead = true;
    user.messageType = QStringLiteral("user");
    user.attachmentLabels = labels;
    repo->messages.insert(user.id, user);
    // _addTempLLMMessage
    putReply(*work, QString());

    for (const AttachmentDraft& a : repo->attachments) {
        if (!a.rejected)
            work->attachments.push_back(a.toJson());
    }
    for (const ProjectContextRef& ref : repo->contextRefs)
        work->contextRefs.push_back(ref.toJson());
    work->projectId = _activeProjectId();

    clearAttachments();
    clearContextRefs();
    reloadState();

    try {
        work->token = co_await _handTokenToApi();
        if (!self)
            co_return;
        repo = getStateRepo();
        work->streamSessionId = nonEmpty(repo->sessionId) ? repo->sessionId : std::nullopt;
        if (!work->streamSessionId && m_settings && !m_settings->state().enabledServers().isEmpty()) {
            try {
                const QString agent = nonEmpty(repo->selectedAgentName) ? *repo->selectedAgentName
                                                                        : QStringLiteral("chat-agent");
                // Named arguments: GCC 12 mishandles temporaries inside a co_await expression.
                const QString model = preference(QStringLiteral("selected_model")).value_or(QString());
                const QString provider = preference(QStringLiteral("selected_provider")).value_or(QString());
                const QString id = co_await KsAiApis::createNewChatSession(agent, model, provider);
                if (!self)
                    co_return;
                getStateRepo()->sessionId = id;
                work->streamSessionId = id;
                DebugLog::line(kLog, QStringLiteral("Pre-created session ") + id +
                                         QStringLiteral(" for MCP tools"));
                co_await _registerMcp(id);
                if (!self)
                    co_return;
            } catch (const std::exception& e) {
                if (!self)
                    co_return;
                DebugLog::line(
                    kLog,
                    QStringLiteral("Pre-create session failed — proceeding without MCP for this turn: ") +
                        errorText(e));
                work->streamSessionId.reset();
            }
        }
        co_await _sendMessageStreaming(work);
        if (!self)
            co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line(kLog, QStringLiteral("Exception in sendMessageToCloud: ") + errorText(e));
        if (work->generation == m_userGeneration)
            getStateRepo()->messages.insert(work->replyId, errorReply(*work, e));
    }
    if (work->generation == m_userGeneration) {
        m_sendInFlight = false;
        m_runningSend.reset();
        toggleDisplayIndicator(false);
    }
}

ClientContext ChatCubit::_buildClientContext() const {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    ClientContext ctx = ClientContextService::instance().cachedContext().value_or(ClientContext{});
    ctx.projectId = _activeProjectId();
    ctx.projectName = _activeProjectName();
    ctx = ctx.withPlanMode(repo->planMode).withLearnMode(repo->learnMode);

    QStringList tools;
    bool read = false, write = false, exec = false, access = false;
    const QList<McpServerEntry> enabled =
        m_settings ? m_settings->state().enabledServers() : QList<McpServerEntry>{};
    for (const McpServerEntry& e : enabled) {
        switch (e.serverType) {
        case McpServerType::builtIn: {
            const DockerSandboxManager& sandbox = DockerSandboxManager::instance();
            if (sandbox.status() == SandboxStatus::running && sandbox.isHealthy())
                tools << QStringLiteral(
                    "File System (read/write/search/move files and directories) + Ubuntu Sandbox "
                    "(execute commands, install packages, run code, convert files)");
            else
                tools << QStringLiteral("File System (read/write/search/move files and directories)");
            break;
        }
        case McpServerType::ide:
            tools << e.name + QStringLiteral(" (IDE)");
            break;
        case McpServerType::custom:
            tools << e.name;
            break;
        case McpServerType::desktop: {
            const QList<DesktopCapability> caps = e.enabledCapabilities.value_or(QList<DesktopCapability>{});
            read = caps.contains(DesktopCapability::read);
            write = caps.contains(DesktopCapability::write);
            exec = caps.contains(DesktopCapability::exec);
            access = read || write || exec;
            QStringList words;
            if (read)
                words << QStringLiteral("read");
            if (write)
                words << QStringLiteral("write");
            if (exec)
                words << QStringLiteral("execute");
            if (access)
                tools << e.name + QStringLiteral(" (") + words.join(QLatin1Char('/')) + QLatin1Char(')');
            break;
        }
        }
    }
    if (nonEmpty(repo->availableSpecialists))
        tools << *repo->availableSpecialists;
    if (m_pinnedHostPath)
        ctx = ctx.withPinnedHostPath(*m_pinnedHostPath);
    ctx.connectedTools =
        tools.isEmpty() ? std::nullopt : std::optional<QString>(tools.join(QStringLiteral(", ")));
    ctx.desktopRead = read;
    ctx.desktopWrite = write;
    ctx.desktopExec = exec;
    ctx.desktopAccess = access;
    return ctx;
}

QCoro::Task<void> ChatCubit::_sendMessageStreaming(std::shared_ptr<SendWork> work) {
    getStateRepo()->thinkingText.reset();
    const ClientContext context = _buildClientContext();
    const std::optional<QString> model = preference(QStringLiteral("selected_model"));
    const std::optional<QString> provider = preference(QStringLiteral("selected_provider"));

    QPointer<ChatCubit> self(this);
    // Callbacks of a previous user's reply write nothing.
    auto live = [self, work] { return self && self->m_userGeneration == work->generation; };

    auto onToken = [self, work, live](const QString& chunk) {
        if (!live())
            return;
        work->content.addText(chunk);
        self->putReply(*work, work->content.streamedText());
        self->getStateRepo()->statusText.reset();
        self->emitRepository();
    };
    auto onDone = [self, work, live](const AgentResponse& r) {
        if (live())
            self->onDone(work, r);
    };
    auto onError = [self, work, live](const std::exception& e) {
        if (!live())
            return;
        work->errored = true;
        const std::shared_ptr<ChatRepository> repo = self->getStateRepo();
        repo->statusText.reset();
        repo->activeStreamId.reset();
        repo->messages.insert(work->replyId, self->errorReply(*work, e));
        self->emitRepository();
    };
    auto onWebSearch = [self, work, live](const WebSearchResult& result) {
        if (!live())
            return;
        work->content.addWebSearch(result);
        self->putReply(*work, work->content.searchLayout());
        self->getStateRepo()->statusText.reset();
        self->emitRepository();
    };
    auto onStatus = [self, work, live](const QString& status) {
        if (!live())
            return;
        if (status == QLatin1String("[RESCUE_DELEGATION]")) {
            work->content.restartText();
            return;
        }
        if (_isProjectWriteStatus(status))
            work->projectWriteSeen = true;
        self->getStateRepo()->statusText = status;
        self->emitRepository();
    };
    auto onUiPayload = [self, work, live](const Json& block) {
        if (!live() || !self->m_settings || !self->m_settings->state().uiCanvasEnabled)
            return;
        self->putReply(*work, work->content.uiBlockLayout(block));
        self->getStateRepo()->statusText.reset();
        work->uiBlockShown = true;
        self->emitRepository();
    };

    KsAiApis::StreamOptions options;
    if (!work->attachments.empty())
        options.attachments = work->attachments;
    if (!work->contextRefs.empty())
        options.contextRefs = work->contextRefs;
    options.projectId = work->projectId;
    options.modelName = model;
    options.provider = provider;
    options.onStreamId = [self, live](const QString& id) {
        if (!live())
            return;
        self->getStateRepo()->activeStreamId = id;
        self->emitRepository();
    };
    options.onAborted = [self, work, live] {
        if (!live())
            return;
        work->aborted = true;
        const std::shared_ptr<ChatRepository> repo = self->getStateRepo();
        repo->activeStreamId.reset();
        repo->statusText.reset();
        self->emitRepository();
    };
    options.onPlanConfirm = [self, work, live](const Json& proposal) {
        if (!live())
            return;
        self->putReply(*work, AgentReplyContent::planLayout(proposal));
        self->getStateRepo()->statusText.reset();
        self->emitRepository();
    };
    options.onThinkingToken = [self, live](const QString& text) {
        if (!live())
            return;
        const std::shared_ptr<ChatRepository> repo = self->getStateRepo();
        repo->thinkingText = repo->thinkingText.value_or(QString()) + text;
        self->emitRepository();
    };

    const std::optional<QString> agentName = getStateRepo()->selectedAgentName;
    co_await KsAiApis::sendMessageStream(agentName, context, work->text, onToken, onDone, onError,
                                         onWebSearch, onStatus, onUiPayload, work->streamSessionId,
                                         work->token, std::move(options));
}

void ChatCubit::onDone(std::shared_ptr<SendWork> work, const AgentResponse& r) {
    std::shared_ptr<ChatRepository> repo = getStateRepo();
    QString s;
    if (!r.sessionId.isEmpty())
        s = r.sessionId;
    else if (nonEmpty(work->streamSessionId))
        s = *work->streamSessionId;
    else if (nonEmpty(repo->sessionId))
        s = *repo->sessionId;
    if (!s.isEmpty())
        repo->sessionId = s;
    repo->statusText.reset();
    repo->activeStreamId.reset();
    if (!nonEmpty(repo->title))
        repo->title = work->text.size() > 50 ? work->text.left(50) + QStringLiteral("...") : work->text;
    if (r.contextUsed)
        repo->contextUsed = r.contextUsed;
    if (r.contextWindow)
        repo->contextWindow = r.contextWindow;
    if (r.warnLevel)
        repo->warnLevel = r.warnLevel;
    if (!s.isEmpty())
        _registerMcp(s);
    if (work->projectWriteSeen) {
        DebugLog::line(kLog, QStringLiteral("project tool ran — firing ProjectChangeNotifier"));
        ProjectChangeNotifier::instance().notify();
    }
    // _refreshAgents
    if (m_agents && !m_agents->isClosed())
        m_agents->init(_activeProjectId());
    if (nonEmpty(r.newSessionId) && nonEmpty(r.openProjectId)) {
        DebugLog::line(kLog, QStringLiteral("open_project result detected — newSessionId=") +
                                 *r.newSessionId + QStringLiteral(" projectId=") + *r.openProjectId);
        repo->sessionId = r.newSessionId;
        if (m_home)
            m_home->setActiveProject(*r.openProjectId, r.openProjectName.value_or(*r.openProjectId));
        ProjectUiCallbackServer::instance().notifyOpenProject(*r.openProjectId);
    }
    if (r.openProjectPlanner.value_or(false)) {
        DebugLog::line(
            kLog, QStringLiteral("open_project_planner result detected — switching to project-planner mode"));
        switchAgent(QStringLiteral("project-planner"));
        VisionChatCallbackServer::instance().notify();
    }
    repo = getStateRepo();
    bool canvasShown = false;
    if (r.canvasPayload && m_settings && m_settings->state().uiCanvasEnabled) {
        if (m_canvas)
            m_canvas->push(*r.canvasPayload);
        Message m;
        m.id = work->replyId;
        m.senderId = QStringLiteral("agent");
        m.content = work->content.canvasLayout(*r.canvasPayload);
        m.timestamp = work->sendTime;
        m.isRead = true;
        m.messageType = QStringLiteral("agent");
        repo->messages.insert(work->replyId, std::move(m));
        canvasShown = true;
    }
    if (work->aborted)
        repo->isSending = false;
    emitRepository();

    if (s.isEmpty() || work->errored || canvasShown || work->uiBlockShown)
        return;
    if (work->aborted) {
        DebugLog::line(kLog,
                       QStringLiteral("Stream aborted — scheduling reload to clean up partial content"));
        _reloadSessionMessages(s, kAbortReloadDelayMs);
    } else {
        DebugLog::line(kLog, QStringLiteral("Firing background reload from server for proper formatting"));
        _reloadSessionMessages(s, 0);
    }
}

QCoro::Task<void> ChatCubit::_reloadSessionMessages(QString sessionId, int delayMs) {
    QPointer<ChatCubit> self(this);
    // Noted when the reload is decided, so that a chat started during the delay is not
    // overwritten by this session's messages.
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    const std::shared_ptr<SendWork> sendAtStart = m_runningSend;
    try {
        if (delayMs > 0) {
            co_await Clock::instance().delay(delayMs);
            if (!self)
                co_return;
        }
        co_await _handTokenToApi();
        if (!self)
            co_return;
        const Json reply = co_await KsAiApis::getSessionMessages(sessionId);
        if (!self)
            co_return;
        InsertionOrderedMap<QString, Message> stored = readStoredMessages(reply);
        if (self->getStateRepo() != repo) {
            DebugLog::line(
                kLog, QStringLiteral("_reloadSessionMessages: repo replaced during fetch — aborting stale "
                                     "emit for session ") +
                          sessionId);
            co_return;
        }
        // A send started after this reload was decided has its temporary messages in the
        // transcript and its reply still streaming: the stored copy lacks them, and that
        // send reloads the session itself when its reply ends.
        if (self->m_runningSend && self->m_runningSend != sendAtStart) {
            DebugLog::line(kLog, QStringLiteral("_reloadSessionMessages: a newer send is running — "
                                                "keeping its messages for session ") +
                                     sessionId);
            co_return;
        }
        repo->messages = withReplyAuthors(repo->messages, stored, repo->selectedAgentName);
        repo->isSending = false;
        repo->sessionId = sessionId;
        emitRepository();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line(kLog, QStringLiteral("Error silently reloading session: ") + errorText(e));
        if (getStateRepo() == repo && !(m_runningSend && m_runningSend != sendAtStart)) {
            repo->isSending = false;
            emitRepository();
        }
    }
}

QCoro::Task<void> ChatCubit::stopCurrentStream() {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    const std::optional<QString> streamId = repo->activeStreamId;
    DebugLog::line(kLog, QStringLiteral("stopCurrentStream called — activeStreamId=") + orNull(streamId));
    if (!streamId)
        co_return;
    repo->activeStreamId.reset();
    repo->statusText.reset();
    emitRepository();
    QString token;
    try {
        token = co_await _handTokenToApi();
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("stopCurrentStream token error: ") + errorText(e));
        co_return;
    }
    co_await KsAiApis::abortStream(*streamId, token);
}

// ---- tool-server registration ---------------------------------------------------------------

QCoro::Task<void> ChatCubit::_registerMcp(QString sessionId) {
    if (m_registeredMcpSessionId == sessionId || !m_settings)
        co_return;
    const QList<McpServerEntry> enabled = m_settings->state().enabledServers();
    if (enabled.isEmpty())
        co_return;
    McpServerService& bridge = McpServerService::instance();
    bridge.setUserId(_getUserId());
    const std::optional<QString> bridgeUrl = bridge.advertisedUrl();

    Json items = Json::array();
    QStringList names;
    for (const McpServerEntry& e : enabled) {
        Json item = Json::object();
        if (e.isBuiltIn) {
            if (!bridgeUrl)
                continue;
            item["name"] = json::toStd(e.name);
            item["url"] = json::toStd(*bridgeUrl);
        } else if (e.serverType == McpServerType::desktop) {
            const bool anySwitch = bridge.read() || bridge.write() || bridge.exec();
            if (!e.enabledCapabilities || e.enabledCapabilities->isEmpty() || !anySwitch || !bridgeUrl)
                continue;
            QStringList caps;
            for (DesktopCapability c : *e.enabledCapabilities)
                caps << desktopCapabilityName(c);
            item["name"] = json::toStd(e.name);
            item["url"] = json::toStd(*bridgeUrl);
            item["mcpType"] = "desktop";
            item["mcpCapabilities"] = json::toStd(caps.join(QLatin1Char(',')));
        } else {
            if (e.url.isEmpty())
                continue;
            item["name"] = json::toStd(e.name);
            item["url"] = json::toStd(e.url);
            if (e.serverType == McpServerType::ide)
                item["mcpType"] = "ide";
        }
        names << e.name;
        items.push_back(item);
    }
    if (items.empty())
        co_return;

    QPointer<ChatCubit> self(this);
    QPointer<SettingsCubit> settings = m_settings;
    const int accessRevision = m_accessRevision;
    try {
        const QString projectId = _activeProjectId().value_or(QString());
        const McpRoutingResponse answer =
            co_await KsAiApis::registerMcpToolsMulti(sessionId, items, projectId);
        if (!self)
            co_return;
        m_registeredMcpSessionId = sessionId;
        for (const ServerRoutingDecision& d : answer.servers) {
            if (!settings)
                break;
            if (d.confidence == QLatin1String("high"))
                settings->updateRoutingStatus(d.serverName, McpServerRoutingStatus::routed, d.targetAgents,
                                              int(d.discoveredTools.size()));
            else
                settings->updateRoutingStatus(d.serverName, McpServerRoutingStatus::lowConfidence,
                                              d.targetAgents, int(d.discoveredTools.size()),
                                              d.lowConfidenceReason);
        }
        if (!answer.availableSpecialists.isEmpty())
            getStateRepo()->availableSpecialists = answer.availableSpecialists.join(QStringLiteral(", "));
        DebugLog::line(kLog, QStringLiteral("MCP registered for session ") + sessionId +
                                 QStringLiteral(" (servers: ") + names.join(QStringLiteral(", ")) +
                                 QStringLiteral(", specialists: ") +
                                 answer.availableSpecialists.join(QStringLiteral(", ")) + QLatin1Char(')'));
        if (m_accessRevision != accessRevision && getStateRepo()->sessionId == sessionId)
            reRegister(sessionId);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        for (const QString& name : names) {
            if (!name.isEmpty() && settings)
                settings->updateRoutingStatus(name, McpServerRoutingStatus::failed);
        }
        DebugLog::line(kLog, QStringLiteral("MCP register failed: ") + errorText(e));
    }
}

QCoro::Task<void> ChatCubit::_deregisterMcp(QString sessionId) {
    if (m_registeredMcpSessionId != sessionId)
        co_return;
    QPointer<ChatCubit> self(this);
    try {
        co_await KsAiApis::deregisterMcpTools(sessionId);
        DebugLog::line(kLog, QStringLiteral("MCP deregistered for session ") + sessionId);
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("MCP deregister failed (ignored): ") + errorText(e));
    }
    // Only this session's mark: another session may have been registered meanwhile.
    if (self && self->m_registeredMcpSessionId == sessionId)
        self->m_registeredMcpSessionId.reset();
}

QCoro::Task<void> ChatCubit::reRegister(QString sessionId) {
    QPointer<ChatCubit> self(this);
    co_await _deregisterMcp(sessionId);
    if (self)
        co_await self->_registerMcp(sessionId);
}

QCoro::Task<void> ChatCubit::onBridgeRestarted() {
    const std::optional<QString> sessionId = getStateRepo()->sessionId;
    if (nonEmpty(sessionId))
        co_await reRegister(*sessionId);
}

void ChatCubit::onSettingsChanged() {
    const QList<McpServerEntry> enabled = m_settings->state().enabledServers();
    QList<QPair<QString, QList<DesktopCapability>>> granted;
    for (const McpServerEntry& e : enabled)
        granted.append({e.id, e.enabledCapabilities.value_or(QList<DesktopCapability>{})});

    // Access taken away: an entry no longer enabled, or a capability withdrawn.
    bool revoked = false;
    for (const auto& [id, caps] : m_grantedAccess) {
        const auto now =
            std::find_if(granted.begin(), granted.end(), [&](const auto& g) { return g.first == id; });
        if (now == granted.end()) {
            revoked = true;
            break;
        }
        for (DesktopCapability c : caps) {
            if (!now->second.contains(c))
                revoked = true;
        }
    }

    if (revoked)
        ++m_accessRevision;
    const int count = int(enabled.size());
    const std::optional<QString> sessionId = getStateRepo()->sessionId;
    if (revoked && nonEmpty(sessionId) && m_registeredMcpSessionId == sessionId) {
        // The backend would keep the old registration: an agent must not keep access the
        // user took away, so the session is registered again with what is left (and with
        // any entry enabled in the same change).
        reRegister(*sessionId);
    } else if (count > _enabledServerCount && nonEmpty(sessionId)) {
        m_registeredMcpSessionId.reset();
        _registerMcp(*sessionId);
    }
    _enabledServerCount = count;
    m_grantedAccess = granted;
}

// ---- lifecycle --------------------------------------------------------------------------------

void ChatCubit::close() {
    for (const QMetaObject::Connection& c : m_subscriptions)
        disconnect(c);
    m_subscriptions.clear();
    CubitBase::close();
}

void ChatCubit::resetForUserChange() {
    ++m_userGeneration;
    m_sendInFlight = false;
    m_runningSend.reset();
    m_registeredMcpSessionId.reset();
    m_pinnedHostPath.reset();
    m_composerPrefill.reset();
    m_showPreviousMessages = false;
    replaceRepository(std::make_shared<ChatRepository>());
    Q_EMIT pinnedHostPathChanged();
    Q_EMIT composerPrefillChanged();
    Q_EMIT showPreviousMessagesChanged();
}
