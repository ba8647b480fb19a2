#include "morvik/register_morvik.h"

#include "workspace/coming_tab.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline morvik {

void registerMorvik(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec learning;
    learning.id = WorkspaceTabId::learning;
    learning.order = learning.id;
    learning.label = QStringLiteral("Learn");
    learning.defaultProjectLabel = QStringLiteral("Morvik");
    learning.icon = wsGlyph::school;
    learning.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        return new ComingTab(wsGlyph::school, QStringLiteral("Morvik"),
                             QStringLiteral("The learning agent is coming: courses and illustrated lessons "
                                            "planned around this project."),
                             context.dark, parent);
    };
    tabs.add(std::move(learning));
}

} // namespace ks::inline morvik
