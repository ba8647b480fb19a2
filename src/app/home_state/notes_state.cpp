/*
 * Derives the sorted tag list and the tag-filtered notes from lists of notes, working on copies so
 * that the source notes stay as they are.
 */
#include "home_state/notes_state.h"

#include <algorithm>

namespace ks::inline home {

QStringList NotesLoaded::allTags() const {
    QStringList tags;
    for (const NoteRecord& note : notes)
        tags << note.tags;
    // Notes that share a tag collect it repeatedly: tags {b} and {a, b} give b, a, b here, shrink
    // to b, a and leave sorted as a, b.
    tags.removeDuplicates();
    // Plain code-unit order: "Zeta" sorts before "alpha".
    std::sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return tags;
}

std::vector<NoteRecord> NotesLoaded::filter(const std::vector<NoteRecord>& notes,
                                            const std::optional<QString>& tag) {
    if (!tag)
        return notes;
    std::vector<NoteRecord> out;
    for (const NoteRecord& note : notes)
        if (note.tags.contains(*tag, Qt::CaseSensitive))
            out.push_back(note);
    return out;
}

} // namespace ks::inline home
