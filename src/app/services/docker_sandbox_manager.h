#pragma once

#include "services/local_sandbox.h"
#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

namespace ks::inline shared {
class ProcessRunner;
}

namespace ks::inline services {

enum class DockerStatus { unknown, available, notRunning, notInstalled };
enum class SandboxStatus { unknown, running, stopped, notCreated, imageNotFound };

// The record of whether the local sandbox container is there and answering, probed once at
// start-up through the docker command line and the sandbox's health endpoint. The rest of the
// application only reads it.
class DockerSandboxManager : public QObject, public MachineService {
    Q_OBJECT
public:
    // The process-wide face of the one `AppServices` owns.
    static DockerSandboxManager& instance() { return AppServices::current().get<DockerSandboxManager>(); }
    DockerSandboxManager();
    ~DockerSandboxManager() override;

    // Reads the sandbox port preference and probes the sandbox once.
    QCoro::Task<void> init();
    // Probes docker, the container and the health endpoint; `changed` at its start and end.
    QCoro::Task<void> refresh();
    // The health endpoint answers 200 within 800 ms.
    QCoro::Task<bool> probeHealth();

    // As a machine service: starting probes, stopping forgets what the probe found.
    QString serviceName() const override { return QStringLiteral("DockerSandboxManager"); }
    QCoro::Task<void> start() override { return init(); }
    QCoro::Task<void> stop() override;
    State serviceState() const override { return m_probed ? State::Running : State::Stopped; }
    // The local sandbox container's port: 9090 unless "sandbox_port" says otherwise.
    int port() const { return m_port; }
    QString healthUrl() const;
    // The host folder the container shares as "/kestrova-files".
    static QString hostKestrovaFilesPath();

    DockerStatus dockerStatus() const { return m_docker; }
    SandboxStatus status() const { return m_status; }
    bool isHealthy() const { return m_healthy; }
    bool isRefreshing() const { return m_refreshing; }

    void setProcessRunner(std::shared_ptr<ProcessRunner> runner);
    // Test seam: a probe result without running one.
    void setProbeResultForTests(SandboxStatus status, bool healthy) {
        m_status = status;
        m_healthy = healthy;
    }

    static constexpr int kDockerInfoLimitMs = 5000;
    static constexpr int kHealthLimitMs = 800;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<DockerStatus> probeDocker();
    QCoro::Task<SandboxStatus> probeContainer();

    std::shared_ptr<ProcessRunner> m_runner;
    int m_port = LocalSandbox::kDefaultPort;
    DockerStatus m_docker = DockerStatus::unknown;
    SandboxStatus m_status = SandboxStatus::unknown;
    bool m_healthy = false;
    bool m_refreshing = false;
    bool m_probed = false;
};

} // namespace ks::inline services
