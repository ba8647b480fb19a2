#pragma once

#include "chat_state/chat_state.h"
#include "chat_state/model_choice.h"
#include "models/message.h"
#include "shared/cubit.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringView>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline home {
class CanvasCubit;
class HomeCubit;
} // namespace ks::inline home
namespace ks::inline settings {
class SettingsCubit;
}
namespace ks::inline models {
struct ClientContext;
}

namespace ks::inline chat {

class ChatMachine;
class ChatSending;
class ChatSessionLoading;
class ToolServerRegistration;

// What the chat holder is made with.
struct ChatCubitDeps {
    // The user's backend session, which the composer's requests (transcription, model
    // choice) go through too.
    NotNull<BackendSession> backend;
    // The machine's services the chat asks and tells (the shell's, or a test's).
    NotNull<ChatMachine> machine;
    // Where the holder gets the user's ID token for its backend calls.
    std::function<QCoro::Task<QString>()> tokens;
    // The signed-in user's id, empty when nobody is signed in (the chat then says "user").
    std::function<QString()> userId;
    // Without settings no tool server is registered and no reply is drawn as a canvas.
    MaybeNull<SettingsCubit> settings = nullptr;
    // Without the catalogue a message with no agent chosen goes to the backend's chat agent,
    // and no catalogue is read again after a reply.
    MaybeNull<AgentsCubit> agents = nullptr;
    // Without it a canvas reply is shown in the transcript only.
    MaybeNull<CanvasCubit> canvas = nullptr;
    // Without home no project is active: the chat's requests name none and a reply that opens
    // a project opens it nowhere here.
    MaybeNull<HomeCubit> home = nullptr;
};

// The one chat session of the application: its transcript, its backend session, the agent
// it talks to, what waits to go out with the next message and the running reply.
//
// Every change is announced with stateChanged(). A change to one message that stays where it
// is (a streamed token, a reply replaced by its error) is announced with messageChanged()
// first, so that the transcript can redo that one row; listeners that care about a part of
// the state only (the composer, the panel header) watch that part (shared/watch.h).
//
// The holder keeps the state, the agent selection and what waits to go out; its parts do the
// rest: ChatSending the road of a message and its reply, ChatSessionLoading the stored
// sessions, ToolServerRegistration the tool servers of the session shown.
class ChatCubit : public Cubit<ChatState> {
    Q_OBJECT
public:
    using IdTokenSource = std::function<QCoro::Task<QString>()>;

    ChatCubit(std::shared_ptr<ChatRepository> repository, ChatCubitDeps deps, QObject* parent = nullptr);

    // The user's backend session, which the composer's requests (transcription, model
    // choice) go through too.
    BackendSession& backend() const { return m_backend; }
    // The machine's services it was made with.
    ChatMachine& machine() const { return m_machine; }
    ~ChatCubit() override;

    std::shared_ptr<ChatRepository> getStateRepo() const {
        return std::get<SimpleChatState>(state()).repository;
    }
    // Announces the state again, as changed throughout: for data changed from outside.
    void reloadState();
    void toggleDisplayIndicator(bool sending);

    // A reply still streaming stays with the session it was sent in: it goes on running and
    // is shown again when that session is opened.
    void newChat();
    void initChat();
    void switchAgent(const QString& agentName);
    // The planner takes over the conversation shown: a reply streaming in it moves along
    // into the planner's chat.
    void handOverToPlanner();
    void setSelectedAgent(const std::optional<QString>& agentName);
    void setMode(const QString& mode);

    void addAttachment(const AttachmentDraft& draft);
    void removeAttachment(int index);
    void clearAttachments();
    void addContextRef(const ProjectContextRef& ref);
    void removeContextRef(int index);
    void clearContextRefs();

    // The folder on the user's disk the chat is pinned to; an empty path clears it.
    void setPinnedHostPath(const std::optional<QString>& path);
    std::optional<QString> pinnedHostPath() const { return m_pinnedHostPath; }
    // A text the composer takes over into its field.
    std::optional<QString> composerPrefill() const { return m_composerPrefill; }
    void setComposerPrefill(const std::optional<QString>& text);
    // Whether the transcript shows the messages before the last user message.
    bool showPreviousMessages() const { return m_showPreviousMessages; }
    void setShowPreviousMessages(bool show);

    void askMorvik(const QString& question);
    // Switches to the learning agent, then adds `draft` to what the next message sends; false
    // (and nothing added) when the chat shown after the switch holds all it can send.
    bool addMorvikContext(const AttachmentDraft& draft);

    // Saves a reply as a note; yields the note's file name.
    QCoro::Task<QString> pinMessage(QString content);
    QCoro::Task<void> loadChatSession(QString sessionId, std::optional<QString> agentName,
                                      std::optional<QString> title);

    // Sends one message to the selected agent and completes when its reply has ended. Never
    // fails: every failure becomes an error reply in the transcript.
    QCoro::Task<void> sendMessageToCloud(QString text);
    // The same with the model the composer shows chosen; an empty field reads the preference.
    QCoro::Task<void> sendMessageToCloud(QString text, ModelChoice model);
    // Whether a message sent now would start: one reply streams at a time in a chat.
    bool canSendNow() const;
    // The agent a message sent now goes to (the backend's chat agent when none is selected).
    QString targetAgentName() const;
    // Asks the backend to stop the running reply; nothing before its stream id is known.
    QCoro::Task<void> stopCurrentStream();

    // Cancels the subscriptions and closes the holder.
    void close();

    // Tests hand out fixed tokens through this.
    void setIdTokenSource(IdTokenSource source) { m_idToken = std::move(source); }

    // The reply text shown for a failed send.
    static QString _friendlyErrorMessage(const std::exception& error);
    // The text of a message, or an empty text when the transcript does not hold it.
    QString messageContent(const QString& id) const;
    static bool _isProjectWriteStatus(const QString& status);
    // Milliseconds since the epoch as decimal text; two calls never give the same id.
    QString _generateTempMessageId();
    // Session id whose tool servers are registered, if any.
    std::optional<QString> registeredMcpSessionId() const;

    QCoro::Task<void> _registerMcp(QString sessionId);
    QCoro::Task<void> _deregisterMcp(QString sessionId);

    static constexpr int kAbortReloadDelayMs = 800;

Q_SIGNALS:
    // The message with this id changed where it stands; stateChanged() follows.
    void messageChanged(const QString& id);
    // Any part of the transcript may have changed; stateChanged() follows.
    void transcriptReset();
    void pinnedHostPathChanged();
    void composerPrefillChanged();
    void showPreviousMessagesChanged();

private:
    // The parts of the holder, each with one purpose, work on its state.
    friend class ChatCubitTestAccess;
    friend class ChatSending;
    friend class ChatSessionLoading;

    void emitRepository();
    void replaceRepository(std::shared_ptr<ChatRepository> next);
    QString _getUserId() const;
    std::optional<QString> _activeProjectId() const;
    std::optional<QString> _activeProjectName() const;
    QCoro::Task<QString> _handTokenToApi();
    // Puts a message into a transcript: a new id goes last, a known one is changed where it
    // stands (announced when that transcript is shown).
    void putMessage(ChatRepository& repo, Message message);
    static void addThinkingText(ChatRepository& repo, QStringView text);

    std::function<QString()> m_userId;
    ChatMachine& m_machine;
    QPointer<SettingsCubit> m_settings;
    QPointer<AgentsCubit> m_agents;
    QPointer<CanvasCubit> m_canvas;
    QPointer<HomeCubit> m_home;
    BackendSession& m_backend;
    IdTokenSource m_idToken;
    ToolServerRegistration* m_tools;
    std::unique_ptr<ChatSending> m_sending;
    std::unique_ptr<ChatSessionLoading> m_loading;

    std::optional<QString> m_pinnedHostPath;
    std::optional<QString> m_composerPrefill;
    bool m_showPreviousMessages = false;
};

} // namespace ks::inline chat
