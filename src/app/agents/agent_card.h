#pragma once

#include "models/agent_info.h"

#include <QFrame>
#include <functional>

namespace ks::inline ui {
class IconButton;
}
class QPushButton;

namespace ks::inline agents {

// One agent of the gallery, tinted by its name: icon tile, name, description, badges and the
// actions its section allows.
class AgentCard : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onTap;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        std::function<void()> onClone;
        std::function<void()> onChat;
    };

    AgentCard(const AgentInfo& agent, bool isTemplate, Actions actions, QWidget* parent = nullptr);

    const AgentInfo& agent() const { return m_agent; }
    // Test accessor: the card's buttons, null when the card has none of that kind.
    IconButton* editButton() const { return m_edit; }
    IconButton* chatButton() const { return m_chat; }
    IconButton* deleteButton() const { return m_delete; }
    QPushButton* useChip() const { return m_use; }
    QStringList badges() const { return m_badges; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AgentInfo m_agent;
    Actions m_actions;
    IconButton* m_edit = nullptr;
    IconButton* m_chat = nullptr;
    IconButton* m_delete = nullptr;
    QPushButton* m_use = nullptr;
    QStringList m_badges;
};

// The icon of an agent kind: a hub for a platform service, a robot otherwise.
char16_t agentIcon(const AgentInfo& agent);

} // namespace ks::inline agents
