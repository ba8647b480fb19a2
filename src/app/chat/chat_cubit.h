#pragma once

#include "chat/chat_state.h"
#include "shared/cubit.h"
#include "shared/observable.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The one chat session of the application. The screens read its repository and call these
// operations; each change emits a new state around the same repository.
class ChatCubit : public Cubit<ChatState> {
    Q_OBJECT
public:
    explicit ChatCubit(std::shared_ptr<ChatRepository> repository = std::make_shared<ChatRepository>(),
                       QObject* parent = nullptr);

    std::shared_ptr<ChatRepository> getStateRepo() const;
    void reloadState();
    void initChat();
    void setMode(const QString& mode);
    void setSelectedAgent(std::optional<QString> agentName);
    void addAttachment(const AttachmentDraft& draft);
    void removeAttachment(int index);
    void addContextRef(const ProjectContextRef& ref);
    void removeContextRef(int index);
    void setPinnedHostPath(std::optional<QString> path);

    QCoro::Task<void> sendMessageToCloud(QString text);
    QCoro::Task<void> stopCurrentStream();
    // Saves a reply as a note and yields the note's file name.
    QCoro::Task<QString> pinMessage(QString content);

    // The folder the chat is pinned to; no state emission when it changes.
    ObservableText pinnedHostPath;
    // A text the composer takes over into its field.
    ObservableText composerPrefill;
    Observable<bool> showPreviousMessages{false};

private:
    void emitRepo();
    std::shared_ptr<ChatRepository> m_repo;
};
