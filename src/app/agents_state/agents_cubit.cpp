/*
 * Loads the catalogue of agents, keeps it in the cubit's state together with the current
 * selection, and runs clone and delete on the user's agents. A load first passes the ID token to
 * the backend session, then fetches the project's agents and merges the built-in ones in. Clone
 * and delete end in the same load, which replaces the state and drops the earlier selection. The
 * cubit may be destroyed while a request is pending, so a QPointer to it is checked before it is
 * used again.
 */
#include "agents_state/agents_cubit.h"

#include "api/agent_api.h"
#include "api/backend_session.h"
#include "home_state/home_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

namespace ks::inline agents {

namespace {

AgentInfo builtin(const QString& name, const QString& display, const QString& description) {
    AgentInfo a;
    a.agentName = name;
    a.displayName = display;
    a.description = description;
    a.serviceOwner = QStringLiteral("ks-chat-service");
    a.agentType = QStringLiteral("builtin");
    a.editable = false;
    a.builtin = true;
    return a;
}

// Takes the source by value, so the coroutine keeps its own copy while it waits, even if
// setIdTokenSource replaces the member meanwhile. The backend may be gone when the token arrives,
// hence the check after the await.
QCoro::Task<void> handTokenToApi(AgentsCubit::IdTokenSource source, QPointer<BackendSession> backend) {
    const QString token = co_await source();
    if (backend)
        backend->setToken(token);
}

} // namespace

AgentsCubit::AgentsCubit(BackendSession& backend, IdTokenSource tokens, QObject* parent)
    : Cubit<AgentsState>(AgentsInitial{}, parent), m_backend(backend), m_api(backend.client<AgentApi>()),
      m_idToken(std::move(tokens)) {}

std::vector<AgentInfo> AgentsCubit::builtinAgents() {
    return {builtin(QStringLiteral("chat-agent"), QStringLiteral("Kestrova AI"),
                    QStringLiteral("General assistant — routes to specialists automatically")),
            builtin(QStringLiteral("code-agent"), QStringLiteral("Kestrova Code Assistant"),
                    QStringLiteral("Understands, writes, edits, builds and pushes project code"))};
}

QCoro::Task<void> AgentsCubit::init(std::optional<QString> projectId) {
    QPointer<AgentsCubit> self(this);
    emitState(AgentsLoading{});
    try {
        const QPointer<BackendSession> backend(&m_backend);
        co_await handTokenToApi(m_idToken, backend);
        if (!self)
            co_return;
        // No project becomes an empty string, for which getAvailableAgents leaves the query
        // parameter out.
        const QString project = projectId.value_or(QString());
        const std::vector<AgentInfo> fromBackend = co_await m_api.getAvailableAgents(project);
        if (!self)
            co_return;
        // A built-in agent is added only if the backend's list has no equal entry, so it isn't
        // listed twice. With a reply of x and an entry equal to code-agent, the result is
        // chat-agent, x, code-agent.
        std::vector<AgentInfo> catalogue;
        for (const AgentInfo& b : builtinAgents()) {
            if (std::find(fromBackend.begin(), fromBackend.end(), b) == fromBackend.end())
                catalogue.push_back(b);
        }
        catalogue.insert(catalogue.end(), fromBackend.begin(), fromBackend.end());
        emitState(AgentsLoaded{std::move(catalogue), std::nullopt, QString()});
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        DebugLog::line("[AgentsCubit]", QStringLiteral("init error: ") + errorText(e));
        emitState(AgentsError{shownErrorText(e)});
    }
}

QCoro::Task<void> AgentsCubit::initForActiveProject(HomeCubit* home) {
    std::optional<QString> projectId;
    if (home)
        projectId = home->state().activeProjectId();
    return init(std::move(projectId));
}

// Unless a catalogue is loaded at this moment, the list becomes just this agent; otherwise the
// loaded list is kept. Either way the error text is cleared.
void AgentsCubit::selectAgent(const AgentInfo& agent, HomeCubit* home) {
    std::vector<AgentInfo> agents{agent};
    if (const auto* loaded = std::get_if<AgentsLoaded>(&state()))
        agents = loaded->agents;
    emitState(AgentsLoaded{std::move(agents), agent, QString()});
    if (home)
        home->selectAgent(agent.agentName);
}

QCoro::Task<Json> AgentsCubit::cloneAgent(QString agentName, QString targetProjectId) {
    QPointer<AgentsCubit> self(this);
    Json answer;
    try {
        answer = co_await m_api.cloneUserAgent(agentName, targetProjectId);
    } catch (const std::exception& e) {
        DebugLog::line("[AgentsCubit]", QStringLiteral("cloneAgent error: ") + errorText(e));
        throw;
    }
    // init turns its own exceptions into AgentsError, so a reload that fails still lets the
    // clone's answer through.
    if (self)
        co_await self->init(targetProjectId);
    co_return answer;
}

QCoro::Task<void> AgentsCubit::deleteAgent(QString agentName, QString projectId) {
    QPointer<AgentsCubit> self(this);
    try {
        co_await m_api.deleteUserAgent(agentName);
    } catch (const std::exception& e) {
        DebugLog::line("[AgentsCubit]", QStringLiteral("deleteAgent error: ") + errorText(e));
        throw;
    }
    if (self)
        co_await self->init(projectId);
}

} // namespace ks::inline agents

#include "moc_agents_cubit.cpp"
