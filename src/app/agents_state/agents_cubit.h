#pragma once

#include "agents_state/agents_state.h"
#include "shared/cubit.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

namespace ks::inline api {
class BackendSession;
class AgentApi;
}
namespace ks::inline home {
class HomeCubit;
}

namespace ks::inline agents {

// The catalogue of agents the user can chat with: the built-in agents first, then those the
// backend lists for the active project.
class AgentsCubit : public Cubit<AgentsState> {
    Q_OBJECT
public:
    // Where the holder gets the user's ID token for its backend calls.
    using IdTokenSource = std::function<QCoro::Task<QString>()>;

    // Asks `tokens` for the ID token of its backend calls (the user session's source).
    AgentsCubit(BackendSession& backend, IdTokenSource tokens, QObject* parent = nullptr);

    // The user's backend session, which the agent screens' requests go through too.
    BackendSession& backend() const { return m_backend; }

    // Loads the catalogue; a selection made before is not carried over.
    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<void> init(std::optional<QString> projectId);
    QCoro::Task<void> init() { return init(std::nullopt); }
    // The same for the project active in `home` (none without it).
    QCoro::Task<void> initForActiveProject(HomeCubit* home);
    void selectAgent(const AgentInfo& agent, HomeCubit* home);
    // Both reload the catalogue of the project afterwards; their own failure reaches the
    // caller, a failed reload does not.
    QCoro::Task<Json> cloneAgent(QString agentName, QString targetProjectId);
    QCoro::Task<void> deleteAgent(QString agentName, QString projectId);

    // "chat-agent" and "code-agent", in this order.
    static std::vector<AgentInfo> builtinAgents();

    // Tests hand out fixed tokens through this.
    void setIdTokenSource(IdTokenSource source) { m_idToken = std::move(source); }

private:
    BackendSession& m_backend;
    AgentApi& m_api;
    IdTokenSource m_idToken;
};

} // namespace ks::inline agents
