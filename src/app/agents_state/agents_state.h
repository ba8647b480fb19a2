/*
 * Holds the states of the agent catalogue as a variant: nothing loaded yet, loading, loaded with
 * an optional selection, or failed.
 */
#pragma once

#include "models/agent_info.h"

#include <optional>
#include <variant>
#include <vector>

namespace ks::inline agents {

struct AgentsInitial {};
struct AgentsLoading {};
struct AgentsLoaded {
    std::vector<AgentInfo> agents;
    std::optional<AgentInfo> selected;
    QString error;
};
struct AgentsError {
    QString message;
};

using AgentsState = std::variant<AgentsInitial, AgentsLoading, AgentsLoaded, AgentsError>;

} // namespace ks::inline agents
