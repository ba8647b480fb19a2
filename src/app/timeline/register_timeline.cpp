#include "timeline/register_timeline.h"

#include "home_state/note_change_notifier.h"
#include "home_state/project_notes_cubit.h"
#include "timeline/project_notes_tab.h"
#include "timeline/timeline_tab.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline timeline {

namespace {
// The panel's key of the open project's notes holder.
const QString kNotesHolder = QStringLiteral("notes");
} // namespace

NotesBaseCubit* projectNotesOf(const ProjectWorkspacePanel& panel) {
    return panel.panelHolder<NotesBaseCubit>(kNotesHolder);
}

void registerTimeline(WorkspaceTabRegistry& tabs, NotesBoardMaker notesBoard) {
    // The open project's notes, the default project's too: the panel keeps them across the tab
    // contents, as the Notes tab and the completed board meeting read them.
    PanelHolderSpec holder;
    holder.key = kNotesHolder;
    holder.realProjectsOnly = false;
    holder.create = [](const QString& projectId, QObject* owner) -> CubitBase* {
        auto* panel = qobject_cast<ProjectWorkspacePanel*>(owner);
        if (!panel || !panel->deps().backend)
            return nullptr;
        auto* notes = new ProjectNotesCubit(projectId, *panel->deps().backend, owner);
        // A note pinned from a reply shows at once; a holder replaced meanwhile reads no more.
        QObject::connect(&NoteChangeNotifier::instance(), &Broadcast::changed, notes, [notes] {
            if (!notes->isClosed())
                notes->loadNotes();
        });
        notes->loadNotes();
        return notes;
    };
    tabs.addPanelHolder(std::move(holder));
    // The agents that work on the project write notes as they go: each reading of the project's
    // poll reads them too.
    ProjectPollSpec poll;
    poll.onTick = [](ProjectWorkspacePanel& panel) {
        if (NotesBaseCubit* notes = projectNotesOf(panel))
            notes->loadNotes();
    };
    tabs.addProjectPoll(std::move(poll));

    WorkspaceTabSpec timeline;
    timeline.id = WorkspaceTabId::timeline;
    timeline.order = timeline.id;
    timeline.label = QStringLiteral("Timeline");
    timeline.icon = wsGlyph::timeline;
    timeline.searchHits = {QStringLiteral("LOG"), QStringLiteral("DECISION")};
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
    notes.searchHits = {QStringLiteral("NOTE")};
    notes.create = [notesBoard](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        // The notes holder is the panel's: it outlives this content.
        NotesBaseCubit* holder = context.panel ? projectNotesOf(*context.panel) : nullptr;
        QWidget* board = notesBoard ? notesBoard(holder, context.addTrigger, nullptr) : nullptr;
        return new ProjectNotesTab(context.deps.projects, context.project.projectId, board,
                                   context.addTrigger, context.dark, parent);
    };
    tabs.add(std::move(notes));
}

} // namespace ks::inline timeline
