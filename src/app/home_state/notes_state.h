#pragma once

#include "models/note_record.h"

#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace ks::inline home {

struct NotesInitial {};
struct NotesLoading {};
struct NotesError {
    QString message;
};
// Lists are replaced whole on every change, never edited in place: a copy of the state is
// cheap to take and safe to hand to a view.
struct NotesLoaded {
    std::vector<NoteRecord> notes;
    std::vector<NoteRecord> filteredNotes;
    std::optional<QString> selectedTag;
    std::optional<NoteRecord> selectedNote;
    bool isProcessing = false;

    // Every distinct tag of all notes (filtered out or not), in character-code order.
    QStringList allTags() const;
    // The notes carrying `tag` exactly (same case), in order; all of them for no tag.
    static std::vector<NoteRecord> filter(const std::vector<NoteRecord>& notes,
                                          const std::optional<QString>& tag);
};

using NotesState = std::variant<NotesInitial, NotesLoading, NotesLoaded, NotesError>;

} // namespace ks::inline home
