#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline models {

// What the backend agent learns about the client with every chat request: the machine-level
// part gathered once at start-up and, per request, the open project, modes, pinned folder,
// connected tools and desktop access. A value type: the `with...` operations return copies.
struct ClientContext {
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<QString> timezone;
    std::optional<QString> locale;
    std::optional<QString> latitude;  // decimal degrees, as text
    std::optional<QString> longitude; // decimal degrees, as text
    std::optional<QString> platform;
    std::optional<QString> appVersion;
    std::optional<QString> connectedTools; // one comma-separated list
    std::optional<QString> projectId;
    std::optional<QString> projectName;
    std::optional<QString> pinnedHostPath;
    std::optional<bool> planMode;
    std::optional<bool> learnMode;
    std::optional<bool> desktopRead;
    std::optional<bool> desktopWrite;
    std::optional<bool> desktopExec;
    std::optional<bool> desktopAccess;

    // The wire form: every present field as a text under its own name, in field order;
    // flags as "true" / "false".
    Json toJson() const;

    // An empty path makes `pinnedHostPath` absent.
    ClientContext withPinnedHostPath(const QString& path) const;
    ClientContext withLearnMode(bool on) const;
    ClientContext withPlanMode(bool on) const;
    ClientContext withProject(const QString& id, const QString& name) const;

    // For the debug log: leaves out coordinates, country code, version, project and folder.
    QString toString() const;

    bool operator==(const ClientContext&) const = default;
};

} // namespace ks::inline models
