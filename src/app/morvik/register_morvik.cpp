#include "morvik/register_morvik.h"

#include "chat_state/chat_cubit.h"
#include "morvik/morvik_panel.h"
#include "morvik_state/morvik_cubit.h"
#include "workspace/workspace_files.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QHash>
#include <memory>

namespace ks::inline morvik {

void registerMorvik(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec learning;
    learning.id = WorkspaceTabId::learning;
    learning.order = learning.id;
    learning.label = QStringLiteral("Learn");
    learning.defaultProjectLabel = QStringLiteral("Morvik");
    learning.icon = wsGlyph::school;
    // The lesson open in each project, kept with the registration: a theme switch or a visit
    // to settings makes the tab anew, and the reader comes back to the lesson, not the list.
    auto openLessons = std::make_shared<QHash<QString, MorvikTopic>>();
    learning.create = [openLessons](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        // Without the user's backend access there is nothing to learn from: an empty page.
        if (!context.deps.backend)
            return nullptr;
        auto* cubit = new MorvikCubit(*context.deps.backend, context.project.projectId);
        const LessonDeps deps{.backend = *context.deps.backend,
                              .chat = context.deps.chat,
                              .hostFolder = WorkspaceFiles::hostFolder(context.deps.projects)};
        auto* panel = new MorvikPanel(*cubit, deps, context.dark, parent);
        const QString project = context.project.projectId;
        if (const auto open = openLessons->constFind(project); open != openLessons->cend())
            panel->reopen(*open);
        panel->onOpenTopicChanged = [openLessons, project](const std::optional<MorvikTopic>& topic) {
            if (topic)
                openLessons->insert(project, *topic);
            else
                openLessons->remove(project);
        };
        // The holder goes with the tab's content, closed first so late answers find it closed.
        ownHolder(panel, cubit);
        cubit->load();
        return panel;
    };
    tabs.add(std::move(learning));
}

} // namespace ks::inline morvik
