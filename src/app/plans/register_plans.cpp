#include "plans/register_plans.h"

#include "workspace/coming_tab.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline plans {

void registerPlans(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec plans;
    plans.id = WorkspaceTabId::plans;
    plans.order = plans.id;
    plans.label = QStringLiteral("Plans");
    plans.icon = wsGlyph::map;
    plans.entry = WorkspaceTabSpec::Entry::RealProjects;
    plans.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::map, QStringLiteral("Plans"), QStringLiteral("Plan")};
    plans.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        return new ComingTab(wsGlyph::map, QStringLiteral("Plans"),
                             QStringLiteral("The plans board is coming: this project's plans, their approval "
                                            "and their execution will be shown here."),
                             context.dark, parent);
    };
    tabs.add(std::move(plans));
}

} // namespace ks::inline plans
