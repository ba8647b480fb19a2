/*
 * Gathers port, mode and backend address afresh on each call, so a caller that keeps the result
 * does not see later changes.
 */
#include "widgets/current_sandbox_target.h"

#include "config/env.h"
#include "services/docker_sandbox_manager.h"
#include "services/mcp_server_service.h"

namespace ks::inline widgets {

SandboxTarget currentSandboxTarget() {
    SandboxTarget t;
    t.port = DockerSandboxManager::instance().port();
    t.local = McpServerService::instance().sandboxMode() == QLatin1String("local");
    t.backendBaseUrl = Env::baseUrl();
    return t;
}

} // namespace ks::inline widgets
