#pragma once

#include "chat/chat_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// The one chat session of the application. The screens read its repository and call these
// operations; each change emits a new state around the same repository.
class AgentsCubit;
class AuthCubit;
class CanvasCubit;
class HomeCubit;
class SettingsCubit;

class ChatCubit : public Cubit<ChatState> {
    Q_OBJECT
public:
    // The holders are what the full chat engine works with; this one needs none of them.
    ChatCubit(std::shared_ptr<ChatRepository> repository, AuthCubit* auth, SettingsCubit* settings,
              AgentsCubit* agents, CanvasCubit* canvas, HomeCubit* home, QObject* parent = nullptr);

    std::shared_ptr<ChatRepository> getStateRepo() const;
    void reloadState();
    void initChat();
    void setMode(const QString& mode);
    void setSelectedAgent(const std::optional<QString>& agentName);
    void addAttachment(const AttachmentDraft& draft);
    void removeAttachment(int index);
    void addContextRef(const ProjectContextRef& ref);
    void removeContextRef(int index);
    // The folder the chat is pinned to; no state emission when it changes.
    void setPinnedHostPath(const std::optional<QString>& path);
    std::optional<QString> pinnedHostPath() const { return m_pinnedHostPath; }
    // A text the composer takes over into its field.
    std::optional<QString> composerPrefill() const { return m_composerPrefill; }
    void setComposerPrefill(const std::optional<QString>& text);
    bool showPreviousMessages() const { return m_showPreviousMessages; }
    void setShowPreviousMessages(bool show);

    QCoro::Task<void> sendMessageToCloud(QString text);
    QCoro::Task<void> stopCurrentStream();
    // Saves a reply as a note and yields the note's file name.
    QCoro::Task<QString> pinMessage(QString content);

Q_SIGNALS:
    void pinnedHostPathChanged();
    void composerPrefillChanged();
    void showPreviousMessagesChanged();

private:
    void emitRepo();
    std::shared_ptr<ChatRepository> m_repo;
    std::optional<QString> m_pinnedHostPath;
    std::optional<QString> m_composerPrefill;
    bool m_showPreviousMessages = false;
};
