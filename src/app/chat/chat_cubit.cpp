/*
 * Runs the chat side of the app: it keeps the transcript on screen, sends user messages and
 * streams the agent's reply back into the chat it was sent from. The transcript lives in a shared
 * ChatRepository that is edited in place and then emitted again as state; starting or opening a
 * chat swaps in another repository. Each send has a SendWork in m_runningSends that points at its
 * own repository, so replies can go on in chats no longer shown, one per chat. A send adds
 * temporary rows, awaits the token, may create a session for the tool servers, streams through
 * callbacks, and in onDone usually reloads the stored messages. Coroutines hold a QPointer to the
 * cubit and test it after a suspension before touching members again.
 */
#include "chat/chat_cubit.h"

#include "agents/agents_cubit.h"
#include "api/ks_ai_apis.h"
#include "auth/auth_cubit.h"
#include "chat/chat_cubit_test_access.h"
#include "chat/chat_error_text.h"
#include "chat/outgoing_drafts.h"
#include "chat/tool_server_registration.h"
#include "home/canvas_cubit.h"
#include "home/home_cubit.h"
#include "home/note_change_notifier.h"
#include "models/client_context.h"
#include "models/wire_time.h"
#include "project/project_change_notifier.h"
#include "project/vision_chat_callback_server.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "settings/settings_cubit.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"
#include "transcript/agent_reply_content.h"

#include <algorithm>

namespace ks::inline chat {

namespace {

const char* const kLog = "[ChatCubit]";

QString orNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}

bool nonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

// A failed read counts as no preference, so callers handle a storage error and an unset key alike.
std::optional<QString> preference(const QString& key) {
    const auto read = Preferences::instance().readString(key);
    if (!read.ok())
        return std::nullopt;
    return read.value;
}

// The choice made for this send wins over the saved preference. Presence alone decides: a choice
// that holds an empty string is still a choice, and the preference is not read.
std::optional<QString> modelOf(const ModelChoice& chosen) {
    return chosen.model ? chosen.model : preference(QStringLiteral("selected_model"));
}

std::optional<QString> providerOf(const ModelChoice& chosen) {
    return chosen.provider ? chosen.provider : preference(QStringLiteral("selected_provider"));
}

// Callers do not await this task, so it takes its strings by value, which keeps them alive in the
// coroutine frame, and it swallows exceptions. The local agent selection has already changed by
// then and stands even if the server call fails.
QCoro::Task<void> setPreferredAgentQuietly(QString sessionId, QString agentName) {
    try {
        co_await KsAiApis::setPreferredAgent(sessionId, agentName);
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("setPreferredAgent ignored: ") + errorText(e));
    }
}

// The stored messages under "content", oldest first, by id.
InsertionOrderedMap<QString, Message> readStoredMessages(const Json& reply) {
    // A missing or null "content" gives an empty transcript, while any other type that is not a
    // list is an error. Callers therefore see an exception for a malformed reply instead of a chat
    // that looks empty.
    std::vector<Json> entries;
    const auto content = reply.find("content");
    if (content != reply.end() && !content->is_null()) {
        if (!content->is_array())
            json::throwWrongType("content", "list", *content);
        entries.assign(content->begin(), content->end());
    }
    // Each timestamp is read once and kept beside its entry, so the sort compares parsed times and
    // does not parse again for every comparison.
    std::vector<std::pair<QDateTime, Json>> timed;
    timed.reserve(entries.size());
    for (Json& entry : entries) {
        // _parseTimestamp
        const QDateTime at = wireTime::read(entry, "timestamp", QStringLiteral("Invalid timestamp format"));
        // The timestamp has to be read before this move, which empties the entry in the old
        // vector.
        timed.emplace_back(at, std::move(entry));
    }
    // The sort is stable, so messages with equal timestamps stay in the order the server sent
    // them. A question and its answer stored under the same time would otherwise be free to swap.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    InsertionOrderedMap<QString, Message> messages;
    for (const auto& [at, entry] : timed) {
        Message m = Message::fromJson(entry);
        // The id is copied out first because the message that holds it is moved in the same call.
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
    // One entry per reply of the old transcript, in order, including empty names. Skipping the
    // empty ones would shift the positions and give later replies the wrong author.
    QStringList known;
    for (const auto& [id, m] : old) {
        if (m.senderId == QLatin1String("agent") || m.messageType == QLatin1String("agent"))
            known.append(m.agentName);
    }
    InsertionOrderedMap<QString, Message> out;
    int reply = 0;
    for (const auto& [id, m] : fresh) {
        Message copy = m;
        // A row counts as a reply if either field says "agent". The same test is used for both
        // transcripts so that their positions match; an error row qualifies through its senderId
        // although its messageType is "error".
        const bool isReply = m.messageType == QLatin1String("agent") || m.senderId == QLatin1String("agent");
        // A name that came with the stored message is kept. Otherwise, with known names "a" and
        // "b" and three unnamed replies, the first gets "a", the second "b", and the third, past
        // the end of the list, gets the fallback.
        if (isReply && copy.agentName.isEmpty()) {
            const QString before = reply < known.size() ? known[reply] : QString();
            copy.agentName = before.isEmpty() ? fallback.value_or(QString()) : before;
        }
        // Replies that already had a name are counted too, since the counter is the position among
        // all replies and not among the unnamed ones.
        if (isReply)
            ++reply;
        out.insert(id, std::move(copy));
    }
    return out;
}

// Status texts that show a tool has written project data. They are compared as exact,
// case-sensitive prefixes, emoji included, so a reworded status no longer matches and the project
// views are not told to refresh after that reply.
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
    // The chat the message was sent from: the reply is written there, whichever is shown.
    std::shared_ptr<ChatRepository> repo;
    // The message text sent to the agent; its first 50 characters also become the title of a chat
    // that has none.
    QString text;
    QString agentName; // the agent the message went to, kept with its reply
    // Taken once and put on both temporary rows, so replacing the reply row later does not change
    // its time.
    QDateTime sendTime;
    // The session the stream is opened with. It is empty for a chat without a session, unless one
    // was created beforehand for the tool servers, and onDone falls back to it when the response
    // names no session.
    std::optional<QString> streamSessionId;
    QString userMessageId;
    // Derived from the user row's id: user message "1700" gets the reply "1700_llm". Text, search
    // results, plans, UI blocks and errors are all written under this one id and so replace each
    // other in a single row.
    QString replyId;
    QString token;
    // The project that was active when the message was sent. Switching projects while the token is
    // awaited does not change what goes out with the message.
    std::optional<QString> projectId;
    std::vector<Json> attachments;
    std::vector<Json> contextRefs;
    // The model the sender chose; what it leaves open is read from the preferences.
    ModelChoice model;
    // Gathers what the stream has delivered so far and turns it into the row's content and layout;
    // the row itself is only a view of it.
    AgentReplyContent content;
    // The reply's row shows content.streamedText(): a text chunk can extend it in place.
    bool rowShowsStreamedText = false;
    // Set once an error row is shown. onDone then skips its reload, which would replace that row
    // with the stored transcript.
    bool errored = false;
    // Remembered from status texts during the stream and acted on once in onDone, so several
    // project writes in one reply cause a single notification.
    bool projectWriteSeen = false;
    // The reply row holds a UI block from the stream, so onDone leaves it in place and does not
    // reload.
    bool uiBlockShown = false;
    // The stream was stopped before its end. onDone then waits before it reloads the stored copy.
    bool aborted = false;
};

// Delegates to the constructor below with a token source built from the auth cubit. The other
// constructor takes the source directly, so tokens can be supplied without signing in.
ChatCubit::ChatCubit(std::shared_ptr<ChatRepository> repository, AuthCubit* auth, SettingsCubit* settings,
                     AgentsCubit* agents, CanvasCubit* canvas, HomeCubit* home, QObject* parent)
    : ChatCubit(std::move(repository), auth, settings, agents, canvas, home, idTokenSourceOf(auth), parent) {}

ChatCubit::ChatCubit(std::shared_ptr<ChatRepository> repository, AuthCubit* auth, SettingsCubit* settings,
                     AgentsCubit* agents, CanvasCubit* canvas, HomeCubit* home, IdTokenSource tokens,
                     QObject* parent)
    : Cubit<ChatState>(SimpleChatState{std::move(repository)}, parent), m_auth(auth), m_settings(settings),
      m_agents(agents), m_canvas(canvas), m_home(home), m_idToken(std::move(tokens)),
      m_contextBuilder(settings) {
    // The registration object reaches the chat only through these functions. They look up the
    // user, project and session at the time of each call, so it sees the current chat even after
    // the repository has been swapped.
    ToolServerRegistration::ChatSide side;
    side.userId = [this] { return _getUserId(); };
    side.activeProjectId = [this] { return _activeProjectId(); };
    side.shownSessionId = [this] { return getStateRepo()->sessionId; };
    // Read by the next request's client context; nothing on screen shows it.
    side.specialistsNamed = [this](const QString& names) { getStateRepo()->availableSpecialists = names; };
    // Parented to this cubit, which therefore deletes it.
    m_tools = new ToolServerRegistration(settings, std::move(side), this);
}

std::optional<QString> ChatCubit::registeredMcpSessionId() const {
    return m_tools->registeredSessionId();
}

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

// For changes that affect the rows as a whole, such as added temporary messages or another
// transcript. The reset signal goes out before the new state; a change to one existing row uses
// messageChanged instead.
void ChatCubit::reloadState() {
    Q_EMIT transcriptReset();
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
    // Used when there is no auth cubit, when nobody is signed in and when the signed-in user has
    // an empty uid, so callers get a non-empty id in each case.
    return QStringLiteral("user");
}

std::optional<QString> ChatCubit::_activeProjectId() const {
    return m_home ? m_home->state().activeProjectId() : std::nullopt;
}

std::optional<QString> ChatCubit::_activeProjectName() const {
    return m_home ? m_home->state().activeProjectName() : std::nullopt;
}

QCoro::Task<QString> ChatCubit::_handTokenToApi() {
    // The source is copied into the coroutine frame because the cubit may be destroyed while the
    // token is awaited. Nothing after the await touches a member; callers test their own QPointer
    // before they go on.
    const IdTokenSource source = m_idToken;
    const QString token = co_await source();
    KsAiApis::setToken(token);
    co_return token;
}

// Compares repository pointers, not session ids, since a new chat has no session id until the
// server gives it one. Returns null when no reply is streaming in that chat.
std::shared_ptr<ChatCubit::SendWork>
ChatCubit::runningSendIn(const std::shared_ptr<ChatRepository>& repo) const {
    for (const auto& work : m_runningSends) {
        if (work->repo == repo)
            return work;
    }
    return nullptr;
}

// Finds a running reply by session id, for opening a session from the history when only its id is
// known. A send whose chat has no session yet is not found this way.
std::shared_ptr<ChatCubit::SendWork> ChatCubit::runningSendOfSession(const QString& sessionId) const {
    for (const auto& work : m_runningSends) {
        if (work->repo->sessionId == sessionId)
            return work;
    }
    return nullptr;
}

// The limit applies to the shown chat only: a reply still streaming in another chat does not block
// sending here.
bool ChatCubit::canSendNow() const {
    return !runningSendIn(getStateRepo());
}

bool ChatCubit::isShown(const SendWork& work) const {
    return work.repo == getStateRepo();
}

void ChatCubit::emitIfShown(const SendWork& work) {
    if (isShown(work))
        emitRepository();
}

// Takes the send off the running list before the emit, so whoever reacts to the new state already
// gets true from canSendNow. The flag is cleared in the send's own repository even if another chat
// is shown, and that chat is then not redrawn.
void ChatCubit::endSend(const std::shared_ptr<SendWork>& running) {
    // `running` may be the list's own element, which the erase below destroys.
    const std::shared_ptr<SendWork> work = running;
    m_runningSends.erase(std::remove(m_runningSends.begin(), m_runningSends.end(), work),
                         m_runningSends.end());
    work->repo->isSending = false;
    emitIfShown(*work);
}

// Replaces the shown chat with an empty one. Only the selected agent carries over; session id,
// messages, drafts and mode start afresh. The old repository lives on for as long as a running
// send holds it.
void ChatCubit::newChat() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    // A reply still streaming in the old chat keeps its tool servers until it has ended.
    if (nonEmpty(old->sessionId) && !runningSendIn(old))
        _deregisterMcp(*old->sessionId);
    auto next = std::make_shared<ChatRepository>();
    next->selectedAgentName = old->selectedAgentName;
    replaceRepository(next);
    emitRepository();
}

void ChatCubit::handOverToPlanner() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    // Looked up before the switch, because afterwards the shown repository may be a different one
    // in which no send is running yet.
    const std::shared_ptr<SendWork> running = runningSendIn(old);
    switchAgent(QStringLiteral("project-planner"));
    const std::shared_ptr<ChatRepository> next = getStateRepo();
    // switchAgent keeps the same repository if the chat was empty or already belonged to the
    // planner; then there is nothing to move.
    if (!running || next == old)
        return;
    // The exchange under way moves into the planner's chat and its reply goes on there.
    for (const QString& id : {running->userMessageId, running->replyId}) {
        // The ids stay the same in the new chat, so later chunks find the reply row there. Earlier
        // messages of the conversation remain in the old repository.
        if (const Message* m = old->messages.find(id))
            next->messages.insert(id, *m);
    }
    next->isSending = true;
    next->activeStreamId = old->activeStreamId;
    next->statusText = old->statusText;
    next->thinkingText = old->thinkingText;
    // From here on the stream's callbacks write to the planner's chat, because they read
    // work->repo at each call and do not keep a repository of their own.
    running->repo = next;
    DebugLog::line(kLog, QStringLiteral("planner hand-over: the running reply moves along"));
    reloadState();
}

// Shows the home state only for a chat that is empty and not loading, so it cannot wipe a
// transcript or disturb a session being fetched. Agent, attachments and context references carry
// over, which keeps what the user has already prepared for sending.
void ChatCubit::initChat() {
    const std::shared_ptr<ChatRepository> old = getStateRepo();
    if (old->stateConfig == EditorStateConfig::Loading || !old->messages.isEmpty())
        return;
    auto next = std::make_shared<ChatRepository>(EditorStateConfig::Home);
    next->selectedAgentName = old->selectedAgentName;
    next->attachments = old->attachments;
    next->contextRefs = old->contextRefs;
    replaceRepository(next);
}

// A chat with messages belongs to one agent, so choosing a different one starts a new chat. An
// empty chat, or one already with this agent, is kept and only has its selection set again.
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
    // Only an existing session can store a preferred agent. The call runs in the background and a
    // cleared selection is sent as an empty string.
    if (nonEmpty(repo->sessionId))
        setPreferredAgentQuietly(*repo->sessionId, agentName.value_or(QString()));
}

// The two flags exclude each other: "plan" and "learn" each set their own and clear the other, and
// any other text clears both.
void ChatCubit::setMode(const QString& mode) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    repo->planMode = mode == QLatin1String("plan");
    repo->learnMode = mode == QLatin1String("learn");
    DebugLog::line(kLog, QStringLiteral("setMode: ") + mode);
    emitRepository();
}

void ChatCubit::addAttachment(const AttachmentDraft& draft) {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    // An empty result means the draft was refused; the list in the repository is then left as it
    // was and no state is emitted.
    std::optional<QList<AttachmentDraft>> next = OutgoingDrafts::withAttachment(repo->attachments, draft);
    if (!next) {
        DebugLog::line(kLog, QStringLiteral("Max attachments reached (4)"));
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
    // The limit is tested here, ahead of withContextRef, so that a full list is logged. When
    // withContextRef itself declines, the method returns without a message.
    if (repo->contextRefs.size() >= OutgoingDrafts::kMaxContextRefs) {
        DebugLog::line(kLog, QStringLiteral("Max context refs reached (5)"));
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
    // An empty path is stored as no path, so readers of the field need to test only whether it is
    // set.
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

// The switch comes first because it may replace the chat. The question is only placed in the
// composer; nothing is sent.
void ChatCubit::askMorvik(const QString& question) {
    switchAgent(QStringLiteral("morvik"));
    setComposerPrefill(question);
}

void ChatCubit::addMorvikContext(const AttachmentDraft& draft) {
    // Must come before the attachment is added: attachments belong to the repository, and a switch
    // that starts a new chat would leave the draft behind in the old one.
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
    // A reply without a note, or a note without a file name, yields the default name.
    const QString fileName = note && !note->filename.isEmpty() ? note->filename : QStringLiteral("note.md");
    DebugLog::line(kLog, QStringLiteral("note saved → ") + fileName);
    NoteChangeNotifier::instance().notify();
    co_return fileName;
}

// Opens a stored session. A new repository in the loading state is shown at once and filled when
// the messages arrive; if it is no longer the shown one by then, the result is dropped. A failure
// leaves an empty chat that is no longer loading.
QCoro::Task<void> ChatCubit::loadChatSession(QString sessionId, std::optional<QString> agentName,
                                             std::optional<QString> title) {
    QPointer<ChatCubit> self(this);
    m_tools->forget();
    // A session whose reply is still streaming is shown as it stands, reply and all.
    if (const std::shared_ptr<SendWork> running = runningSendOfSession(sessionId)) {
        if (running->repo != getStateRepo()) {
            DebugLog::line(kLog, QStringLiteral("loadChatSession: showing the running reply of session ") +
                                     sessionId);
            replaceRepository(running->repo);
            reloadState();
        }
        _registerMcp(sessionId);
        co_return;
    }
    auto repo = std::make_shared<ChatRepository>(EditorStateConfig::Loading);
    repo->selectedAgentName = getStateRepo()->selectedAgentName;
    replaceRepository(repo);
    try {
        co_await _handTokenToApi();
        if (!self)
            co_return;
        const Json reply = co_await KsAiApis::getSessionMessages(sessionId);
        // A session opened or a chat started meanwhile owns the transcript now.
        if (!self || self->getStateRepo() != repo)
            co_return;
        // There is no old transcript to take names from, so each reply without a name gets the
        // agent given by the caller or, failing that, the one selected before.
        InsertionOrderedMap<QString, Message> stored = withReplyAuthors(
            {}, readStoredMessages(reply), nonEmpty(agentName) ? agentName : repo->selectedAgentName);
        for (const auto& [id, message] : stored) {
            // insert returns false when the id already had a row; that row's content has changed,
            // so it is announced by itself.
            if (!repo->messages.insert(id, message))
                Q_EMIT messageChanged(id);
        }
        repo->isSending = false;
        repo->stateConfig.reset();
        // Set only after the messages have arrived. Until then the loading chat has no session id,
        // and a lookup of the shown session does not report one that may still fail to open.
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
        repo->isSending = false;
        repo->stateConfig.reset();
        emitRepository();
    }
}

// ---- sending --------------------------------------------------------------------------------

QString ChatCubit::_generateTempMessageId() {
    // Two sends in one millisecond must not share an id: the later one takes the next number.
    const qint64 now = Clock::instance().nowMs();
    // For example, with 1000 as the last id, a send at 1000 gets 1001, and another in the same
    // millisecond gets 1002. A send at 1005 then gets 1005. A clock that jumps back still yields
    // rising numbers.
    m_lastMessageIdMs = std::max(now, m_lastMessageIdMs + 1);
    return QString::number(m_lastMessageIdMs);
}

bool ChatCubit::_isProjectWriteStatus(const QString& status) {
    return std::any_of(kProjectWritePrefixes.begin(), kProjectWritePrefixes.end(),
                       [&](const QString& prefix) { return status.startsWith(prefix); });
}

QString ChatCubit::_friendlyErrorMessage(const std::exception& error) {
    return ChatErrorText::friendly(error);
}

// Uses the reply's own id and send time, so the error takes the place of the empty or partly
// streamed reply instead of adding a row below it.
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

// Inserts a row or replaces the one with the same id. Only a replacement in the shown chat is
// signalled here; for a new row the caller has to emit the state or a reset.
void ChatCubit::putMessage(ChatRepository& repo, Message message) {
    const QString id = message.id;
    if (!repo.messages.insert(id, std::move(message)) && &repo == getStateRepo().get())
        Q_EMIT messageChanged(id);
}

// Every full replacement of the reply row passes through here and clears the flag, so the next
// text chunk is not appended to a search layout, plan or error message. addReplyText sets the flag
// again once the row holds plain streamed text.
void ChatCubit::putReplyMessage(SendWork& work, Message message) {
    work.rowShowsStreamedText = false;
    putMessage(*work.repo, std::move(message));
}

void ChatCubit::putReply(SendWork& work, const QString& content, std::optional<ReplyLayout> layout) {
    Message m;
    m.id = work.replyId;
    m.senderId = QStringLiteral("agent");
    m.content = content;
    m.timestamp = work.sendTime;
    m.isRead = true;
    m.messageType = QStringLiteral("agent");
    m.agentName = work.agentName;
    m.layout = std::move(layout);
    putReplyMessage(work, std::move(m));
}

void ChatCubit::addReplyText(SendWork& work, const QString& chunk) {
    // Asked before the chunk is added, so that it tells what the row has shown until now. If that
    // was the search placeholder, the row must be rebuilt and not extended.
    const bool placeholderGoes = work.content.searchPlaceholderShown();
    work.content.addText(chunk);
    // The row's text and the reply buffer are two strings: appending to both costs the
    // chunk, where sharing one would copy the whole reply on every append.
    if (work.rowShowsStreamedText && !placeholderGoes &&
        work.repo->messages.edit(work.replyId, [&chunk](Message& m) { m.content.append(chunk); })) {
        if (isShown(work))
            Q_EMIT messageChanged(work.replyId);
        return;
    }
    QString text = work.content.streamedText();
    // Gives the row its own buffer now. QString shares data between copies, so without this the
    // next append would have to copy the whole text.
    text.detach();
    putReply(work, text, work.content.streamedShape());
    // Must follow putReply, which clears the flag on its way through putReplyMessage.
    work.rowShowsStreamedText = true;
}

void ChatCubit::addThinkingText(ChatRepository& repo, const QString& text) {
    std::optional<QString>& thinking = repo.thinkingText;
    if (thinking)
        thinking->append(text);
    else
        thinking = text;
}

// The chat's own selection comes first, then the agent selected in the loaded agents list, then
// "chat-agent". Empty names are passed over at both steps.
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

// Runs one send from start to end. Everything up to the first await happens in one go, so both
// rows are visible and the chat is marked busy before the caller gets control back. Drafts are
// turned into request bodies and then cleared, which leaves the composer free for the next
// message.
QCoro::Task<void> ChatCubit::sendMessageToCloud(QString rawText, ModelChoice model) {
    const QString text = rawText.trimmed();
    if (text.isEmpty()) {
        DebugLog::line(QStringLiteral("Message is empty"));
        DebugLog::line(QStringLiteral("Cannot send empty message"));
        co_return;
    }
    // One reply streams at a time in a chat: a second send would share the transcript and
    // its temporary messages with the first.
    if (runningSendIn(getStateRepo())) {
        DebugLog::line(kLog, QStringLiteral("Send refused: a reply is still streaming"));
        co_return;
    }
    QPointer<ChatCubit> self(this);
    auto work = std::make_shared<SendWork>();
    work->repo = getStateRepo();
    // Registered before anything can suspend, so a second call for this chat meets the check
    // above. The entry stays until endSend, which is reached after success and failure alike.
    m_runningSends.push_back(work);
    setShowPreviousMessages(false);
    toggleDisplayIndicator(true);

    work->userMessageId = _generateTempMessageId();
    work->replyId = work->userMessageId + QStringLiteral("_llm");
    work->sendTime = Clock::instance().now();
    work->text = text;
    work->model = std::move(model);
    const QString senderId = _getUserId();

    std::shared_ptr<ChatRepository> repo = work->repo;
    // Fixes the agent in the repository, so that the reply row, the session and the stream use the
    // same name even if the selection in the agents list changes later.
    if (!nonEmpty(repo->selectedAgentName) && m_agents) {
        if (const auto* loaded = std::get_if<AgentsLoaded>(&m_agents->state())) {
            if (loaded->selected && !loaded->selected->agentName.isEmpty())
                repo->selectedAgentName = loaded->selected->agentName;
        }
    }
    work->agentName = repo->selectedAgentName.value_or(QString());

    // _addTempUserMessage
    Message user;
    user.id = work->userMessageId;
    user.senderId = senderId;
    user.content = text;
    user.timestamp = work->sendTime;
    user.isRead = true;
    user.messageType = QStringLiteral("user");
    user.attachmentLabels = OutgoingDrafts::labels(repo->attachments, m_pinnedHostPath);
    putMessage(*repo, user);
    // _addTempLLMMessage
    putReply(*work, QString(), std::nullopt);

    // Bodies and labels have to be built before the drafts are cleared below, since the
    // repository's lists are their only source.
    work->attachments = OutgoingDrafts::attachmentBodies(repo->attachments);
    work->contextRefs = OutgoingDrafts::contextRefBodies(repo->contextRefs);
    work->projectId = _activeProjectId();

    clearAttachments();
    clearContextRefs();
    reloadState();

    try {
        work->token = co_await _handTokenToApi();
        if (!self)
            co_return;
        // Read again because handOverToPlanner may have moved this send into another chat while
        // the token was awaited.
        repo = work->repo;
        work->streamSessionId = nonEmpty(repo->sessionId) ? repo->sessionId : std::nullopt;
        // Tool servers are registered under a session id, so a chat without one needs a session
        // before its first message if any server is enabled. Without enabled servers the id is
        // taken from the response in onDone.
        if (!work->streamSessionId && m_settings && !m_settings->state().enabledServers().isEmpty()) {
            try {
                const QString agent = nonEmpty(repo->selectedAgentName) ? *repo->selectedAgentName
                                                                        : QStringLiteral("chat-agent");
                // Named arguments: GCC 12 mishandles temporaries inside a co_await expression.
                const QString model = modelOf(work->model).value_or(QString());
                const QString provider = providerOf(work->model).value_or(QString());
                const QString id = co_await KsAiApis::createNewChatSession(agent, model, provider);
                if (!self)
                    co_return;
                work->repo->sessionId = id;
                work->streamSessionId = id;
                DebugLog::line(kLog, QStringLiteral("Pre-created session ") + id +
                                         QStringLiteral(" for MCP tools"));
                // Awaited, unlike the other registrations, so that the tools are registered before
                // the agent starts on this message.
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
                // The message still goes out, as a send without a session, so trouble with the
                // tool servers does not cost the user the turn.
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
        // Catches what is thrown outside the stream's own error callback, such as a failed token
        // request. The message replaces the reply row, and endSend below emits it.
        putReplyMessage(*work, errorReply(*work, e));
    }
    endSend(work);
}

// The project and pinned path are read when the request is built; the rest comes from the given
// repository, which need not be the one shown.
ClientContext ChatCubit::_buildClientContext(const ChatRepository& repo) const {
    ClientContextBuilder::Request request;
    request.projectId = _activeProjectId();
    request.projectName = _activeProjectName();
    request.pinnedHostPath = m_pinnedHostPath;
    return m_contextBuilder.build(repo, request);
}

QCoro::Task<void> ChatCubit::_sendMessageStreaming(std::shared_ptr<SendWork> work) {
    // Thinking text belongs to one reply; without the reset, addThinkingText would append to that
    // of the previous one.
    work->repo->thinkingText.reset();
    const ClientContext context = _buildClientContext(*work->repo);
    const std::optional<QString> model = modelOf(work->model);
    const std::optional<QString> provider = providerOf(work->model);

    QPointer<ChatCubit> self(this);
    // A holder that was closed (its user's session ended) takes nothing more from the stream.
    auto live = [self] { return self && !self->isClosed(); };

    // Each callback holds the shared SendWork, so the record and its repository outlive the list
    // entry, and each tests live() before it uses the cubit. Changes are written to the send's own
    // chat whether or not it is shown; only the emit depends on that.
    auto onToken = [self, work, live](const QString& chunk) {
        if (!live())
            return;
        self->addReplyText(*work, chunk);
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };
    auto onDone = [self, work, live](const AgentResponse& r) {
        if (live())
            self->onDone(work, r);
    };
    auto onError = [self, work, live](const std::exception& e) {
        if (!live())
            return;
        // Set so that a later onDone keeps the error row and does not reload over it.
        work->errored = true;
        work->repo->statusText.reset();
        work->repo->activeStreamId.reset();
        self->putReplyMessage(*work, self->errorReply(*work, e));
        self->emitIfShown(*work);
    };
    auto onWebSearch = [self, work, live](const WebSearchResult& result) {
        if (!live())
            return;
        work->content.addWebSearch(result);
        self->putReply(*work, work->content.searchLayout(), work->content.searchShape());
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };
    auto onStatus = [self, work, live](const QString& status) {
        if (!live())
            return;
        // A control marker, not a text for display: the reply's text starts over. The row keeps
        // showing the old text until the next chunk, which writes the row in full because the flag
        // is off.
        if (status == QLatin1String("[RESCUE_DELEGATION]")) {
            work->content.restartText();
            work->rowShowsStreamedText = false;
            return;
        }
        if (_isProjectWriteStatus(status))
            work->projectWriteSeen = true;
        work->repo->statusText = status;
        self->emitIfShown(*work);
    };
    auto onUiPayload = [self, work, live](const Json& block) {
        // With the UI canvas switched off, blocks are ignored and the row keeps its text, so the
        // reload at the end also goes ahead as usual.
        if (!live() || !self->m_settings || !self->m_settings->state().uiCanvasEnabled)
            return;
        self->putReply(*work, work->content.uiBlockLayout(block), work->content.uiBlockShape(block));
        work->repo->statusText.reset();
        work->uiBlockShown = true;
        self->emitIfShown(*work);
    };

    KsAiApis::StreamOptions options;
    if (!work->attachments.empty())
        options.attachments = work->attachments;
    if (!work->contextRefs.empty())
        options.contextRefs = work->contextRefs;
    options.projectId = work->projectId;
    options.modelName = model;
    options.provider = provider;
    options.onStreamId = [self, work, live](const QString& id) {
        if (!live())
            return;
        work->repo->activeStreamId = id;
        self->emitIfShown(*work);
    };
    options.onAborted = [self, work, live] {
        if (!live())
            return;
        // Only records the stop and clears the stream's id and status. The busy flag and the
        // reload are dealt with in onDone.
        work->aborted = true;
        work->repo->activeStreamId.reset();
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };
    options.onPlanConfirm = [self, work, live](const Json& proposal) {
        if (!live())
            return;
        self->putReply(*work, AgentReplyContent::planLayout(proposal),
                       AgentReplyContent::planShape(proposal));
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };
    options.onThinkingToken = [self, work, live](const QString& text) {
        // Thinking text is kept in the repository, apart from the reply buffer, so it does not
        // become part of the message.
        if (!live())
            return;
        addThinkingText(*work->repo, text);
        self->emitIfShown(*work);
    };

    const std::optional<QString> agentName = work->repo->selectedAgentName;
    co_await KsAiApis::sendMessageStream(agentName, context, work->text, onToken, onDone, onError,
                                         onWebSearch, onStatus, onUiPayload, work->streamSessionId,
                                         work->token, std::move(options));
}

// Closes a reply in a fixed order: session id and usage figures, notifications, opening a project
// or the planner, canvas, then the reload. The send is still on the running list here, because
// endSend runs only after the stream call has returned.
void ChatCubit::onDone(std::shared_ptr<SendWork> work, const AgentResponse& r) {
    std::shared_ptr<ChatRepository> repo = work->repo;
    QString s;
    // The response's session id has priority, then the one the stream was opened with, then the
    // one already in the chat. If all are empty, there is no session to register or to reload
    // from.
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
    // Only an untitled chat is named. A text of 50 characters is used whole; one of 51 becomes its
    // first 50 plus "...", 53 in all. The count is in UTF-16 units, so an emoji can take two.
    if (!nonEmpty(repo->title))
        repo->title = work->text.size() > 50 ? work->text.left(50) + QStringLiteral("...") : work->text;
    // Usage figures are overwritten only where the response has them, so an answer without them
    // keeps the last known values on display.
    if (r.contextUsed)
        repo->contextUsed = r.contextUsed;
    if (r.contextWindow)
        repo->contextWindow = r.contextWindow;
    if (r.warnLevel)
        repo->warnLevel = r.warnLevel;
    // The tool servers follow the chat shown; a reply that ended in another one leaves them.
    if (!s.isEmpty() && isShown(*work))
        _registerMcp(s);
    if (work->projectWriteSeen) {
        DebugLog::line(kLog, QStringLiteral("project tool ran — firing ProjectChangeNotifier"));
        ProjectChangeNotifier::instance().notify();
    }
    // _refreshAgents
    if (m_agents && !m_agents->isClosed())
        m_agents->init(_activeProjectId());
    // Both ids are needed to follow an opened project. If the project's name is missing, its id is
    // shown in its place.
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
        if (isShown(*work)) {
            // The planner takes over the conversation: what is left of this reply's handling
            // happens in the planner's chat.
            switchAgent(QStringLiteral("project-planner"));
            // switchAgent has started a new chat, since this one had messages under another agent.
            // The send moves there, and the busy flag with it, because a fresh repository starts
            // without one.
            if (getStateRepo() != work->repo) {
                getStateRepo()->isSending = true;
                work->repo = getStateRepo();
            }
            VisionChatCallbackServer::instance().notify();
        } else {
            // The user has moved on to another chat; the reply's own session turns to the
            // planner and is shown that way when it is opened again.
            DebugLog::line(kLog, QStringLiteral("planner hand-over left to the reply's own session"));
            repo->selectedAgentName = QStringLiteral("project-planner");
        }
    }
    // Taken again because the planner hand-over may have changed work->repo. The canvas row and
    // the reload below must go to the chat that now owns the reply.
    repo = work->repo;
    bool canvasShown = false;
    if (r.canvasPayload && m_settings && m_settings->state().uiCanvasEnabled) {
        // The payload goes to the canvas, if there is one, and to the reply row. The row is
        // written even without a canvas cubit.
        if (m_canvas)
            m_canvas->push(*r.canvasPayload);
        Message m;
        m.id = work->replyId;
        m.senderId = QStringLiteral("agent");
        m.content = work->content.canvasLayout(*r.canvasPayload);
        m.timestamp = work->sendTime;
        m.isRead = true;
        m.messageType = QStringLiteral("agent");
        putReplyMessage(*work, std::move(m));
        canvasShown = true;
    }
    if (work->aborted)
        repo->isSending = false;
    emitIfShown(*work);

    // The session was opened from the history while its reply streamed elsewhere: what is
    // shown is the stored copy from before the reply, so it is read again.
    const std::shared_ptr<ChatRepository> shown = getStateRepo();
    // With a send running in the shown chat the reload is left out, because that send has rows the
    // stored copy does not know about.
    if (!s.isEmpty() && shown != repo && shown->sessionId == s && !runningSendIn(shown))
        _reloadSessionMessages(shown, s, 0);

    // A reload replaces the whole transcript with the stored messages, so it is skipped when there
    // is no session to read, or when the row shows an error, a canvas or a UI block.
    if (s.isEmpty() || work->errored || canvasShown || work->uiBlockShown)
        return;
    if (work->aborted) {
        DebugLog::line(kLog,
                       QStringLiteral("Stream aborted — scheduling reload to clean up partial content"));
        _reloadSessionMessages(repo, s, kAbortReloadDelayMs);
    } else {
        DebugLog::line(kLog, QStringLiteral("Firing background reload from server for proper formatting"));
        _reloadSessionMessages(repo, s, 0);
    }
}

// Replaces the transcript with the server's copy in the background. Failures are only logged and
// leave the streamed text in place. The result is dropped if another chat is shown by then or a
// newer send has started in this one.
QCoro::Task<void> ChatCubit::_reloadSessionMessages(std::shared_ptr<ChatRepository> repo, QString sessionId,
                                                    int delayMs) {
    QPointer<ChatCubit> self(this);
    // The repository is noted when the reload is decided, so that a chat started during the
    // delay is not overwritten by this session's messages.
    const std::shared_ptr<SendWork> sendAtStart = runningSendIn(repo);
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
        const std::shared_ptr<SendWork> runningNow = self->runningSendIn(repo);
        if (runningNow && runningNow != sendAtStart) {
            DebugLog::line(kLog, QStringLiteral("_reloadSessionMessages: a newer send is running — "
                                                "keeping its messages for session ") +
                                     sessionId);
            co_return;
        }
        // The old transcript is passed in as well, because replies that come back without an agent
        // name take it from the row at the same position.
        repo->messages = withReplyAuthors(repo->messages, stored, repo->selectedAgentName);
        repo->isSending = false;
        repo->sessionId = sessionId;
        emitRepository();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line(kLog, QStringLiteral("Error silently reloading session: ") + errorText(e));
        const std::shared_ptr<SendWork> runningNow = runningSendIn(repo);
        // The busy flag is cleared only if this chat is still shown and no newer send runs in it;
        // otherwise that send's indicator would go out while its reply streams.
        if (getStateRepo() == repo && !(runningNow && runningNow != sendAtStart)) {
            repo->isSending = false;
            emitRepository();
        }
    }
}

QCoro::Task<void> ChatCubit::stopCurrentStream() {
    const std::shared_ptr<ChatRepository> repo = getStateRepo();
    // Copied before the field is cleared, since the id is needed again after the await.
    const std::optional<QString> streamId = repo->activeStreamId;
    DebugLog::line(kLog, QStringLiteral("stopCurrentStream called — activeStreamId=") + orNull(streamId));
    if (!streamId)
        co_return;
    // Cleared before anything suspends, so a second press finds no stream id and returns. The send
    // stays on the running list until the stream itself ends, and a new message in this chat is
    // refused until then.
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
    // Passes the registration's own task on, so the caller decides whether to await it or let it
    // run in the background.
    return m_tools->registerSession(std::move(sessionId));
}

QCoro::Task<void> ChatCubit::_deregisterMcp(QString sessionId) {
    return m_tools->deregisterSession(std::move(sessionId));
}

// ---- lifecycle --------------------------------------------------------------------------------

void ChatCubit::close() {
    // The tool registration is closed while this cubit is still open, and only then is the cubit
    // marked closed, after which the stream callbacks ignore further events.
    m_tools->close();
    CubitBase::close();
}

// ---- test access ------------------------------------------------------------------------------

void ChatCubitTestAccess::beginReply(ChatCubit& chat, const QString& question) {
    auto work = std::make_shared<ChatCubit::SendWork>();
    work->repo = chat.getStateRepo();
    chat.m_runningSends.push_back(work);
    work->userMessageId = chat._generateTempMessageId();
    work->replyId = work->userMessageId + QStringLiteral("_llm");
    work->sendTime = Clock::instance().now();
    work->text = question;
    Message user;
    user.id = work->userMessageId;
    user.senderId = chat._getUserId();
    user.content = question;
    user.timestamp = work->sendTime;
    user.messageType = QStringLiteral("user");
    chat.putMessage(*work->repo, user);
    chat.putReply(*work, QString(), std::nullopt);
    chat.getStateRepo()->isSending = true;
    chat.emitRepository();
}

void ChatCubitTestAccess::streamText(ChatCubit& chat, const QString& chunk) {
    if (chat.m_runningSends.empty())
        return;
    // The newest send receives the text, in the chat it was started from, even if another chat is
    // shown by now.
    const auto work = chat.m_runningSends.back();
    chat.addReplyText(*work, chunk);
    work->repo->statusText.reset();
    chat.emitIfShown(*work);
}

void ChatCubitTestAccess::streamThinking(ChatCubit& chat, const QString& text) {
    // Unlike streamText, this writes to the chat on screen and needs no running send.
    ChatCubit::addThinkingText(*chat.getStateRepo(), text);
    chat.emitRepository();
}

void ChatCubitTestAccess::endReply(ChatCubit& chat) {
    // With no send running, only the shown chat's busy indicator is switched off. Otherwise the
    // newest send is ended the way a real one is, without onDone and therefore without a reload.
    if (chat.m_runningSends.empty()) {
        chat.toggleDisplayIndicator(false);
        return;
    }
    chat.endSend(chat.m_runningSends.back());
}

} // namespace ks::inline chat
