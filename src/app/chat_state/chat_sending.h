#pragma once

#include "chat_state/chat_repository.h"
#include "chat_state/client_context_builder.h"
#include "chat_state/model_choice.h"
#include "models/reply_blocks.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace ks::inline models {
struct AgentResponse;
}

namespace ks::inline chat {

class ChatCubit;

// The road of one message in the chat: the user's message and the reply placeholder, the
// reply stream and its events, the completion record with what follows from it, and the
// stop. A reply streams into the chat it was sent from, whichever is shown; one streams at a
// time in each chat.
class ChatSending {
public:
    explicit ChatSending(ChatCubit& chat);
    ~ChatSending();

    // Sends one message and completes when its reply has ended; never fails (a failure
    // becomes an error reply).
    QCoro::Task<void> send(QString text, ModelChoice model);
    // Asks the backend to stop the reply of the chat shown.
    QCoro::Task<void> stop();

    // Whether a reply streams in that chat.
    bool runsIn(const std::shared_ptr<ChatRepository>& repo) const { return sendIn(repo) != 0; }
    // The send whose reply streams in that chat (0: none): a reload decided before a send can
    // tell it from a later one.
    quint64 sendIn(const std::shared_ptr<ChatRepository>& repo) const;
    // The chat whose reply streams in that session, if any.
    std::shared_ptr<ChatRepository> chatOfSession(const QString& sessionId) const;
    // The planner takes over: the exchange under way in `from` moves into `to`, and its reply
    // goes on there. False when nothing streams in `from`.
    bool moveRunningReply(const std::shared_ptr<ChatRepository>& from,
                          const std::shared_ptr<ChatRepository>& to);

    // Milliseconds since the epoch as decimal text; two calls never give the same id.
    QString nextMessageId();
    static bool isProjectWriteStatus(const QString& status);

    // Drives the reply path without a backend (tests and benchmarks): a reply begun as a send
    // begins it, fed as the stream reader would, ended as a finished stream ends it.
    void beginReply(const QString& question);
    void streamText(const QString& chunk);
    void endReply();

private:
    struct SendWork;

    std::shared_ptr<SendWork> runningIn(const std::shared_ptr<ChatRepository>& repo) const;
    void endSend(const std::shared_ptr<SendWork>& work);
    bool isShown(const SendWork& work) const;
    // Announces the state when the send's chat is the one shown.
    void emitIfShown(const SendWork& work);
    QCoro::Task<void> stream(std::shared_ptr<SendWork> work);
    ClientContext clientContext(const ChatRepository& repo) const;
    void putReply(SendWork& work, const QString& content, std::optional<ReplyLayout> layout);
    void putReplyMessage(SendWork& work, Message message);
    // A streamed text chunk: extends the reply in place when it shows the streamed text.
    void addReplyText(SendWork& work, QStringView chunk);
    Message errorReply(const SendWork& work, const std::exception& error) const;
    void onDone(std::shared_ptr<SendWork> work, const AgentResponse& r);

    ChatCubit& m_chat;
    ClientContextBuilder m_contextBuilder;
    // The sends whose replies are streaming, each in the chat it was sent from. A second send
    // from the same one is refused until its reply has ended; a reload decided before a send
    // started must not wipe that send's temporary messages.
    std::vector<std::shared_ptr<SendWork>> m_running;
    quint64 m_lastSend = 0;
    qint64 m_lastMessageIdMs = 0;
};

} // namespace ks::inline chat
