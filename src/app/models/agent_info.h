#pragma once

#include "shared/json.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace ks::inline models {

// An agent of the catalogue. Agents are identified by name alone: two records with the
// same name are the same agent, whatever their other fields.
struct AgentInfo {
    QString agentName;
    std::optional<QString> displayName;
    std::optional<QString> description;
    QString serviceOwner;
    QString agentType = QStringLiteral("LLM");
    bool editable = false;
    std::optional<QString> projectId;
    bool builtin = false;

    // "agentName" is required; every other key may be missing.
    static AgentInfo fromJson(const Json& json);

    // The display name when there is a non-empty one, else the agent name.
    QString label() const;
    bool isPlatform() const;

    bool operator==(const AgentInfo& other) const { return agentName == other.agentName; }
};

inline size_t qHash(const AgentInfo& agent, size_t seed = 0) {
    return qHash(agent.agentName, seed);
}

} // namespace ks::inline models

template <> struct std::hash<ks::AgentInfo> {
    size_t operator()(const ks::AgentInfo& agent) const noexcept { return qHash(agent.agentName); }
};
