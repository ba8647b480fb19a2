#pragma once

#include "models/note_record.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline api {

class BackendSession;

// The backend's notes of the user and of their projects. Loading throws, everything else is
// best effort. Note ids placed in a path are encoded as exactly one path segment.
class NoteApi {
public:
    explicit NoteApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<std::vector<NoteRecord>> getNotes(QString projectId);
    QCoro::Task<std::vector<NoteRecord>> getNotes() { return getNotes(QString()); }
    QCoro::Task<std::vector<NoteRecord>> searchNotes(QString projectId, QString query);
    QCoro::Task<std::optional<NoteRecord>> pinNote(QString content, QString mcpUrl, QString projectId);
    QCoro::Task<std::optional<NoteRecord>> pinNote(QString content) {
        return pinNote(std::move(content), QString(), QString());
    }
    QCoro::Task<std::optional<NoteRecord>> pinNote(QString content, QString mcpUrl) {
        return pinNote(std::move(content), std::move(mcpUrl), QString());
    }
    QCoro::Task<std::optional<NoteRecord>> saveNoteDirect(QString noteId, QString title,
                                                          std::vector<NoteItem> items, QStringList tags,
                                                          QString projectId);
    QCoro::Task<std::optional<NoteRecord>> saveNoteDirect(QString noteId, QString title,
                                                          std::vector<NoteItem> items, QStringList tags) {
        return saveNoteDirect(std::move(noteId), std::move(title), std::move(items), std::move(tags),
                              QString());
    }
    QCoro::Task<std::optional<NoteRecord>> updateNote(QString noteId, QString instruction, QString projectId);
    QCoro::Task<std::optional<NoteRecord>> updateNote(QString noteId, QString instruction) {
        return updateNote(std::move(noteId), std::move(instruction), QString());
    }
    // Whether the backend accepted the deletion (a 2xx reply).
    QCoro::Task<bool> deleteNote(QString noteId);

private:
    // base + "/api/v1/note" + path.
    QUrl _noteUri(const QString& path, const std::optional<QueryParams>& query) const;
    QUrl _noteUri(const QString& path = {}) const;

    BackendSession& m_session;
};

} // namespace ks::inline api
