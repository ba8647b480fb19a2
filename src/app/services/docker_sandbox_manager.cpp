#include "services/docker_sandbox_manager.h"

#include "services/local_sandbox.h"
#include "shared/preferences.h"

namespace ks::inline services {

QCoro::Task<void> DockerSandboxManager::init() {
    const auto stored = Preferences::instance().readInt(QString::fromLatin1(LocalSandbox::kPortPreference));
    if (stored.ok() && stored.value > 0 && stored.value <= 65535)
        m_port = static_cast<int>(stored.value);
    m_probed = true;
    co_return;
}

QCoro::Task<void> DockerSandboxManager::stop() {
    m_probed = false;
    m_status = SandboxStatus::unknown;
    m_healthy = false;
    co_return;
}

} // namespace ks::inline services
