#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// The backend's decision for one registered tool server.
struct ServerRoutingDecision {
    QString serverName;
    QStringList discoveredTools;
    QStringList targetAgents;
    QString confidence = QStringLiteral("low");
    std::optional<QString> lowConfidenceReason;

    static ServerRoutingDecision fromJson(const Json& json);
    bool operator==(const ServerRoutingDecision&) const = default;
};

// The backend's reply to registering the enabled tool servers with a session.
struct McpRoutingResponse {
    std::vector<ServerRoutingDecision> servers;
    QStringList availableSpecialists;

    static McpRoutingResponse fromJson(const Json& json);
    bool operator==(const McpRoutingResponse&) const = default;
};

} // namespace ks::inline models
