#pragma once

#include "services/bridge_launcher.h"

namespace ks::inline services {

// Starts the bridge as a child process directly (no shell), with its three standard
// streams as pipes.
class ProcessBridgeLauncher : public BridgeLauncher {
public:
    QCoro::Task<BridgeProcess*> launch(BridgeLaunch launch, QObject* parent) override;
};

} // namespace ks::inline services
