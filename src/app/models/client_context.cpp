/*
 * Writes the client context as JSON for the backend and as one line for the log, and makes changed
 * copies of it. Both outputs go through a pair of overloads, for texts and for flags, that treat
 * an absent value differently: put() writes no key, logText() gives "null". A flag thus has three
 * states, and absent is not the same as off.
 */
#include "models/client_context.h"

namespace ks::inline models {

namespace {
QString flagText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Tests presence, not content, so a text that is there but empty is still written.
void put(Json& out, const char* key, const std::optional<QString>& value) {
    if (value)
        out[key] = json::toStd(*value);
}

void put(Json& out, const char* key, const std::optional<bool>& value) {
    // Asks whether the flag is set at all, not whether it is on: a stored false still goes out.
    if (value)
        out[key] = json::toStd(flagText(*value));
}

QString logText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}
QString logText(const std::optional<bool>& value) {
    return value ? flagText(*value) : QStringLiteral("null");
}
} // namespace

Json ClientContext::toJson() const {
    Json out = Json::object();
    put(out, "city", city);
    put(out, "country", country);
    put(out, "countryCode", countryCode);
    put(out, "timezone", timezone);
    put(out, "locale", locale);
    put(out, "latitude", latitude);
    put(out, "longitude", longitude);
    put(out, "platform", platform);
    put(out, "appVersion", appVersion);
    put(out, "connectedTools", connectedTools);
    put(out, "projectId", projectId);
    put(out, "projectName", projectName);
    put(out, "pinnedHostPath", pinnedHostPath);
    put(out, "planMode", planMode);
    put(out, "learnMode", learnMode);
    put(out, "desktopRead", desktopRead);
    put(out, "desktopWrite", desktopWrite);
    put(out, "desktopExec", desktopExec);
    put(out, "desktopAccess", desktopAccess);
    return out;
}

ClientContext ClientContext::withPinnedHostPath(const QString& path) const {
    ClientContext copy = *this;
    // Gives an empty optional rather than one holding an empty text, which put() would write out.
    copy.pinnedHostPath = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    return copy;
}

ClientContext ClientContext::withLearnMode(bool on) const {
    ClientContext copy = *this;
    copy.learnMode = on;
    return copy;
}

ClientContext ClientContext::withPlanMode(bool on) const {
    ClientContext copy = *this;
    copy.planMode = on;
    return copy;
}

// Unlike the pinned path, an empty id or name is stored as present. Both are replaced together, so
// an earlier project's name cannot stay behind with a new id.
ClientContext ClientContext::withProject(const QString& id, const QString& name) const {
    ClientContext copy = *this;
    copy.projectId = id;
    copy.projectName = name;
    return copy;
}

// The fields are listed by hand, so a new one reaches the log only when it is added here, and the
// wire only when it is added to toJson().
QString ClientContext::toString() const {
    return QStringLiteral("ClientContext(city: ") + logText(city) + QStringLiteral(", country: ") +
           logText(country) + QStringLiteral(", timezone: ") + logText(timezone) +
           QStringLiteral(", locale: ") + logText(locale) + QStringLiteral(", platform: ") +
           logText(platform) + QStringLiteral(", connectedTools: ") + logText(connectedTools) +
           QStringLiteral(", planMode: ") + logText(planMode) + QStringLiteral(", learnMode: ") +
           logText(learnMode) + QStringLiteral(", desktopRead: ") + logText(desktopRead) +
           QStringLiteral(", desktopWrite: ") + logText(desktopWrite) + QStringLiteral(", desktopExec: ") +
           logText(desktopExec) + QStringLiteral(", desktopAccess: ") + logText(desktopAccess) +
           QLatin1Char(')');
}

} // namespace ks::inline models
