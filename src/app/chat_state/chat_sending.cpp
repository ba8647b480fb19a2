/*
 * Carries a message to the backend and writes its streamed reply into the transcript. send() puts
 * the user's message and an empty reply in place, takes over the drafts and awaits stream(), whose
 * callbacks fill the reply until onDone() settles the session and asks for a reload; endSend()
 * then drops the work. A shared SendWork record ties these steps together and names the chat the
 * reply is written to. That chat need not be the one shown and can be swapped while the reply
 * runs, so code after a wait has to take it from the record again.
 */
#include "chat_state/chat_sending.h"

#include "agents_state/agents_cubit.h"
#include "api/backend_session.h"
#include "api/chat_api.h"
#include "api/chat_stream_reader.h"
#include "api/session_api.h"
#include "chat_state/agent_reply_content.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/chat_machine.h"
#include "chat_state/chat_session_loading.h"
#include "chat_state/outgoing_drafts.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "models/agent_response.h"
#include "settings_state/settings_cubit.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"

#include <QPointer>
#include <algorithm>

namespace ks::inline chat {

namespace {

const char* const kSendLog = "[ChatCubit]";

QString chatSendingOrNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}

// An unset text and an empty one count alike, so an empty session id, title or agent name is
// treated as missing.
bool chatSendingNonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

// A failed read gives no value instead of an error, so a send goes on without the preference.
std::optional<QString> preference(const QString& key) {
    const auto read = Preferences::instance().readString(key);
    if (!read.ok())
        return std::nullopt;
    return read.value;
}

// The test is on the optional and not on its text: a model set to an empty text does not fall back
// to the preference.
std::optional<QString> modelOf(const ModelChoice& chosen) {
    return chosen.model ? chosen.model : preference(QStringLiteral("selected_model"));
}

// Falls back separately from the model, so a model chosen in the composer can go out with the
// stored provider.
std::optional<QString> providerOf(const ModelChoice& chosen) {
    return chosen.provider ? chosen.provider : preference(QStringLiteral("selected_provider"));
}

// A status counts when it begins with one of these texts, symbol and letter case included: "📝 Plan
// saved: x" matches, "Plan saved" does not. If the wording of a status changes, its entry has to
// change too, or the project's views are not told of the write.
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
struct ChatSending::SendWork {
    // Taken from a counter that is raised before use. sendIn() answers zero for a chat without a
    // running reply, so zero must not stand for a send.
    quint64 serial = 0;
    // The chat the message was sent from: the reply is written there, whichever is shown.
    std::shared_ptr<ChatRepository> repo;
    QString text;
    QString agentName; // the agent the message went to, kept with its reply
    QDateTime sendTime;
    // The session named in the request; unset while the chat has none, in which case onDone()
    // looks to the answer for it.
    std::optional<QString> streamSessionId;
    QString userMessageId;
    QString replyId;
    QString token;
    std::optional<QString> projectId;
    // The request's copies of the drafts, made before send() clears the composer's lists.
    std::vector<Json> attachments;
    std::vector<Json> contextRefs;
    // The model the sender chose; what it leaves open is read from the preferences.
    ModelChoice model;
    AgentReplyContent content;
    // The reply's row shows content.streamedText(): a text chunk can extend it in place.
    bool rowShowsStreamedText = false;
    // Set by onError; like uiBlockShown, it keeps onDone() from reloading the session over what
    // the row shows.
    bool errored = false;
    bool projectWriteSeen = false;
    bool uiBlockShown = false;
    // Makes onDone() take the sending mark off itself and choose the delayed reload.
    bool aborted = false;
};

// Reads the holder's settings and machine, so those members must be set before the holder makes
// this part; they are declared ahead of m_sending for that.
ChatSending::ChatSending(ChatCubit& chat) : m_chat(chat), m_contextBuilder(chat.m_settings, chat.m_machine) {}

ChatSending::~ChatSending() = default;

// ---- running sends ----------------------------------------------------------------------------

std::shared_ptr<ChatSending::SendWork>
ChatSending::runningIn(const std::shared_ptr<ChatRepository>& repo) const {
    // Chats are compared as objects and not by session id: two repositories opened on the same
    // session count as two chats.
    for (const auto& work : m_running) {
        if (work->repo == repo)
            return work;
    }
    return nullptr;
}

quint64 ChatSending::sendIn(const std::shared_ptr<ChatRepository>& repo) const {
    const std::shared_ptr<SendWork> work = runningIn(repo);
    return work ? work->serial : 0;
}

std::shared_ptr<ChatRepository> ChatSending::chatOfSession(const QString& sessionId) const {
    for (const auto& work : m_running) {
        // A chat whose session id is not known yet matches nothing, as an unset optional never
        // equals a text.
        if (work->repo->sessionId == sessionId)
            return work->repo;
    }
    return nullptr;
}

bool ChatSending::moveRunningReply(const std::shared_ptr<ChatRepository>& from,
                                   const std::shared_ptr<ChatRepository>& to) {
    // Copies the question and its reply under their old ids, then points the work at the other
    // chat. The callbacks reach the transcript through work->repo, so from then on they write
    // there. Without a running reply nothing is touched and the answer is false.
    const std::shared_ptr<SendWork> running = runningIn(from);
    if (!running)
        return false;
    for (const QString& id : {running->userMessageId, running->replyId}) {
        // A message the old transcript no longer holds is skipped; the move goes on with the rest.
        if (const Message* m = from->messages.find(id))
            to->messages.insert(id, *m);
    }
    to->isSending = true;
    to->activeStreamId = from->activeStreamId;
    to->statusText = from->statusText;
    to->thinkingText = from->thinkingText;
    running->repo = to;
    return true;
}

bool ChatSending::isShown(const SendWork& work) const {
    return work.repo == m_chat.getStateRepo();
}

void ChatSending::emitIfShown(const SendWork& work) {
    // Changes to a chat that is not shown are kept in its repository but not announced.
    if (isShown(work))
        m_chat.emitRepository();
}

void ChatSending::endSend(const std::shared_ptr<SendWork>& running) {
    // `running` may be the list's own element, which the erase below destroys.
    const std::shared_ptr<SendWork> work = running;
    // Off the list before the announcement, so that listeners asking runningIn() already find the
    // chat free for its next message.
    m_running.erase(std::remove(m_running.begin(), m_running.end(), work), m_running.end());
    // Goes through the record, so after a hand-over the mark is taken off the chat the reply moved
    // to.
    work->repo->isSending = false;
    emitIfShown(*work);
}

QString ChatSending::nextMessageId() {
    // Two sends in one millisecond must not share an id: the later one takes the next number.
    const qint64 now = Clock::instance().nowMs();
    // With the last id at 1000 and the clock still at 1000, the next id is 1001; if the clock then
    // falls back to 990, the one after is 1002. Ids therefore keep rising whatever the clock does.
    m_lastMessageIdMs = std::max(now, m_lastMessageIdMs + 1);
    return QString::number(m_lastMessageIdMs);
}

bool ChatSending::isProjectWriteStatus(const QString& status) {
    return std::any_of(kProjectWritePrefixes.begin(), kProjectWritePrefixes.end(),
                       [&](const QString& prefix) { return status.startsWith(prefix); });
}

// ---- the reply ----------------------------------------------------------------------------------

Message ChatSending::errorReply(const SendWork& work, const std::exception& error) const {
    Message m;
    // The reply's own id makes putMessage() change that row, so the error takes the place of the
    // partial reply instead of standing below it.
    m.id = work.replyId;
    m.senderId = QStringLiteral("agent");
    m.content = ChatCubit::_friendlyErrorMessage(error);
    m.timestamp = work.sendTime;
    m.isRead = true;
    m.messageType = QStringLiteral("error");
    return m;
}

void ChatSending::putReplyMessage(SendWork& work, Message message) {
    // What is put here may be a layout or an error, so the next text chunk has to rebuild the row.
    // addReplyText() sets the flag again after its own call.
    work.rowShowsStreamedText = false;
    m_chat.putMessage(*work.repo, std::move(message));
}

void ChatSending::putReply(SendWork& work, const QString& content, std::optional<ReplyLayout> layout) {
    Message m;
    // The id and send time stay the same through the whole reply, so each call changes the one row
    // where it stands.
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

void ChatSending::addReplyText(SendWork& work, QStringView chunk) {
    // Asked before the chunk is added: while the row shows the search placeholder, the text cannot
    // simply be appended to it and the row is built anew.
    const bool placeholderGoes = work.content.searchPlaceholderShown();
    work.content.addText(chunk);
    // The row's text and the reply buffer are two strings: appending to both costs the
    // chunk, where sharing one would copy the whole reply on every append.
    if (work.rowShowsStreamedText && !placeholderGoes &&
        work.repo->messages.edit(work.replyId, [&chunk](Message& m) { m.content.append(chunk); })) {
        // Announces the one row only; the caller sends stateChanged() once its whole batch of text
        // is in.
        if (isShown(work))
            Q_EMIT m_chat.messageChanged(work.replyId);
        return;
    }
    QString text = work.content.streamedText();
    // Gives the row its own copy here, once. Left sharing data with the reply buffer, the next
    // append to either would have to copy the whole text.
    text.detach();
    putReply(work, text, work.content.streamedShape());
    // Has to come after putReply(), which clears the flag.
    work.rowShowsStreamedText = true;
}

// ---- sending ----------------------------------------------------------------------------------

QCoro::Task<void> ChatSending::send(QString rawText, ModelChoice model) {
    ChatCubit& chat = m_chat;
    const QString text = rawText.trimmed();
    if (text.isEmpty()) {
        DebugLog::line(QStringLiteral("Message is empty"));
        DebugLog::line(QStringLiteral("Cannot send empty message"));
        co_return;
    }
    // One reply streams at a time in a chat: a second send would share the transcript and
    // its temporary messages with the first.
    if (runningIn(chat.getStateRepo())) {
        DebugLog::line(kSendLog, QStringLiteral("Send refused: a reply is still streaming"));
        co_return;
    }
    // Becomes null when the holder is destroyed. This object goes with the holder, so each wait
    // below is followed by a check before any member is used.
    QPointer<ChatCubit> self(&chat);
    auto work = std::make_shared<SendWork>();
    work->serial = ++m_lastSend;
    work->repo = chat.getStateRepo();
    // On the list before the first wait, so that a second send in this chat is refused even while
    // the token is still being fetched.
    m_running.push_back(work);
    chat.setShowPreviousMessages(false);
    chat.toggleDisplayIndicator(true);

    work->userMessageId = nextMessageId();
    // A user message 1700000000000 gets the reply 1700000000000_llm, so the pair differs without
    // taking a second number.
    work->replyId = work->userMessageId + QStringLiteral("_llm");
    work->sendTime = Clock::instance().now();
    work->text = text;
    work->model = std::move(model);
    const QString senderId = chat._getUserId();

    std::shared_ptr<ChatRepository> repo = work->repo;
    // The catalogue's selection is used only when the chat has no agent of its own. It is written
    // into the chat, so later messages keep to it as well.
    if (!chatSendingNonEmpty(repo->selectedAgentName) && chat.m_agents) {
        if (const auto* loaded = std::get_if<AgentsLoaded>(&chat.m_agents->state())) {
            if (loaded->selected && !loaded->selected->agentName.isEmpty())
                repo->selectedAgentName = loaded->selected->agentName;
        }
    }
    // Kept apart from the chat, whose selected agent can change while the reply is running.
    work->agentName = repo->selectedAgentName.value_or(QString());

    // _addTempUserMessage
    Message user;
    user.id = work->userMessageId;
    user.senderId = senderId;
    user.content = text;
    user.timestamp = work->sendTime;
    user.isRead = true;
    user.messageType = QStringLiteral("user");
    user.attachmentLabels = OutgoingDrafts::labels(repo->attachments, chat.m_pinnedHostPath);
    chat.putMessage(*repo, user);
    // _addTempLLMMessage
    putReply(*work, QString(), std::nullopt);

    // Built while the drafts are still there; the lists are emptied a few lines below.
    work->attachments = OutgoingDrafts::attachmentBodies(repo->attachments);
    work->contextRefs = OutgoingDrafts::contextRefBodies(repo->contextRefs);
    // Fixed now, so opening another project during the waits does not change the project id sent
    // with this message.
    work->projectId = chat._activeProjectId();

    // Done before the first wait, while the chat shown is still the one the message was sent from.
    // Later the calls could empty another chat's drafts.
    chat.clearAttachments();
    chat.clearContextRefs();
    chat.reloadState();

    try {
        work->token = co_await chat._handTokenToApi();
        if (!self)
            co_return;
        // The reply may have been moved to another chat during the wait, so the local pointer is
        // taken from the record again.
        repo = work->repo;
        work->streamSessionId = chatSendingNonEmpty(repo->sessionId) ? repo->sessionId : std::nullopt;
        // Tool servers are registered for a session, so with any enabled a chat without a session
        // gets one before the message goes out. With none enabled this step is skipped.
        if (!work->streamSessionId && self->m_settings &&
            !self->m_settings->state().enabledServers().isEmpty()) {
            try {
                const QString agent = chatSendingNonEmpty(repo->selectedAgentName)
                                          ? *repo->selectedAgentName
                                          : QStringLiteral("chat-agent");
                // Named arguments: GCC 12 mishandles temporaries inside a co_await expression.
                const QString modelName = modelOf(work->model).value_or(QString());
                const QString provider = providerOf(work->model).value_or(QString());
                SessionApi& sessions = chat.m_backend.client<SessionApi>();
                const QString id = co_await sessions.createNewChatSession(agent, modelName, provider);
                if (!self)
                    co_return;
                // Goes through the record and not `repo`, which may be the chat left behind during
                // the wait.
                work->repo->sessionId = id;
                work->streamSessionId = id;
                DebugLog::line(kSendLog, QStringLiteral("Pre-created session ") + id +
                                             QStringLiteral(" for MCP tools"));
                // Awaited, so that the registration has finished before the stream is opened and
                // the agent starts to answer.
                co_await self->_registerMcp(id);
                if (!self)
                    co_return;
            } catch (const std::exception& e) {
                if (!self)
                    co_return;
                // A failure here stays inside this block: the message is still sent, but its
                // request names no session.
                DebugLog::line(
                    kSendLog,
                    QStringLiteral("Pre-create session failed — proceeding without MCP for this turn: ") +
                        errorText(e));
                work->streamSessionId.reset();
            }
        }
        co_await self->m_sending->stream(work);
        if (!self)
            co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line(kSendLog, QStringLiteral("Exception in sendMessageToCloud: ") + errorText(e));
        // Covers what is thrown on this path, such as a failed token. Errors the stream reports
        // itself arrive through onError in stream().
        self->m_sending->putReplyMessage(*work, self->m_sending->errorReply(*work, e));
    }
    // Reached after a finished reply and after a failed one alike, so the chat is free for the
    // next message in both cases.
    self->m_sending->endSend(work);
}

ClientContext ChatSending::clientContext(const ChatRepository& repo) const {
    // Project and pinned folder are read when the request is built, not when send() began.
    ClientContextBuilder::Request request;
    request.projectId = m_chat._activeProjectId();
    request.projectName = m_chat._activeProjectName();
    request.pinnedHostPath = m_chat.m_pinnedHostPath;
    return m_contextBuilder.build(repo, request);
}

QCoro::Task<void> ChatSending::stream(std::shared_ptr<SendWork> work) {
    // Reasoning chunks are appended, so the text of the previous reply has to go before the first
    // one arrives.
    work->repo->thinkingText.reset();
    // A send in the first seconds after start waits for the context the start did not.
    co_await m_chat.m_machine.clientContextReady();
    const ClientContext context = clientContext(*work->repo);
    const std::optional<QString> model = modelOf(work->model);
    const std::optional<QString> provider = providerOf(work->model);

    // The callbacks ask this pointer, through live(), before they use `self`, which is gone once
    // the holder is.
    QPointer<ChatCubit> chat(&m_chat);
    ChatSending* self = this; // lives as long as its chat
    // A holder that was closed (its user's session ended) takes nothing more from the stream.
    auto live = [chat] { return chat && !chat->isClosed(); };

    // A chunk's text at once: one append per stretch of reply or reasoning, one announcement.
    auto onText = [self, work, live](const StreamText& text) {
        if (!live())
            return;
        bool reply = false;
        text.forEachRun([&](StreamText::Kind kind, QStringView run) {
            if (kind == StreamText::Kind::Thinking) {
                ChatCubit::addThinkingText(*work->repo, run);
            } else {
                self->addReplyText(*work, run);
                reply = true;
            }
        });
        // Reasoning alone leaves the status line up; it goes when the first text of the reply
        // itself comes.
        if (reply)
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
        work->errored = true;
        work->repo->statusText.reset();
        // With the stream id gone, stop() has nothing left to ask for. The sending mark is left to
        // endSend(), which send() calls afterwards.
        work->repo->activeStreamId.reset();
        self->putReplyMessage(*work, self->errorReply(*work, e));
        self->emitIfShown(*work);
    };
    auto onWebSearch = [self, work, live](const WebSearchResult& result) {
        if (!live())
            return;
        // The result has to be in the content first, as the layout and shape below are built from
        // it.
        work->content.addWebSearch(result);
        self->putReply(*work, work->content.searchLayout(), work->content.searchShape());
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };
    auto onStatus = [self, work, live](const QString& status) {
        if (!live())
            return;
        // A signal and not a text to show, so it never reaches the status line. The reply text
        // starts over, and the cleared flag makes the next chunk rebuild the row, which keeps what
        // it shows until then.
        if (status == QLatin1String("[RESCUE_DELEGATION]")) {
            work->content.restartText();
            work->rowShowsStreamedText = false;
            return;
        }
        // Only remembered here: however many such statuses a reply brings, the project's views are
        // told once, in onDone().
        if (isProjectWriteStatus(status))
            work->projectWriteSeen = true;
        work->repo->statusText = status;
        self->emitIfShown(*work);
    };
    auto onUiPayload = [self, chat, work, live](const Json& block) {
        // The setting is asked for each block, so turning the canvas off in the middle of a reply
        // drops the blocks that follow.
        if (!live() || !chat->m_settings || !chat->m_settings->state().uiCanvasEnabled)
            return;
        self->putReply(*work, work->content.uiBlockLayout(block), work->content.uiBlockShape(block));
        work->repo->statusText.reset();
        work->uiBlockShown = true;
        self->emitIfShown(*work);
    };

    ChatApi::StreamOptions options;
    // An empty list leaves the option untouched instead of setting it to an empty list; the
    // context references are handled alike.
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
        // Stored with the reply's own chat. As stop() looks only at the chat shown, it cannot end
        // a reply running in another one.
        work->repo->activeStreamId = id;
        self->emitIfShown(*work);
    };
    options.onAborted = [self, work, live] {
        if (!live())
            return;
        // The partial text stays in its row for now; onDone() reads this flag and schedules the
        // reload that replaces it.
        work->aborted = true;
        work->repo->activeStreamId.reset();
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };
    options.onPlanConfirm = [self, work, live](const Json& proposal) {
        if (!live())
            return;
        // The proposal takes over the reply's row. Text that comes later is laid out anew and not
        // appended to it.
        self->putReply(*work, AgentReplyContent::planLayout(proposal),
                       AgentReplyContent::planShape(proposal));
        work->repo->statusText.reset();
        self->emitIfShown(*work);
    };

    // Read from the work's chat after the wait; when unset, the choice is left to the backend.
    const std::optional<QString> agentName = work->repo->selectedAgentName;
    ChatApi& api = m_chat.m_backend.client<ChatApi>();
    // The callbacks share ownership of the work, so it stays alive while the stream holds them,
    // even after endSend() has taken it off the list.
    co_await api.sendMessageStream(agentName, context, work->text, onText, onDone, onError, onWebSearch,
                                   onStatus, onUiPayload, work->streamSessionId, work->token,
                                   std::move(options));
}

void ChatSending::onDone(std::shared_ptr<SendWork> work, const AgentResponse& r) {
    ChatCubit& chat = m_chat;
    std::shared_ptr<ChatRepository> repo = work->repo;
    // The session the answer names comes first, then the one the request carried, then the chat's
    // own. All three may be missing; `s` is then empty and no reload follows.
    QString s;
    if (!r.sessionId.isEmpty())
        s = r.sessionId;
    else if (chatSendingNonEmpty(work->streamSessionId))
        s = *work->streamSessionId;
    else if (chatSendingNonEmpty(repo->sessionId))
        s = *repo->sessionId;
    if (!s.isEmpty())
        repo->sessionId = s;
    repo->statusText.reset();
    repo->activeStreamId.reset();
    // An existing title is kept. A first message of 60 characters becomes its first 50 and three
    // dots, while one of exactly 50 is used whole.
    if (!chatSendingNonEmpty(repo->title))
        repo->title = work->text.size() > 50 ? work->text.left(50) + QStringLiteral("...") : work->text;
    // Figures the answer leaves out keep their values from the reply before.
    if (r.contextUsed)
        repo->contextUsed = r.contextUsed;
    if (r.contextWindow)
        repo->contextWindow = r.contextWindow;
    if (r.warnLevel)
        repo->warnLevel = r.warnLevel;
    // The tool servers follow the chat shown; a reply that ended in another one leaves them.
    if (!s.isEmpty() && isShown(*work))
        chat._registerMcp(s);
    if (work->projectWriteSeen) {
        DebugLog::line(kSendLog, QStringLiteral("project tool ran — firing ProjectChangeNotifier"));
        chat.m_machine.projectWritten();
    }
    // _refreshAgents
    if (chat.m_agents && !chat.m_agents->isClosed())
        chat.m_agents->init(chat._activeProjectId());
    // Both ids are needed. The chat takes the new session's id, while `s` goes on naming the
    // session this reply ended in.
    if (chatSendingNonEmpty(r.newSessionId) && chatSendingNonEmpty(r.openProjectId)) {
        DebugLog::line(kSendLog, QStringLiteral("open_project result detected — newSessionId=") +
                                     *r.newSessionId + QStringLiteral(" projectId=") + *r.openProjectId);
        repo->sessionId = r.newSessionId;
        // The project's id stands in for a missing name.
        if (chat.m_home)
            chat.m_home->setActiveProject(*r.openProjectId, r.openProjectName.value_or(*r.openProjectId));
        chat.m_machine.projectOpened(*r.openProjectId);
    }
    if (r.openProjectPlanner.value_or(false)) {
        DebugLog::line(
            kSendLog,
            QStringLiteral("open_project_planner result detected — switching to project-planner mode"));
        if (isShown(*work)) {
            // The planner takes over the conversation: what is left of this reply's handling
            // happens in the planner's chat.
            chat.switchAgent(QStringLiteral("project-planner"));
            // When switchAgent() has put another chat in place, the work follows it. The sending
            // mark is set there because endSend() will clear it on that chat.
            if (chat.getStateRepo() != work->repo) {
                chat.getStateRepo()->isSending = true;
                work->repo = chat.getStateRepo();
            }
            chat.m_machine.plannerOpened();
        } else {
            // The user has moved on to another chat; the reply's own session turns to the
            // planner and is shown that way when it is opened again.
            DebugLog::line(kSendLog, QStringLiteral("planner hand-over left to the reply's own session"));
            repo->selectedAgentName = QStringLiteral("project-planner");
        }
    }
    // Taken again, as the hand-over above may have changed the work's chat.
    repo = work->repo;
    bool canvasShown = false;
    if (r.canvasPayload && chat.m_settings && chat.m_settings->state().uiCanvasEnabled) {
        if (chat.m_canvas)
            chat.m_canvas->push(*r.canvasPayload);
        Message m;
        m.id = work->replyId;
        m.senderId = QStringLiteral("agent");
        m.content = work->content.canvasLayout(*r.canvasPayload);
        m.timestamp = work->sendTime;
        m.isRead = true;
        m.messageType = QStringLiteral("agent");
        putReplyMessage(*work, std::move(m));
        // Keeps the canvas row from being replaced by the reload at the end.
        canvasShown = true;
    }
    if (work->aborted)
        repo->isSending = false;
    emitIfShown(*work);

    // The session was opened from the history while its reply streamed elsewhere: what is
    // shown is the stored copy from before the reply, so it is read again.
    const std::shared_ptr<ChatRepository> shown = chat.getStateRepo();
    // A chat with a running reply of its own is left alone, as a reload would work on the
    // transcript that reply is being written to.
    if (!s.isEmpty() && shown != repo && shown->sessionId == s && !runningIn(shown))
        chat.m_loading->reload(shown, s, 0);

    // Without a session there is nothing to read again. An error, a canvas or a drawn block stays
    // in its row as it was put there.
    if (s.isEmpty() || work->errored || canvasShown || work->uiBlockShown)
        return;
    if (work->aborted) {
        DebugLog::line(kSendLog,
                       QStringLiteral("Stream aborted — scheduling reload to clean up partial content"));
        // The stored messages are asked for 800 ms later, not at once as after a normal end.
        chat.m_loading->reload(repo, s, ChatCubit::kAbortReloadDelayMs);
    } else {
        DebugLog::line(kSendLog,
                       QStringLiteral("Firing background reload from server for proper formatting"));
        // Not waited for here, so send() can go on to endSend() and free the chat.
        chat.m_loading->reload(repo, s, 0);
    }
}

QCoro::Task<void> ChatSending::stop() {
    ChatCubit& chat = m_chat;
    const std::shared_ptr<ChatRepository> repo = chat.getStateRepo();
    // A copy, since the chat's own value is cleared below and the id is needed after the wait.
    const std::optional<QString> streamId = repo->activeStreamId;
    DebugLog::line(kSendLog, QStringLiteral("stopCurrentStream called — activeStreamId=") +
                                 chatSendingOrNull(streamId));
    if (!streamId)
        co_return;
    // Cleared before the first wait, so a second call made meanwhile finds no id and returns
    // above.
    repo->activeStreamId.reset();
    repo->statusText.reset();
    chat.emitRepository();
    // The client outlives this holder: the session owns it.
    ChatApi& api = chat.m_backend.client<ChatApi>();
    QString token;
    try {
        token = co_await chat._handTokenToApi();
    } catch (const std::exception& e) {
        DebugLog::line(kSendLog, QStringLiteral("stopCurrentStream token error: ") + errorText(e));
        co_return;
    }
    // Uses only local copies and the client, because the holder may have gone while the token was
    // fetched.
    co_await api.abortStream(*streamId, token);
}

// ---- without a backend ------------------------------------------------------------------------

void ChatSending::beginReply(const QString& question) {
    // Does the transcript part of send() at once and without waits: no drafts are taken, no agent
    // is looked up and a running reply is not checked for. endReply() has to follow to free the
    // chat.
    auto work = std::make_shared<SendWork>();
    work->serial = ++m_lastSend;
    work->repo = m_chat.getStateRepo();
    m_running.push_back(work);
    work->userMessageId = nextMessageId();
    work->replyId = work->userMessageId + QStringLiteral("_llm");
    work->sendTime = Clock::instance().now();
    work->text = question;
    Message user;
    user.id = work->userMessageId;
    user.senderId = m_chat._getUserId();
    user.content = question;
    user.timestamp = work->sendTime;
    user.messageType = QStringLiteral("user");
    m_chat.putMessage(*work->repo, user);
    putReply(*work, QString(), std::nullopt);
    m_chat.getStateRepo()->isSending = true;
    m_chat.emitRepository();
}

void ChatSending::streamText(const QString& chunk) {
    if (m_running.empty())
        return;
    // The send begun last gets the chunk, whether or not its chat is the one shown.
    const auto work = m_running.back();
    addReplyText(*work, chunk);
    work->repo->statusText.reset();
    emitIfShown(*work);
}

void ChatSending::endReply() {
    if (m_running.empty()) {
        m_chat.toggleDisplayIndicator(false);
        return;
    }
    // Skips onDone(), so the text stays as streamed and neither a session id nor a reload follows.
    endSend(m_running.back());
}

} // namespace ks::inline chat
