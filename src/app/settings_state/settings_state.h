/*
 * Holds the settings as one plain value with their defaults, which the cubit replaces as a whole.
 * enabledServers filters the full list anew on each call and keeps its order, so no second list
 * has to stay in step.
 */
#pragma once

#include "settings_state/mcp_server_entry.h"

#include <QList>
#include <QString>

namespace ks::inline settings {

// The application-wide local settings.
struct SettingsState {
    QList<McpServerEntry> mcpServers;
    bool showContextIndicator = true;
    QString sandboxDownloadPath;
    bool showProjectTabsForDefault = false;
    bool uiCanvasEnabled = true;
    bool gitInitEnabled = true;
    bool floatingInputMode = false;
    QString sandboxMode = QStringLiteral("local");

    QList<McpServerEntry> enabledServers() const {
        QList<McpServerEntry> out;
        for (const McpServerEntry& e : mcpServers) {
            if (e.enabled)
                out.append(e);
        }
        return out;
    }
};

} // namespace ks::inline settings
