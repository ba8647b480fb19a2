#pragma once

#include "chat/chat_panel_deps.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace ks::inline transcript {
class ChatLists;
}

namespace ks::inline chat {

class ChatCubit;
class ChatInputField;
class ContextIndicatorWidget;
class FloatingChatInput;

// The chat surface's body: loading view, greeting or transcript, and when docked the
// context line and the composer. Reads the chat, settings, agents and sign-in holders of `deps`.
class ChatWidget : public QWidget {
    Q_OBJECT
public:
    ChatWidget(const ChatPanelDeps& deps, QString currentUserId, bool floatingMode, QWidget* parent);
    ~ChatWidget() override;

    ChatLists* transcript() const { return m_lists; }
    ChatInputField* composer() const { return m_composer; }
    QPlainTextEdit* composerField() const { return m_field; }
    ContextIndicatorWidget* contextLine() const { return m_context; }
    QWidget* intro() const { return m_intro; }
    QWidget* loadingView() const { return m_loading; }

    // Floating mode: keeps the transcript's ends clear of the floating composer lying over it.
    void followComposer();
    // Floating mode: the composer that lies over this view (one made after the view calls it).
    void attachComposer(FloatingChatInput* composer);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void applyPrefill();

    QString m_currentUserId;
    bool m_floating;
    QPointer<ChatCubit> m_chat;
    QPointer<SettingsCubit> m_settings;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_intro = nullptr;
    QLabel* m_introTitle = nullptr;
    ChatLists* m_lists = nullptr;
    ContextIndicatorWidget* m_context = nullptr;
    ChatInputField* m_composer = nullptr;
    QPlainTextEdit* m_field = nullptr;
    QPointer<FloatingChatInput> m_floatingComposer;
};

} // namespace ks::inline chat
