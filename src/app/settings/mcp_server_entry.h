#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class McpServerType { builtIn, ide, custom, desktop };
enum class DesktopCapability { read, write, exec };
enum class McpServerRoutingStatus { unregistered, routed, lowConfidence, failed };

// One configured tool server as the settings hold it. Only what the application shell and
// the chat read so far; the stored form and the editing come with the tool-server settings.
struct McpServerEntry {
    QString id;
    QString name;
    QString url;
    bool enabled = false;
    bool isBuiltIn = false;
    McpServerType serverType = McpServerType::custom;
    std::optional<QList<DesktopCapability>> enabledCapabilities;

    // Run-time outcome of the last registration with a chat session; never stored.
    McpServerRoutingStatus routingStatus = McpServerRoutingStatus::unregistered;
    std::optional<QStringList> assignedAgents;
    std::optional<int> discoveredToolCount;
    std::optional<QString> lowConfidenceReason;

    // Each argument that is none keeps the entry's value.
    McpServerEntry copyWith(std::optional<McpServerRoutingStatus> newRoutingStatus,
                            std::optional<QStringList> newAssignedAgents = {},
                            std::optional<int> newDiscoveredToolCount = {},
                            std::optional<QString> newLowConfidenceReason = {}) const {
        McpServerEntry copy = *this;
        if (newRoutingStatus)
            copy.routingStatus = *newRoutingStatus;
        if (newAssignedAgents)
            copy.assignedAgents = std::move(newAssignedAgents);
        if (newDiscoveredToolCount)
            copy.discoveredToolCount = newDiscoveredToolCount;
        if (newLowConfidenceReason)
            copy.lowConfidenceReason = std::move(newLowConfidenceReason);
        return copy;
    }
};
