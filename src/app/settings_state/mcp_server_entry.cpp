/*
 * Converts a tool server's entry between its in-memory form and the JSON it is stored as, and
 * makes changed copies of it. Three name tables tie the enum values to their texts in both
 * directions. fromJson settles the type first, because a desktop entry's capabilities and enabled
 * flag are worked out from it. toJson leaves out the routing details, so these start afresh after
 * a load.
 */
#include "settings_state/mcp_server_entry.h"

#include <array>

namespace ks::inline settings {

namespace {

// Each table is indexed by its enum's numeric value, so the names must stay in the enumerators'
// order: McpServerType::custom is 2 and kTypeNames[2] is "custom". Type and capability names also
// go into the stored settings, so a renamed one would no longer be recognised there.
const std::array<const char*, 4> kTypeNames = {"builtIn", "ide", "custom", "desktop"};
const std::array<const char*, 3> kCapabilityNames = {"read", "write", "exec"};
const std::array<const char*, 4> kStatusNames = {"unregistered", "routed", "lowConfidence", "failed"};

// The position of the match, cast to E, is the value. The comparison is exact: "read" is found,
// "Read" is not.
template <typename E, size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, const QString& name) {
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// A boolean, or the fallback when absent or null; any other type fails the read.
bool optionalBool(const Json& obj, const char* key, bool fallback) {
    return json::optBool(obj, key).value_or(fallback);
}

} // namespace

QString mcpServerTypeName(McpServerType type) {
    return QLatin1String(kTypeNames[size_t(type)]);
}
std::optional<McpServerType> mcpServerTypeFromName(const QString& name) {
    return fromName<McpServerType>(kTypeNames, name);
}
QString desktopCapabilityName(DesktopCapability capability) {
    return QLatin1String(kCapabilityNames[size_t(capability)]);
}
std::optional<DesktopCapability> desktopCapabilityFromName(const QString& name) {
    return fromName<DesktopCapability>(kCapabilityNames, name);
}
QString routingStatusName(McpServerRoutingStatus status) {
    return QLatin1String(kStatusNames[size_t(status)]);
}
std::optional<McpServerRoutingStatus> routingStatusFromName(const QString& name) {
    return fromName<McpServerRoutingStatus>(kStatusNames, name);
}

McpServerEntry McpServerEntry::copyWith(const Changes& changes) const {
    McpServerEntry copy = *this;
    if (changes.url)
        copy.url = *changes.url;
    if (changes.enabled)
        copy.enabled = *changes.enabled;
    if (changes.enabledCapabilities)
        copy.enabledCapabilities = changes.enabledCapabilities;
    if (changes.voice)
        copy.voice = changes.voice;
    // Comes after the voice step so that clearing wins when a change carries both a new voice and
    // clearVoice.
    if (changes.clearVoice)
        copy.voice.reset();
    if (changes.routingStatus)
        copy.routingStatus = *changes.routingStatus;
    if (changes.assignedAgents)
        copy.assignedAgents = changes.assignedAgents;
    if (changes.discoveredToolCount)
        copy.discoveredToolCount = changes.discoveredToolCount;
    if (changes.lowConfidenceReason)
        copy.lowConfidenceReason = changes.lowConfidenceReason;
    return copy;
}

McpServerEntry McpServerEntry::fromJson(const Json& json) {
    if (!json.is_object())
        json::throwWrongType("McpServerEntry", "object", json);
    McpServerEntry e;
    e.isBuiltIn = optionalBool(json, "isBuiltIn", false);

    // The built-in flag outranks the stored type. For other entries a serverType that is absent,
    // not a text or unknown becomes custom instead of failing the read.
    if (e.isBuiltIn) {
        e.serverType = McpServerType::builtIn;
    } else {
        const auto type = json.find("serverType");
        e.serverType = McpServerType::custom;
        if (type != json.end() && type->is_string())
            e.serverType = mcpServerTypeFromName(json::toQString(type->get<std::string>()))
                               .value_or(McpServerType::custom);
    }

    const bool enabledFlag = optionalBool(json, "enabled", true);
    const auto caps = json.find("enabledCapabilities");
    // Unknown names, non-texts and repeats are dropped: ["read", "exec", "read", 5] becomes {read,
    // exec}.
    if (caps != json.end() && caps->is_array()) {
        QList<DesktopCapability> set;
        for (const Json& element : *caps) {
            if (!element.is_string())
                continue;
            const auto capability = desktopCapabilityFromName(json::toQString(element.get<std::string>()));
            if (capability && !set.contains(*capability))
                set.append(*capability);
        }
        e.enabledCapabilities = set;
    } else if (e.serverType == McpServerType::desktop) {
        // A desktop entry stored without a capability array gets its grants from the enabled flag:
        // true or no flag gives {read}, false gives an empty list.
        e.enabledCapabilities =
            enabledFlag ? QList<DesktopCapability>{DesktopCapability::read} : QList<DesktopCapability>{};
    }
    e.enabled = enabledFlag;
    // For a desktop entry the capabilities decide, so "enabled": true with an empty array loads as
    // disabled.
    if (e.serverType == McpServerType::desktop)
        e.enabled = e.enabledCapabilities && !e.enabledCapabilities->isEmpty();

    const auto voice = json.find("voice");
    if (voice != json.end() && voice->is_object())
        e.voice = *voice;

    e.name = json::text(json, "name");
    if (!json::has(json, "name"))
        json::throwWrongType("name", "string", Json());
    // Without an id the name, which is required, serves as one.
    e.id = json::optText(json, "id").value_or(e.name);
    e.url = json::text(json, "url");
    return e;
}

Json McpServerEntry::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["url"] = json::toStd(url);
    out["enabled"] = enabled;
    out["isBuiltIn"] = isBuiltIn;
    out["serverType"] = json::toStd(mcpServerTypeName(serverType));
    // No list omits the key, while an empty list is written as []. The difference matters on
    // reading: a desktop entry without the key may be given read, one with [] stays without
    // grants.
    if (enabledCapabilities) {
        Json caps = Json::array();
        for (DesktopCapability c : *enabledCapabilities)
            caps.push_back(json::toStd(desktopCapabilityName(c)));
        out["enabledCapabilities"] = caps;
    }
    if (voice && voice->is_object() && !voice->empty())
        out["voice"] = *voice;
    return out;
}

QString McpServerEntry::toString() const {
    QString caps = QStringLiteral("null");
    if (enabledCapabilities) {
        QStringList names;
        for (DesktopCapability c : *enabledCapabilities)
            names << QStringLiteral("DesktopCapability.") + desktopCapabilityName(c);
        caps = QLatin1Char('{') + names.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return QStringLiteral("McpServerEntry(id=") + id + QStringLiteral(", name=") + name +
           QStringLiteral(", url=") + url + QStringLiteral(", enabled=") +
           (enabled ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", type=McpServerType.") + mcpServerTypeName(serverType) +
           QStringLiteral(", caps=") + caps + QStringLiteral(", routing=McpServerRoutingStatus.") +
           routingStatusName(routingStatus) + QLatin1Char(')');
}

} // namespace ks::inline settings
