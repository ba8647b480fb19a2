#pragma once

#include "groups_state/agent_group.h"

#include <QString>
#include <variant>
#include <vector>

namespace ks::inline project {

struct AgentGroupInitial {};
struct AgentGroupLoading {};
struct AgentGroupLoaded {
    std::vector<AgentGroup> groups;
};
// The last list load failed; no view shows the message.
struct AgentGroupError {
    QString message;
};

using AgentGroupState = std::variant<AgentGroupInitial, AgentGroupLoading, AgentGroupLoaded, AgentGroupError>;

} // namespace ks::inline project
