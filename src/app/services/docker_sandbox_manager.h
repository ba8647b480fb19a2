#pragma once

#include "services/local_sandbox.h"
#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace ks::inline services {

enum class SandboxStatus { unknown, notInstalled, stopped, running };

// The probe of the local sandbox container. The shell starts it once; the container
// engine checks themselves come with the local machine services.
class DockerSandboxManager : public QObject, public MachineService {
    Q_OBJECT
public:
    // The process-wide face of the one `AppServices` owns.
    static DockerSandboxManager& instance() { return AppServices::current().get<DockerSandboxManager>(); }
    DockerSandboxManager() = default;

    // Reads the sandbox port preference and probes the sandbox once.
    QCoro::Task<void> init();

    // As a machine service: starting probes, stopping forgets what the probe found.
    QString serviceName() const override { return QStringLiteral("DockerSandboxManager"); }
    QCoro::Task<void> start() override { return init(); }
    QCoro::Task<void> stop() override;
    State serviceState() const override { return m_probed ? State::Running : State::Stopped; }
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
    int m_port = LocalSandbox::kDefaultPort;
    SandboxStatus m_status = SandboxStatus::unknown;
    bool m_healthy = false;
    bool m_probed = false;
};

} // namespace ks::inline services
