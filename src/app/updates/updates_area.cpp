#include "updates/updates_area.h"

#include "services/mcp_server_service.h"
#include "shared/app_services.h"
#include "ui/settings_sections.h"
#include "updates/updates_section.h"
#include "updates_state/coder_tools_service.h"
#include "updates_state/update_service.h"

namespace ks::inline updates {

UpdatesArea::UpdatesArea(std::function<void()> quitApp, QObject* parent)
    : QObject(parent), m_updates(new UpdateService(this)), m_coderTools(new CoderToolsService(this)) {
    UpdateService* updates = m_updates;
    CoderToolsService* coderTools = m_coderTools;
    SettingsSections::setFactory(SettingsSection::Updates,
                                 [updates, coderTools, quitApp](QWidget* parent) -> QWidget* {
                                     return new UpdatesSection(*updates, *coderTools, quitApp, parent);
                                 });
    // Each bridge start asks again, so a client installed meanwhile reaches the next bridge, and
    // one changed on disk since its install does not. The answer comes from a worker.
    McpServerService::instance().setLspClientPathProvider(
        [coderTools] { return coderTools->installedPath(); });
}

UpdatesArea::~UpdatesArea() {
    SettingsSections::setFactory(SettingsSection::Updates, {});
    // The bridge manager may already be gone at the end of the run.
    if (auto* bridge = AppServices::current().find<McpServerService>())
        bridge->setLspClientPathProvider({});
}

} // namespace ks::inline updates

#include "moc_updates_area.cpp"
