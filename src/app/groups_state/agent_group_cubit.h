#pragma once

#include "groups_state/agent_group_api.h"
#include "groups_state/agent_group_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline project {

// The agent groups of one project, as last loaded or changed. Writes go to the backend first
// and change the list only once it has saved them.
class AgentGroupCubit : public Cubit<AgentGroupState> {
    Q_OBJECT
public:
    explicit AgentGroupCubit(BackendSession& backend, QObject* parent = nullptr);

    // No project: every group of the user.
    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<void> loadGroups(std::optional<QString> projectId);
    QCoro::Task<void> loadGroups() { return loadGroups(std::nullopt); }
    // The saved group, or none when the backend refused or could not be reached.
    QCoro::Task<std::optional<AgentGroup>> createGroup(AgentGroupInput input, QString projectId);
    QCoro::Task<std::optional<AgentGroup>> updateGroup(QString groupId, AgentGroupInput input);
    QCoro::Task<bool> deleteGroup(QString groupId);

    // The loaded groups, empty in every other state.
    std::vector<AgentGroup> currentGroups() const;
    // The first loaded group with that id.
    std::optional<AgentGroup> find(const QString& groupId) const;
    // The project of the last load.
    std::optional<QString> projectId() const { return m_projectId; }

private:
    // A write that lands while no list is loaded cannot be merged into one: the list is
    // read again instead of being rebuilt from nothing.
    void applyOrReload(std::vector<AgentGroup> (*change)(std::vector<AgentGroup>, const AgentGroup&),
                       const AgentGroup& group);
    void writeFailed(const std::exception& e, const char* operation);

    AgentGroupApi& m_api;
    std::optional<QString> m_projectId;
};

} // namespace ks::inline project
