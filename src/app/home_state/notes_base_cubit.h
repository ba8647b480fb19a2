#pragma once

#include "home_state/notes_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>

namespace ks::inline api {
class BackendSession;
class NoteApi;
} // namespace ks::inline api

namespace ks::inline home {

// The one type through which the notes board and the note editor reach notes, so that the same
// views serve the user's own notes and those of a project. Views look it up under this type.
class NotesBaseCubit : public Cubit<NotesState> {
    Q_OBJECT
public:
    // Reloads every note; waits for the first token when sign-in has not delivered one yet.
    QCoro::Task<void> loadNotes();
    // Free text the backend turns into a note. Completes with the created note, or none when
    // the backend made none (the failure is logged).
    QCoro::Task<std::optional<NoteRecord>> addNote(QString content);
    QCoro::Task<std::optional<NoteRecord>> saveNoteDirect(QString noteId, QString title,
                                                          std::vector<NoteItem> items, QStringList tags);
    // An AI rewrite by instruction; the rewritten note becomes the selected one.
    QCoro::Task<std::optional<NoteRecord>> updateNote(QString noteId, QString instruction);
    // Whether the backend deleted the note; a refused delete keeps it and says so.
    QCoro::Task<bool> deleteNote(QString noteId);
    // One after the other; stops at the first refusal, dropping only what was deleted.
    QCoro::Task<void> deleteNotes(QStringList noteIds);
    void selectNote(std::optional<NoteRecord> note);
    void selectTag(std::optional<QString> tag);

    // Empty for the user's own notes.
    virtual QString projectId() const = 0;

Q_SIGNALS:
    // A change that did not go through, in words for the user ("Note delete failed").
    void failed(const QString& message);

protected:
    explicit NotesBaseCubit(BackendSession& backend, QObject* parent = nullptr);
    // "[NotesCubit]" or "[ProjectNotesCubit]".
    virtual QString logPrefix() const = 0;

private:
    void log(const QString& operation, const QString& error) const;
    const NotesLoaded* loaded() const { return std::get_if<NotesLoaded>(&state()); }
    // Ends a busy step that rewrote one note: the board leaves its busy look and, when the
    // backend returned the note, shows the returned form wherever the note appears (and selects
    // it when `select`).
    std::optional<NoteRecord> settleRewrite(NotesLoaded next, const QString& noteId,
                                            const std::optional<NoteRecord>& returned, bool select);
    BackendSession& m_backend;
    NoteApi& m_api;
    bool m_waitingForToken = false;
};

} // namespace ks::inline home
