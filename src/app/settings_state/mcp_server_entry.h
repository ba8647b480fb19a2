#pragma once

#include "shared/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline settings {

enum class McpServerType { builtIn, ide, custom, desktop };
enum class DesktopCapability { read, write, exec };
enum class McpServerRoutingStatus { unregistered, routed, lowConfidence, failed };

QString mcpServerTypeName(McpServerType type);
std::optional<McpServerType> mcpServerTypeFromName(const QString& name);
QString desktopCapabilityName(DesktopCapability capability);
std::optional<DesktopCapability> desktopCapabilityFromName(const QString& name);
QString routingStatusName(McpServerRoutingStatus status);
std::optional<McpServerRoutingStatus> routingStatusFromName(const QString& name);

// One configured tool server. An immutable value: every change makes a copy. Entries have
// no value equality on purpose; the settings find them by id.
struct McpServerEntry {
    QString id;
    QString name;
    QString url;
    bool enabled = false;
    bool isBuiltIn = false;
    McpServerType serverType = McpServerType::custom;
    // In the order granted, each capability once.
    std::optional<QList<DesktopCapability>> enabledCapabilities;
    // The voice playground's saved settings: a JSON object, or none.
    std::optional<Json> voice;

    // Run-time outcome of the last registration with a chat session; never stored.
    McpServerRoutingStatus routingStatus = McpServerRoutingStatus::unregistered;
    std::optional<QStringList> assignedAgents;
    std::optional<int> discoveredToolCount;
    std::optional<QString> lowConfidenceReason;

    // The fields a copy may replace. A value left out keeps the entry's; capabilities and
    // routing details can be replaced but never cleared, the voice map only by `clearVoice`.
    struct Changes {
        std::optional<QString> url;
        std::optional<bool> enabled;
        std::optional<QList<DesktopCapability>> enabledCapabilities;
        std::optional<Json> voice;
        std::optional<McpServerRoutingStatus> routingStatus;
        std::optional<QStringList> assignedAgents;
        std::optional<int> discoveredToolCount;
        std::optional<QString> lowConfidenceReason;
        bool clearVoice = false;
    };
    McpServerEntry copyWith(const Changes& changes) const;

    // Fails with FormatException on a value of the wrong type where a type is required;
    // unknown type or capability names never fail.
    static McpServerEntry fromJson(const Json& json);
    // The stored form: routing details are never written.
    Json toJson() const;
    // "McpServerEntry(id=…, name=…, url=…, enabled=…, type=…, caps=…, routing=…)" for log lines.
    QString toString() const;
};

} // namespace ks::inline settings
