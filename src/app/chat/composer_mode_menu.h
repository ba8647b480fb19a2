#pragma once

#include <QPointer>
#include <QToolButton>

class QMenu;

namespace ks::inline chat {

class ChatCubit;

// The floating composer's mode control: shows the current mode and opens a menu of the
// three modes, each with its description, the current one checked.
class ComposerModeMenu : public QToolButton {
    Q_OBJECT
public:
    explicit ComposerModeMenu(ChatCubit* chat, QWidget* parent = nullptr);

    void setCurrent(const QString& mode);
    QString current() const { return m_current; }
    // The menu as it would open now (the caller owns it).
    QMenu* buildMenu();

private:
    void choose(const QString& mode);

    QPointer<ChatCubit> m_chat;
    QString m_current = QStringLiteral("chat");
};

} // namespace ks::inline chat
