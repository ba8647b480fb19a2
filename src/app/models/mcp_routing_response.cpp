/*
 * Turns the backend's routing reply into plain value types. Reading starts at the reply, which
 * hands the elements of "servers" to the per-server reader.
 */
#include "models/mcp_routing_response.h"

namespace ks::inline models {

ServerRoutingDecision ServerRoutingDecision::fromJson(const Json& json) {
    ServerRoutingDecision d;
    d.serverName = json::text(json, "serverName");
    d.discoveredTools = json::textList(json, "discoveredTools");
    d.targetAgents = json::textList(json, "targetAgents");
    // The fallback repeats the member's own initializer, so a decision without "confidence" reads
    // as "low".
    d.confidence = json::text(json, "confidence", QStringLiteral("low"));
    d.lowConfidenceReason = json::optText(json, "lowConfidenceReason");
    // Not kept, but a malformed one means the decision cannot be trusted.
    if (auto specialist = json::optObject(json, "specialistCreated")) {
        json::optText(*specialist, "agentName");
        json::optText(*specialist, "description");
    }
    return d;
}

McpRoutingResponse McpRoutingResponse::fromJson(const Json& json) {
    McpRoutingResponse r;
    r.servers = json::recordList<ServerRoutingDecision>(json, "servers", &ServerRoutingDecision::fromJson);
    r.availableSpecialists = json::textList(json, "availableSpecialists");
    // Both results are dropped: these fields are read but have no member to hold them.
    json::optText(json, "status");
    json::optText(json, "sessionId");
    return r;
}

} // namespace ks::inline models
