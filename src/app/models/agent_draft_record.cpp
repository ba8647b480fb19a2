/*
 * Builds a draft from its JSON object through the shared typed readers.
 */
#include "models/agent_draft_record.h"

namespace ks::inline models {

AgentDraftRecord AgentDraftRecord::fromJson(const Json& json) {
    AgentDraftRecord d;
    d.name = json::text(json, "name");
    d.description = json::text(json, "description");
    d.instruction = json::text(json, "instruction");
    d.contextScopes = json::textList(json, "contextScopes");
    d.toolNames = json::textList(json, "toolNames");
    // The draft has no project field: this read only checks the value's type, and its result is
    // dropped.
    json::optText(json, "projectId");
    return d;
}

} // namespace ks::inline models
