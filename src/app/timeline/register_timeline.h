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
class WorkspaceTabRegistry;
}

namespace ks::inline timeline {

// Makes the board of the user's own notes that the Notes tab shows first: the notes board is
// the home's, so the shell hands its maker in.
using NotesBoardMaker =
    std::function<QWidget*(NotesBaseCubit* holder, ObservableBase* addTrigger, QWidget* parent)>;

// Adds the Timeline and Notes tabs to the workspace.
void registerTimeline(WorkspaceTabRegistry& tabs, NotesBoardMaker notesBoard);

} // namespace ks::inline timeline
