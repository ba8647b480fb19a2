/*
 * Implements ChatMachine by forwarding: bridge calls go to McpServerService, context calls to
 * ClientContextService, the sandbox check to DockerSandboxManager, and project events to the
 * notifier or a callback server. Each call looks up instance() anew, so no reference to a service
 * is kept between calls.
 */
#include "main/chat_machine_services.h"

#include "project_state/project_change_notifier.h"
#include "project_state/vision_chat_callback_server.h"
#include "services/client_context_service.h"
#include "services/docker_sandbox_manager.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"

#include <QObject>

namespace ks::inline main {

namespace {

class MachineServicesForChat final : public ChatMachine {
public:
    void setBridgeUser(const QString& userId) override { McpServerService::instance().setUserId(userId); }
    std::optional<QString> bridgeUrl() const override { return McpServerService::instance().advertisedUrl(); }
    // One right of the three is enough, so a read-only bridge counts. Whether the bridge is
    // running is not part of the answer; bridgeRuns tells that.
    bool bridgeGrantsDesktopAccess() const override {
        const McpServerService& bridge = McpServerService::instance();
        return bridge.read() || bridge.write() || bridge.exec();
    }
    bool bridgeRuns() const override { return McpServerService::instance().isRunning(); }
    // The connection ends when the context object is destroyed, or earlier if the caller
    // disconnects the returned handle.
    QMetaObject::Connection onBridgeRestarted(QObject* context, std::function<void()> then) override {
        return QObject::connect(&McpServerService::instance(), &McpServerService::onRestarted, context,
                                std::move(then));
    }

    QCoro::Task<void> clientContextReady() override { return ClientContextService::instance().ready(); }
    std::optional<ClientContext> cachedClientContext() const override {
        return ClientContextService::instance().cachedContext();
    }
    bool sandboxAnswers() const override {
        const DockerSandboxManager& sandbox = DockerSandboxManager::instance();
        // Both must hold: a sandbox that is running but not healthy does not count as answering.
        return sandbox.status() == SandboxStatus::running && sandbox.isHealthy();
    }

    void projectWritten() override { ProjectChangeNotifier::instance().notify(); }
    void projectOpened(const QString& projectId) override {
        ProjectUiCallbackServer::instance().notifyOpenProject(projectId);
    }
    void plannerOpened() override { VisionChatCallbackServer::instance().notify(); }
};

} // namespace

ChatMachine& chatMachineServices() {
    // Built on the first call and shared by all callers, which works because the class has no
    // fields.
    static MachineServicesForChat services;
    return services;
}

} // namespace ks::inline main
