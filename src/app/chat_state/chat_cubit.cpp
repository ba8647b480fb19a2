/*
 * Holds the shown chat as a repository that is either edited in place and announced with
 * emitRepository(), or swapped for a new one. Sending, session loading and tool-server
 * registration are delegated to three helpers created in the constructor, while drafts, modes and
 * the agent choice are handled here. The repository pointer serves as the chat's identity: a
 * running reply belongs to the repository it runs in, even after another chat is shown. Methods
 * that may switch the agent must therefore fetch the repository again afterwards.
 */
#include "chat_state/chat_cubit.h"

#include "agents_state/agents_cubit.h"
#include "api/backend_session.h"
#include "api/note_api.h"
#include "api/session_api.h"
#include "chat_state/chat_cubit_test_access.h"
#include "chat_state/chat_error_text.h"
#include "chat_state/chat_machine.h"
#include "chat_state/chat_sending.h"
#include "chat_state/chat_session_loading.h"
#include "chat_state/outgoing_drafts.h"
#include "chat_state/tool_server_registration.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "home_state/note_change_notifier.h"
#include "settings_state/settings_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

namespace ks::inline chat {

namespace {

const char* const kChatLog = "[ChatCubit]";

QString orNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}

bool nonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

// The strings are taken by value because the caller does not await this task, so they must live in
// the coroutine itself. Catching everything here keeps a failed request from affecting the agent
// choice, which has already been made locally.
QCoro::Task<void> setPreferredAgentQuietly(SessionApi& sessions, QString sessionId, QString agentName) {
    try {
        co_await sessions.setPreferredAgent(sessionId, agentName);
    } catch (const std::exception& e) {
        DebugLog::line(kChatLog, QStringLiteral("setPreferredAgent ignored: ") + errorText(e));
    }
}

} // namespace

// The machine and backend pointers are dereferenced here and must not be null; home and agents are
// checked at each use and may be missing.
ChatCubit::ChatCubit(std::shared_ptr<ChatRepository> repository, ChatCubitDeps deps, QObject* parent)
    : Cubit<ChatState>(SimpleChatState{std::move(repository)}, parent), m_userId(std::move(deps.userId)),
      m_machine(*deps.machine), m_settings(deps.settings), m_agents(deps.agents), m_canvas(deps.canvas),
      m_home(deps.home), m_backend(*deps.backend), m_idToken(std::move(deps.tokens)) {
    // The callbacks look up the repository when they are called, so they follow the chat through
    // every replacement instead of holding on to the first one.
    ToolServerRegistration::ChatSide side;
    side.userId = [this] { return _getUserId(); };
    side.activeProjectId = [this] { return _activeProjectId(); };
    side.shownSessionId = [this] { return getStateRepo()->sessionId; };
    // Read by the next request's client context; nothing on screen shows it.
    side.specialistsNamed = [this](const QString& names) { getStateRepo()->availableSpecialists = names; };
    m_tools = new ToolServerRegistration(m_settings, m_machine, m_backend.client<SessionApi>(),
                                         std::move(side), this);
    m_sending = std::make_unique<ChatSending>(*this);
    m_loading = std::make_unique<ChatSessionLoading>(*this);
}

// Defined here, where the helper classes are complete types, as destroying them through unique_ptr
// requires.
ChatCubit::~ChatCubit() = default;

std::optional<QString> ChatCubit::registeredMcpSessionId() const {
    return m_tools->registeredSessionId();
}

// An unknown id gives an empty string, which callers cannot tell from a message without text.
QString ChatCubit::messageContent(const QString& id) const {
    const Message* m = getStateRepo()->messages.find(id);
    return m ? m->content : QString();
}

// ---- state ----------------------------------------------------------------------------------

void ChatCubit::emitRepository() {
    emitState(SimpleChatState{getStateRepo()});
}

void ChatCubit::replaceRepository(std::shared_ptr<ChatRepository> next) {
    emitState(SimpleChatState{std::move(next)});
}

void ChatCubit::reloadState() {
    Q_EMIT transcriptReset();
    emitRepository();
}

void ChatCubit::toggleDisplayIndicator(bool sending) {
    getStateRepo()->isSending = sending;
    emitRepository();
}

// A missing callback and an empty id both give "user", so the result is never empty.
QString ChatCubit::_getUserId() const {
    const QString uid = m_userId ? m_userId() : QString();
    return uid.isEmpty() ? QStringLiteral("user") : uid;
}

std::optional<QString> ChatCubit::_activeProjectId() const {
    return m_home ? m_home->state().activeProjectId() : std::nullopt;
}

std::optional<QString> ChatCubit::_activeProjectName() const {
    return m_home ? m_home->state().activeProjectName() : std::nullopt;
}

// Works on local copies and does not touch the cubit after the wait, so it can finish even if the
// cubit is destroyed meanwhile. Callers get no such protection and must check themselves before
// using their members, as pinMessage() does.
QCoro::Task<QString> ChatCubit::_handTokenToApi() {
    const IdTokenSource source = m_idToken;
    const QPointer<BackendSession> backend(&m_backend);
    const QString token = co_await source();
    if (backend)
        backend->setToken(token);
    co_return token;
}

// Looks at the shown chat only: a reply still running in a chat that was left does not block
// sending in the new one.
bool ChatCubit::canSendNow() const {
    return !m_sending->runsIn(getStateRepo());
}

void ChatCubit::newChat() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    // A reply still streaming in the old chat keeps its tool servers until it has ended.
    if (nonEmpty(old->sessionId) && !m_sending->runsIn(old))
        _deregisterMcp(*old->sessionId);
    // Only the agent choice is carried over; attachments, context references and modes start from
    // the defaults of a new repository.
    auto next = std::make_shared<ChatRepository>();
    next->selectedAgentName = old->selectedAgentName;
    replaceRepository(next);
    emitRepository();
}

void ChatCubit::handOverToPlanner() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    // Read before the switch, which may replace the repository.
    const bool running = m_sending->runsIn(old);
    switchAgent(QStringLiteral("project-planner"));
    const std::shared_ptr<ChatRepository> next = getStateRepo();
    // The repository stays the same when the chat had no messages or already used the planner; a
    // running reply is then in the right place already.
    if (!running || next == old)
        return;
    // The exchange under way moves into the planner's chat and its reply goes on there.
    m_sending->moveRunningReply(old, next);
    DebugLog::line(kChatLog, QStringLiteral("planner hand-over: the running reply moves along"));
    reloadState();
}

void ChatCubit::initChat() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    // Leaves a chat that is loading or has messages alone. Otherwise the repository is replaced by
    // one in the Home state that keeps the agent and the unsent drafts, unlike newChat(), which
    // keeps the agent only.
    if (old->stateConfig == EditorStateConfig::Loading || !old->messages.isEmpty())
        return;
    auto next = std::make_shared<ChatRepository>(EditorStateConfig::Home);
    next->selectedAgentName = old->selectedAgentName;
    next->attachments = old->attachments;
    next->contextRefs = old->contextRefs;
    replaceRepository(next);
}

void ChatCubit::switchAgent(const QString& agentName) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    // A chat with messages stays with its agent: three messages under "morvik" and a switch to
    // "project-planner" open a new chat, while choosing "morvik" again does not. A chat with
    // messages but no selected agent also counts as different. Without messages the repository is
    // kept and only the name changes.
    if (!repo->messages.isEmpty() && repo->selectedAgentName != agentName)
        newChat();
    setSelectedAgent(agentName);
}

void ChatCubit::setSelectedAgent(const std::optional<QString>& agentName) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    repo->selectedAgentName = agentName;
    emitRepository();
    // Without a session id there is nothing stored to update, so the choice stays local. A cleared
    // choice is sent as an empty name.
    if (nonEmpty(repo->sessionId))
        setPreferredAgentQuietly(m_backend.client<SessionApi>(), *repo->sessionId,
                                 agentName.value_or(QString()));
}

void ChatCubit::setMode(const QString& mode) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    // Both flags are set from the same string, so at most one is on; any other mode turns both
    // off.
    repo->planMode = mode == QLatin1String("plan");
    repo->learnMode = mode == QLatin1String("learn");
    DebugLog::line(kChatLog, QStringLiteral("setMode: ") + mode);
    emitRepository();
}

void ChatCubit::addAttachment(const AttachmentDraft& draft) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    // The helper returns a complete new list or nothing, so a refused draft leaves the current
    // list untouched and emits no state.
    std::optional<QList<AttachmentDraft>> next = OutgoingDrafts::withAttachment(repo->attachments, draft);
    if (!next) {
        DebugLog::line(kChatLog, QStringLiteral("Max attachments reached (4)"));
        return;
    }
    repo->attachments = std::move(*next);
    emitRepository();
}

void ChatCubit::removeAttachment(int index) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    std::optional<QList<AttachmentDraft>> next = OutgoingDrafts::without(repo->attachments, index);
    if (!next)
        return;
    repo->attachments = std::move(*next);
    emitRepository();
}

void ChatCubit::clearAttachments() {
    getStateRepo()->attachments = QList<AttachmentDraft>();
    emitRepository();
}

void ChatCubit::addContextRef(const ProjectContextRef& ref) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    // Tested before calling the helper so that a full list is logged; a reference the helper
    // itself turns down is dropped silently.
    if (repo->contextRefs.size() >= OutgoingDrafts::kMaxContextRefs) {
        DebugLog::line(kChatLog, QStringLiteral("Max context refs reached (5)"));
        return;
    }
    std::optional<QList<ProjectContextRef>> next = OutgoingDrafts::withContextRef(repo->contextRefs, ref);
    if (!next)
        return;
    repo->contextRefs = std::move(*next);
    emitRepository();
}

void ChatCubit::removeContextRef(int index) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    std::optional<QList<ProjectContextRef>> next = OutgoingDrafts::without(repo->contextRefs, index);
    if (!next)
        return;
    repo->contextRefs = std::move(*next);
    emitRepository();
}

void ChatCubit::clearContextRefs() {
    getStateRepo()->contextRefs = QList<ProjectContextRef>();
    emitRepository();
}

void ChatCubit::setPinnedHostPath(const std::optional<QString>& path) {
    // An empty path is stored as no path, so readers have one unset form to test.
    m_pinnedHostPath = nonEmpty(path) ? path : std::nullopt;
    Q_EMIT pinnedHostPathChanged();
    DebugLog::line(kChatLog, QStringLiteral("pinnedHostPath set to: ") + orNull(m_pinnedHostPath));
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
    // The prefill is kept in the cubit, not in the repository, so a new chat opened by the switch
    // does not lose it.
    switchAgent(QStringLiteral("morvik"));
    setComposerPrefill(question);
}

bool ChatCubit::addMorvikContext(const AttachmentDraft& draft) {
    // The switch may open a new chat: the limit is that chat's, not the one shown before.
    switchAgent(QStringLiteral("morvik"));
    // A trial run whose list is thrown away: addAttachment() reports nothing back, so this is how
    // the caller learns of a refusal. The agent switch stays in effect even when the answer is
    // false.
    if (!OutgoingDrafts::withAttachment(getStateRepo()->attachments, draft))
        return false;
    addAttachment(draft);
    return true;
}

QCoro::Task<QString> ChatCubit::pinMessage(QString content) {
    QPointer<ChatCubit> self(this);
    co_await _handTokenToApi();
    // If the cubit is gone after the token wait, the note is not sent and the caller just gets the
    // default name.
    if (!self)
        co_return QStringLiteral("note.md");
    m_machine.setBridgeUser(_getUserId());
    const std::optional<QString> mcpUrl = m_machine.bridgeUrl();
    const std::optional<QString> projectId = _activeProjectId();
    DebugLog::line(kChatLog, QStringLiteral("pinMessage mcpUrl=") + orNull(mcpUrl) +
                                 QStringLiteral(" projectId=") + orNull(projectId));
    const QString url = mcpUrl.value_or(QString());
    const QString project = projectId.value_or(QString());
    NoteApi& notes = m_backend.client<NoteApi>();
    // From this wait on only locals and the shared notifier are used, so the cubit may be
    // destroyed before the answer arrives.
    const std::optional<NoteRecord> note = co_await notes.pinNote(content, url, project);
    // Covers both a missing record and a record without a file name.
    const QString fileName = note && !note->filename.isEmpty() ? note->filename : QStringLiteral("note.md");
    DebugLog::line(kChatLog, QStringLiteral("note saved → ") + fileName);
    NoteChangeNotifier::instance().notify();
    co_return fileName;
}

QCoro::Task<void> ChatCubit::loadChatSession(QString sessionId, std::optional<QString> agentName,
                                             std::optional<QString> title) {
    // Not a coroutine itself: it moves the arguments on and returns the helper's own task, which
    // the caller awaits directly. The sending and registration methods below work the same way.
    return m_loading->load(std::move(sessionId), std::move(agentName), std::move(title));
}

// ---- sending --------------------------------------------------------------------------------

QString ChatCubit::_generateTempMessageId() {
    return m_sending->nextMessageId();
}

bool ChatCubit::_isProjectWriteStatus(const QString& status) {
    return ChatSending::isProjectWriteStatus(status);
}

QString ChatCubit::_friendlyErrorMessage(const std::exception& error) {
    return ChatErrorText::friendly(error);
}

// Stores the message in whichever chat it belongs to, but signals only when insert() answers false
// and that chat is the shown one. A reply running in a chat that was left therefore updates its
// own repository without disturbing the screen. No state is emitted here; that is up to the
// caller.
void ChatCubit::putMessage(ChatRepository& repo, Message message) {
    // Copied first, because the message is moved into the map before the signal needs its id.
    const QString id = message.id;
    if (!repo.messages.insert(id, std::move(message)) && &repo == getStateRepo().get())
        Q_EMIT messageChanged(id);
}

void ChatCubit::addThinkingText(ChatRepository& repo, QStringView text) {
    // No value means no thinking has arrived yet, so the first piece creates the string and later
    // ones extend it.
    std::optional<QString>& thinking = repo.thinkingText;
    if (thinking)
        thinking->append(text);
    else
        thinking = text.toString();
}

// Always yields a usable name: the chat's choice, then the catalogue's, then "chat-agent", for
// example while the catalogue is still loading and nothing was picked. Empty names are skipped at
// both steps.
QString ChatCubit::targetAgentName() const {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    if (nonEmpty(repo->selectedAgentName))
        return *repo->selectedAgentName;
    if (m_agents) {
        if (const auto* loaded = std::get_if<AgentsLoaded>(&m_agents->state()))
            if (loaded->selected && !loaded->selected->agentName.isEmpty())
                return loaded->selected->agentName;
    }
    return QStringLiteral("chat-agent");
}

QCoro::Task<void> ChatCubit::sendMessageToCloud(QString text) {
    return sendMessageToCloud(std::move(text), ModelChoice{});
}

QCoro::Task<void> ChatCubit::sendMessageToCloud(QString text, ModelChoice model) {
    return m_sending->send(std::move(text), std::move(model));
}

QCoro::Task<void> ChatCubit::stopCurrentStream() {
    return m_sending->stop();
}

// ---- tool-server registration ---------------------------------------------------------------

QCoro::Task<void> ChatCubit::_registerMcp(QString sessionId) {
    return m_tools->registerSession(std::move(sessionId));
}

QCoro::Task<void> ChatCubit::_deregisterMcp(QString sessionId) {
    return m_tools->deregisterSession(std::move(sessionId));
}

// ---- lifecycle --------------------------------------------------------------------------------

void ChatCubit::close() {
    // Goes before the base class, since the registration's callbacks read this cubit's repository.
    m_tools->close();
    CubitBase::close();
}

// ---- test access ------------------------------------------------------------------------------

void ChatCubitTestAccess::beginReply(ChatCubit& chat, const QString& question) {
    chat.m_sending->beginReply(question);
}

void ChatCubitTestAccess::streamText(ChatCubit& chat, const QString& chunk) {
    chat.m_sending->streamText(chunk);
}

void ChatCubitTestAccess::streamThinking(ChatCubit& chat, const QString& text) {
    ChatCubit::addThinkingText(*chat.getStateRepo(), text);
    // Needed because addThinkingText() changes the repository without announcing it.
    chat.emitRepository();
}

void ChatCubitTestAccess::endReply(ChatCubit& chat) {
    chat.m_sending->endReply();
}

void ChatCubitTestAccess::reloadWith(ChatCubit& chat, const QString& sessionId, const Json& reply) {
    // Bypasses load() and passes a ready-made reply through the loader's own parsing and storing
    // steps into the shown chat.
    chat.m_loading->takeStored(chat.getStateRepo(), sessionId, ChatSessionLoading::storedMessages(reply));
}

} // namespace ks::inline chat

#include "moc_chat_cubit.cpp"
