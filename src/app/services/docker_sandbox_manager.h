#pragma once

#include "services/local_sandbox.h"
#include "shared/singleton.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace ks::inline services {

enum class SandboxStatus { unknown, notInstalled, stopped, running };

// The probe of the local sandbox container. The shell starts it once; the container
// engine checks themselves come with the local machine services.
class DockerSandboxManager : public QObject {
    Q_OBJECT
public:
    static DockerSandboxManager& instance() { return Singleton<DockerSandboxManager>::instance(); }

    // Reads the sandbox port preference and probes the sandbox once.
    QCoro::Task<void> init();
    // The local sandbox container's port: 9090 unless "sandbox_port" says otherwise.
    int port() const { return m_port; }

    // What the last probe found; read only by the rest of the application.
    SandboxStatus status() const { return m_status; }
    bool isHealthy() const { return m_healthy; }
    // Test seam until the container probe exists.
    void setProbeResultForTests(SandboxStatus status, bool healthy) {
        m_status = status;
        m_healthy = healthy;
    }

private:
    friend class Singleton<DockerSandboxManager>;
    DockerSandboxManager() = default;

    int m_port = LocalSandbox::kDefaultPort;
    SandboxStatus m_status = SandboxStatus::unknown;
    bool m_healthy = false;
};

} // namespace ks::inline services
