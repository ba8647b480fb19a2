/*
 * Keeps the current settings and publishes each change as a whole new state. An update copies the
 * state, edits the copy and emits it, so listeners don't see a half-changed list.
 */
#include "settings/settings_cubit.h"

SettingsCubit::SettingsCubit(QObject* parent) : Cubit<SettingsState>(SettingsState{}, parent) { load(); }

QCoro::Task<void> SettingsCubit::load() {
    // Reading the stored settings and the built-in tool-server entries comes with the
    // settings store; until then the defaults stand.
    co_return;
}

void SettingsCubit::updateRoutingStatus(const QString& name, McpServerRoutingStatus status,
                                        std::optional<QStringList> assignedAgents,
                                        std::optional<int> discoveredToolCount,
                                        std::optional<QString> lowConfidenceReason) {
    SettingsState next = state();
    McpServerEntry::Changes changes;
    changes.routingStatus = status;
    changes.assignedAgents = assignedAgents;
    changes.discoveredToolCount = discoveredToolCount;
    changes.lowConfidenceReason = lowConfidenceReason;
    // The loop runs on after a match, so entries that share a name get the same result. With no
    // match the copy is emitted unchanged.
    for (McpServerEntry& entry : next.mcpServers) {
        if (entry.name == name)
            entry = entry.copyWith(changes);
    }
    emitState(std::move(next));
}
