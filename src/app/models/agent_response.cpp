/*
 * Turns the completion object of a chat stream into a record: the shape is checked first, then
 * each key is read on its own by a reader for its type.
 */
#include "models/agent_response.h"

namespace ks::inline models {

AgentResponse AgentResponse::fromJson(const Json& json) {
    // With every key optional, no missing key would reveal an array or a number here, so the shape
    // is tested and its type named in the error.
    if (!json.is_object())
        throw FormatException(QStringLiteral("expected a JSON object, got ") +
                              QLatin1String(json::typeName(json)));
    // Not kept, but a value of the wrong type still makes the record unreadable.
    json::optText(json, "openPlannerMessage");

    AgentResponse r;
    r.sessionId = json::text(json, "sessionId");
    r.messageId = json::optText(json, "messageId");
    r.agentMessageId = json::optText(json, "agentMessageId");
    r.contextUsed = json::optInteger(json, "contextUsed");
    r.contextWindow = json::optInteger(json, "contextWindow");
    r.warnLevel = json::optText(json, "warnLevel");
    r.newSessionId = json::optText(json, "newSessionId");
    r.openProjectId = json::optText(json, "openProjectId");
    r.openProjectName = json::optText(json, "openProjectName");
    r.openProjectPlanner = json::optBool(json, "openProjectPlanner");
    r.canvasPayload = json::optObject(json, "canvasPayload");
    return r;
}

} // namespace ks::inline models
