#pragma once

#include "models/chat_session.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline chat_history {

class ChatHistoryCubit;

// The stored-session list: reopen a session in the chat, delete one, or select several and
// delete them together. Rebuilt from the history holder on every state.
class ChatHistorySurface : public QWidget {
    Q_OBJECT
public:
    // Lists the sessions of `history`. `onOpen` runs before a session is reopened (the host
    // switches back to the chat).
    ChatHistorySurface(ChatHistoryCubit* history, bool dark, std::function<void()> onOpen, QWidget* parent);

    bool selectMode() const { return m_selectMode; }
    const QSet<QString>& selectedIds() const { return m_selectedIds; }
    // Keyboard entry: focuses the first row, else the surface itself.
    void focusList();

    // What a tap on a row does; a long press (or Space) enters select mode with the row.
    void tapSession(const QString& id);
    void longPressSession(const QString& id);

Q_SIGNALS:
    // A stored session was picked to be reopened in the chat (after `onOpen` ran).
    void sessionChosen(const ChatSession& session);

private:
    void rebuild();
    // Fills the new content; gives the row with `focusedId`, if listed.
    QWidget* fillContent(QVBoxLayout* column, const QString& focusedId);
    void toggleSelection(const QString& id);
    void toggleAll();
    void leaveSelectMode();
    void deleteSelected();
    QWidget* buildSelectionBar(int listed, QWidget* parent);

    QPointer<ChatHistoryCubit> m_history;
    bool m_dark;
    std::function<void()> m_onOpen;
    QSet<QString> m_selectedIds;
    bool m_selectMode = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace ks::inline chat_history
