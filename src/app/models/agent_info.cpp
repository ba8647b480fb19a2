/*
 * Reads a catalogue agent from JSON, throwing when it has no name, and derives from the stored
 * fields the text to show and whether the agent is a built-in one.
 */
#include "models/agent_info.h"

namespace ks::inline models {

AgentInfo AgentInfo::fromJson(const Json& json) {
    AgentInfo a;
    auto name = json::optText(json, "agentName");
    if (!name)
        throw FormatException(QStringLiteral("\"agentName\": required"));
    a.agentName = *name;
    a.displayName = json::optText(json, "displayName");
    a.description = json::optText(json, "description");
    a.serviceOwner = json::text(json, "serviceOwner");
    // A record without a type counts as "LLM", so isPlatform() then rests on the `builtin` flag
    // alone.
    a.agentType = json::text(json, "agentType", QStringLiteral("LLM"));
    a.editable = json::boolean(json, "editable");
    a.projectId = json::optText(json, "projectId");
    a.builtin = json::boolean(json, "builtin");
    return a;
}

QString AgentInfo::label() const {
    if (displayName && !displayName->isEmpty())
        return *displayName;
    return agentName;
}

bool AgentInfo::isPlatform() const {
    return builtin || agentType == QLatin1String("builtin");
}

} // namespace ks::inline models
