#pragma once

#include "settings/settings_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>

// The one application-wide holder of the local settings.
class SettingsCubit : public Cubit<SettingsState> {
    Q_OBJECT
public:
    // Default settings; starts loading the stored ones at once.
    explicit SettingsCubit(QObject* parent = nullptr);

    QCoro::Task<void> load();

    // Records the routing result of the server registered under `name` on every entry of
    // that name. Not stored: routing is a fact of this run.
    void updateRoutingStatus(const QString& name, McpServerRoutingStatus status,
                             std::optional<QStringList> assignedAgents = {}, std::optional<int> discoveredToolCount = {},
                             std::optional<QString> lowConfidenceReason = {});
};
