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
    for (McpServerEntry& entry : next.mcpServers) {
        if (entry.name == name)
            entry = entry.copyWith(status, assignedAgents, discoveredToolCount, lowConfidenceReason);
    }
    emitState(std::move(next));
}
