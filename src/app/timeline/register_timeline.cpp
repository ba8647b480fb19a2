#include "timeline/register_timeline.h"

#include "timeline/project_notes_tab.h"
#include "timeline/timeline_tab.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline timeline {

void registerTimeline(WorkspaceTabRegistry& tabs, NotesBoardMaker notesBoard) {
    WorkspaceTabSpec timeline;
    timeline.id = WorkspaceTabId::timeline;
    timeline.order = timeline.id;
    timeline.label = QStringLiteral("Timeline");
    timeline.icon = wsGlyph::timeline;
    timeline.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        return new TimelineTab(context.deps.projects, context.project, context.dark, parent);
    };
    tabs.add(std::move(timeline));

    WorkspaceTabSpec notes;
    notes.id = WorkspaceTabId::notes;
    notes.order = notes.id;
    notes.label = QStringLiteral("Notes");
    notes.icon = wsGlyph::stickyNote;
    notes.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::pushPin, QStringLiteral("Notes"), QStringLiteral("Note")};
    notes.create = [notesBoard](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        // The notes holder is the panel's: it outlives this content.
        NotesBaseCubit* holder =
            context.panel ? context.panel->notesHolderFor(context.project.projectId) : nullptr;
        QWidget* board = notesBoard ? notesBoard(holder, context.addTrigger, nullptr) : nullptr;
        return new ProjectNotesTab(context.deps.projects, context.project.projectId, board, context.dark,
                                   parent);
    };
    tabs.add(std::move(notes));
}

} // namespace ks::inline timeline
