#pragma once

#include <functional>

class QWidget;

namespace ks::inline home {
class NotesBaseCubit;
}
namespace ks::inline shared {
class ObservableBase;
}
namespace ks::inline workspace {
class ProjectWorkspacePanel;
class WorkspaceTabRegistry;
} // namespace ks::inline workspace

namespace ks::inline timeline {

// Makes the board of the user's own notes that the Notes tab shows first: the notes board is
// the home's, so the shell hands its maker in.
using NotesBoardMaker =
    std::function<QWidget*(NotesBaseCubit* holder, ObservableBase* addTrigger, QWidget* parent)>;

// Adds the Timeline and Notes tabs to the workspace, and the open project's notes holder,
// which the panel keeps and the project's poll reloads.
void registerTimeline(WorkspaceTabRegistry& tabs, NotesBoardMaker notesBoard);

// The panel's notes holder of the open project (none before a project was opened).
NotesBaseCubit* projectNotesOf(const ProjectWorkspacePanel& panel);

} // namespace ks::inline timeline
