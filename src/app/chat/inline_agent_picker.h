#pragma once

#include "chat/chat_panel_deps.h"
#include "models/agent_info.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;

namespace ks::inline chat {

// The agent list that replaces the chat's header and window while the user picks an agent:
// a search over labels and descriptions, the catalogue, a check at the current agent.
class InlineAgentPicker : public QWidget {
    Q_OBJECT
public:
    // Lists the agents of `deps.agents`; a pick selects it there and switches `deps.chat` to it.
    InlineAgentPicker(const ChatPanelDeps& deps, bool dark, QString currentAgentId,
                      std::function<void()> onClose, QWidget* parent);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }

    // Selects the agent for the chat and closes the picker.
    void pick(const AgentInfo& agent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();

    bool m_dark;
    QString m_current;
    std::function<void()> m_onClose;
    QPointer<AgentsCubit> m_agents;
    // Passed on to the catalogue only; it lives as long as the user's session.
    HomeCubit* m_home = nullptr;
    QPointer<ChatCubit> m_chat;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QString m_query;
    std::vector<AgentInfo> m_shown;
    bool m_picked = false;
};

} // namespace ks::inline chat
