#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline models {

// The completion record of a chat stream, read from the object behind "[DONE]".
struct AgentResponse {
    QString sessionId;
    std::optional<QString> messageId;
    std::optional<QString> agentMessageId;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextWindow;
    std::optional<QString> warnLevel;
    std::optional<QString> newSessionId;
    std::optional<QString> openProjectId;
    std::optional<QString> openProjectName;
    std::optional<bool> openProjectPlanner;
    std::optional<Json> canvasPayload;

    // Every key is optional; a value of another type than expected throws FormatException.
    static AgentResponse fromJson(const Json& json);
    bool operator==(const AgentResponse&) const = default;
};

} // namespace ks::inline models
