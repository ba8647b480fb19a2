#pragma once

#include "models/agent_draft_record.h"
#include "models/agent_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace ks::inline home {
class HomeCubit;
}
namespace ks::inline shared {
class ObservableBase;
} // namespace ks::inline shared
class QStackedLayout;
class QVBoxLayout;
namespace ks::inline ui {
class WsTabShell;
}

namespace ks::inline agents {

class AgentEditor;
class AgentsCubit;

// The Agents tab of a workspace: the platform's agents, the user's agents and, inside a
// project, the user's personal agents offered as templates; a detail view, chat with an
// agent, copy a template into the project, delete, and the agent editor in place of the
// gallery. Chatting is the shell's to carry out: the board asks through `chatRequested`.
class AgentsBoard : public QWidget {
    Q_OBJECT
public:
    AgentsBoard(AgentsCubit* agents, HomeCubit* home, QString projectId, ObservableBase* addTrigger,
                QWidget* parent = nullptr);

    struct Sections {
        std::vector<AgentInfo> platform;
        std::vector<AgentInfo> yours;
        std::vector<AgentInfo> templates;
    };
    // The filtered catalogue split for a workspace ("__default__": the personal one).
    static Sections sectionsFor(const std::vector<AgentInfo>& agents, const QString& projectId);
    // "all" first, then each agent type in character-code order.
    static QStringList typeChips(const std::vector<AgentInfo>& agents);

    void setTypeFilter(std::optional<QString> type);
    std::optional<QString> typeFilter() const { return m_typeFilter; }
    void openDetail(const AgentInfo& agent);
    void closeDetail();
    void chatWith(const AgentInfo& agent);
    QCoro::Task<void> editAgent(AgentInfo agent);
    QCoro::Task<void> cloneAgent(AgentInfo agent);

    // Test accessor.
    WsTabShell* shell() const { return m_shell; }
    AgentEditor* editor() const;
    QWidget* gallery() const { return m_gallery; }
    QWidget* detail() const { return m_detail; }
    std::optional<AgentInfo> detailAgent() const { return m_detailAgent; }

Q_SIGNALS:
    // The user chose to chat with this agent; the shell switches the chat to it.
    void chatRequested(const QString& agentName);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderEditor();
    void onAddTriggered();
    QWidget* buildGallery(const std::vector<AgentInfo>& filtered);
    QWidget* buildDetail(const AgentInfo& agent);

    QPointer<AgentsCubit> m_agents;
    QPointer<HomeCubit> m_home;
    QString m_projectId;
    QPointer<ObservableBase> m_trigger;
    bool m_opened = false;

    std::optional<QString> m_typeFilter;
    std::optional<QString> m_editingName;
    std::optional<AgentDraftRecord> m_editingRecord;
    std::optional<AgentInfo> m_detailAgent;

    QStackedLayout* m_pages;
    WsTabShell* m_shell;
    QPointer<AgentEditor> m_editor;
    QPointer<QWidget> m_gallery;
    QPointer<QWidget> m_detail;
};

// The Agents tab's entry view.
class WorkspaceAgentsPanel : public QWidget {
    Q_OBJECT
public:
    WorkspaceAgentsPanel(AgentsCubit* agents, HomeCubit* home, QString projectId, ObservableBase* addTrigger,
                         QWidget* parent = nullptr);
    AgentsBoard* board() const { return m_board; }

private:
    AgentsBoard* m_board;
};

} // namespace ks::inline agents
