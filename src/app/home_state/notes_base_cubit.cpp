/*
 * Runs the note operations as coroutines around one NotesState. Apart from loadNotes, each
 * operation needs a NotesLoaded state and otherwise returns without doing anything. A change
 * copies that state, awaits the backend and emits a result built from the copy; most changes emit
 * a busy version of it first, and the result must clear that flag again. The cubit can be
 * destroyed during an await, so a guarded pointer is checked before it is used again.
 */
#include "home_state/notes_base_cubit.h"

#include "api/backend_session.h"
#include "api/note_api.h"
#include "api/token_wait.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <QSet>

namespace ks::inline home {

NotesBaseCubit::NotesBaseCubit(BackendSession& backend, QObject* parent)
    : Cubit<NotesState>(NotesInitial{}, parent), m_backend(backend), m_api(backend.client<NoteApi>()) {}

void NotesBaseCubit::log(const QString& operation, const QString& error) const {
    DebugLog::line(logPrefix() + QLatin1Char(' ') + operation + QStringLiteral(" error: ") + error);
}

QCoro::Task<void> NotesBaseCubit::loadNotes() {
    if (isClosed())
        co_return;
    // When the load is deferred, the function leaves before emitting NotesLoading. The lambda
    // starts loadNotes from the top, so the closed check is made again at that point.
    if (deferUntilToken(
            m_backend, this, [this] { loadNotes(); }, &m_waitingForToken))
        co_return;
    QPointer<NotesBaseCubit> self(this);
    emitState(NotesLoading{});
    const QString project = projectId();
    try {
        std::vector<NoteRecord> fetched = co_await m_api.getNotes(project);
        if (!self)
            co_return;
        std::vector<NoteRecord> notes;
        notes.reserve(fetched.size());
        for (const NoteRecord& note : fetched)
            notes.push_back(note.normalize());
        // A reload starts from a fresh NotesLoaded without the earlier tag or selection, which is
        // why the filtered list is the full list.
        NotesLoaded next;
        // The copy has to come before the next line, which moves the notes away.
        next.filteredNotes = notes;
        next.notes = std::move(notes);
        self->emitState(std::move(next));
    } catch (const std::exception& e) {
        if (self)
            self->emitState(NotesError{shownErrorText(e)});
    }
}

QCoro::Task<std::optional<NoteRecord>> NotesBaseCubit::addNote(QString content) {
    const NotesLoaded* current = loaded();
    if (!current)
        co_return std::nullopt;
    QPointer<NotesBaseCubit> self(this);
    // The copy must be made before emitState, because current points into the state that the
    // emission replaces.
    NotesLoaded base = *current;
    NotesLoaded busy = base;
    busy.isProcessing = true;
    emitState(std::move(busy));
    const QString project = projectId();
    const QString noMcp;
    std::optional<NoteRecord> created;
    try {
        created = co_await m_api.pinNote(content, noMcp, project);
    } catch (const std::exception& e) {
        if (self)
            self->log(QStringLiteral("addNote"), errorText(e));
        // A thrown error and a reply without a note both end as an empty created, so a single path
        // below clears the busy flag for either.
        created.reset();
    }
    if (!self)
        co_return std::nullopt;
    NotesLoaded next = base;
    next.isProcessing = false;
    if (created) {
        const NoteRecord note = created->normalize();
        next.notes.insert(next.notes.begin(), note);
        // Filtering again keeps the two lists in step: under a selected tag the new note joins the
        // visible list only if the filter lets it through.
        next.filteredNotes = NotesLoaded::filter(next.notes, next.selectedTag);
        self->emitState(std::move(next));
        co_return note;
    }
    self->emitState(std::move(next));
    co_return std::nullopt;
}

QCoro::Task<std::optional<NoteRecord>>
NotesBaseCubit::saveNoteDirect(QString noteId, QString title, std::vector<NoteItem> items, QStringList tags) {
    const NotesLoaded* current = loaded();
    if (!current)
        co_return std::nullopt;
    QPointer<NotesBaseCubit> self(this);
    NotesLoaded base = *current;
    NotesLoaded busy = base;
    busy.isProcessing = true;
    emitState(std::move(busy));
    const QString project = projectId();
    std::optional<NoteRecord> stored;
    try {
        stored = co_await m_api.saveNoteDirect(noteId, title, std::move(items), tags, project);
    } catch (const std::exception& e) {
        if (self)
            self->log(QStringLiteral("saveNoteDirect"), errorText(e));
        stored.reset();
    }
    if (!self)
        co_return std::nullopt;
    // With false, a save does not move the selection; the selected note is refreshed only when it
    // is the one just saved.
    co_return self->settleRewrite(std::move(base), noteId, stored, false);
}

QCoro::Task<std::optional<NoteRecord>> NotesBaseCubit::updateNote(QString noteId, QString instruction) {
    const NotesLoaded* current = loaded();
    if (!current)
        co_return std::nullopt;
    QPointer<NotesBaseCubit> self(this);
    NotesLoaded base = *current;
    NotesLoaded busy = base;
    busy.isProcessing = true;
    emitState(std::move(busy));
    const QString project = projectId();
    std::optional<NoteRecord> rewritten;
    try {
        rewritten = co_await m_api.updateNote(noteId, instruction, project);
    } catch (const std::exception& e) {
        if (self)
            self->log(QStringLiteral("updateNote"), errorText(e));
        rewritten.reset();
    }
    if (!self)
        co_return std::nullopt;
    co_return self->settleRewrite(std::move(base), noteId, rewritten, true);
}

// Takes the copy made before the busy emission and always emits it with the flag cleared, so
// neither caller can stay busy after a failed call. Without a returned note, that flag is the only
// thing reset.
std::optional<NoteRecord> NotesBaseCubit::settleRewrite(NotesLoaded next, const QString& noteId,
                                                        const std::optional<NoteRecord>& returned,
                                                        bool select) {
    next.isProcessing = false;
    if (!returned) {
        emitState(std::move(next));
        return std::nullopt;
    }
    const NoteRecord note = returned->normalize();
    // The match is on the id that was asked for, and the whole record is replaced. An id that is
    // not in the list changes nothing here.
    for (NoteRecord& n : next.notes)
        if (n.noteId == noteId)
            n = note;
    // A rewrite can change the tags, so the filter runs again. The note may leave the visible list
    // this way and still be the selected one.
    next.filteredNotes = NotesLoaded::filter(next.notes, next.selectedTag);
    if (select || (next.selectedNote && next.selectedNote->noteId == noteId))
        next.selectedNote = note;
    emitState(std::move(next));
    return note;
}

// Unlike the other changes this one emits no busy state, so its early returns have no flag to
// clear.
QCoro::Task<bool> NotesBaseCubit::deleteNote(QString noteId) {
    const NotesLoaded* current = loaded();
    if (!current)
        co_return false;
    QPointer<NotesBaseCubit> self(this);
    NotesLoaded base = *current;
    bool deleted = false;
    try {
        deleted = co_await m_api.deleteNote(noteId);
    } catch (const std::exception& e) {
        if (self)
            self->log(QStringLiteral("deleteNote"), errorText(e));
        co_return false;
    }
    // The backend's answer holds even when the cubit is gone, so the caller still receives it
    // although no list is updated.
    if (!self)
        co_return deleted;
    if (!deleted) {
        // The backend kept the note: so does the board, and the user learns why it is still there.
        self->log(QStringLiteral("deleteNote"), QStringLiteral("refused for ") + noteId);
        Q_EMIT self->failed(QStringLiteral("Note delete failed"));
        co_return false;
    }
    NotesLoaded next = base;
    std::erase_if(next.notes, [&](const NoteRecord& n) { return n.noteId == noteId; });
    next.filteredNotes = NotesLoaded::filter(next.notes, next.selectedTag);
    // A deleted note must not stay selected, or the state would refer to a note missing from its
    // own list.
    if (next.selectedNote && next.selectedNote->noteId == noteId)
        next.selectedNote.reset();
    self->emitState(std::move(next));
    co_return true;
}

QCoro::Task<void> NotesBaseCubit::deleteNotes(QStringList noteIds) {
    if (noteIds.isEmpty())
        co_return;
    const NotesLoaded* current = loaded();
    if (!current)
        co_return;
    QPointer<NotesBaseCubit> self(this);
    NotesLoaded base = *current;
    NotesLoaded busy = base;
    busy.isProcessing = true;
    emitState(std::move(busy));
    QSet<QString> gone;
    bool refused = false;
    // The ids are a by-value parameter, so the loop can go on reading them after each suspension.
    for (const QString& id : noteIds) {
        bool ok = false;
        try {
            ok = co_await m_api.deleteNote(id);
        } catch (const std::exception& e) {
            if (self)
                self->log(QStringLiteral("deleteNotes"), errorText(e));
            ok = false;
        }
        if (!self)
            co_return;
        if (!ok) {
            refused = true;
            // The ids after a refusal are not tried. With five ids and the third refused, gone
            // holds two and the message reads "2 of 5 notes deleted; the rest failed".
            break;
        }
        gone.insert(id);
    }
    // Whatever the backend did delete is gone from the lists too, even when a later delete
    // failed: keeping those would show notes that no longer exist.
    NotesLoaded next = base;
    next.isProcessing = false;
    std::erase_if(next.notes, [&](const NoteRecord& n) { return gone.contains(n.noteId); });
    next.filteredNotes = NotesLoaded::filter(next.notes, next.selectedTag);
    if (next.selectedNote && gone.contains(next.selectedNote->noteId))
        next.selectedNote.reset();
    // The shortened list goes out before the failure signal, so whoever handles the message finds
    // the board no longer busy and already up to date.
    self->emitState(std::move(next));
    if (refused) {
        const QString message =
            QStringLiteral("%1 of %2 notes deleted; the rest failed").arg(gone.size()).arg(noteIds.size());
        self->log(QStringLiteral("deleteNotes"), message);
        Q_EMIT self->failed(message);
    }
}

// Passing no note clears the selection; the lists and the tag stay as they are.
void NotesBaseCubit::selectNote(std::optional<NoteRecord> note) {
    const NotesLoaded* current = loaded();
    if (!current)
        return;
    NotesLoaded next = *current;
    next.selectedNote = std::move(note);
    emitState(std::move(next));
}

void NotesBaseCubit::selectTag(std::optional<QString> tag) {
    const NotesLoaded* current = loaded();
    if (!current)
        return;
    NotesLoaded next = *current;
    // The filter needs the tag before the next line moves it away. An absent tag is passed on to
    // the filter in the same way.
    next.filteredNotes = NotesLoaded::filter(next.notes, tag);
    next.selectedTag = std::move(tag);
    emitState(std::move(next));
}

} // namespace ks::inline home

#include "moc_notes_base_cubit.cpp"
