/*
 * Sends the requests for notes below /api/v1/note and turns the replies into NoteRecord values. A
 * call gathers its parameters into a query or a JSON body, then hands a coroutine lambda to
 * throwing or bestEffort, which set the failure policy; the lambda sends through the shared
 * session and judges the status. Loading reports a bad status through fail, while the other calls
 * fall back to an empty list, nullopt or false. Pinning, saving and updating read the note back
 * from the reply, so the caller gets the backend's version.
 */
#include "api/note_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"

namespace ks::inline api {

using namespace ApiCall;

namespace {

// The reply's "note", when there is one.
std::optional<NoteRecord> noteOf(const HttpReply& reply) {
    if (auto note = json::optObject(json::parseObject(reply.body), "note"))
        return NoteRecord::fromJson(*note);
    return std::nullopt;
}
} // namespace

// The path is appended as it stands: it must be empty or bring its own leading slash, and ids in
// it must already be encoded.
QUrl NoteApi::_noteUri(const QString& path, const std::optional<QueryParams>& query) const {
    return m_session.uri(QStringLiteral("/api/v1/note") + path, query);
}

QUrl NoteApi::_noteUri(const QString& path) const {
    return _noteUri(path, std::nullopt);
}

// Not a coroutine itself: it returns the task at once and its parameters end with it. The lambda
// therefore copies projectId, as a reference would dangle once the request suspends. The captured
// this is a bare pointer, so the NoteApi and its session must outlive the task.
QCoro::Task<std::vector<NoteRecord>> NoteApi::getNotes(QString projectId) {
    return throwing<std::vector<NoteRecord>>([this, projectId]() -> QCoro::Task<std::vector<NoteRecord>> {
        const HttpReply reply = co_await m_session.sendJson("GET", _noteUri({}, projectQuery(projectId)));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to load notes (HTTP %1)").arg(reply.status), reply);
        co_return listOf<NoteRecord>(reply, &NoteRecord::fromJson);
    });
}

QCoro::Task<std::vector<NoteRecord>> NoteApi::searchNotes(QString projectId, QString query) {
    return bestEffort<std::vector<NoteRecord>>(
        kApi + QStringLiteral(" searchNotes"), {},
        [this, projectId, query]() -> QCoro::Task<std::vector<NoteRecord>> {
            const QueryParams params{{QStringLiteral("q"), query}, {QStringLiteral("projectId"), projectId}};
            const HttpReply reply = co_await m_session.sendJson("GET", _noteUri({}, params));
            // A rejected search looks to the caller just like one without hits.
            if (reply.status != 200)
                co_return std::vector<NoteRecord>{};
            co_return listOf<NoteRecord>(reply, &NoteRecord::fromJson);
        });
}

QCoro::Task<std::optional<NoteRecord>> NoteApi::pinNote(QString content, QString mcpUrl, QString projectId) {
    Json body = Json::object();
    putText(body, "content", content);
    // Empty values leave their key out, so pinNote(content) alone sends a body with just
    // "content".
    putTextIfSet(body, "mcpUrl", mcpUrl);
    putTextIfSet(body, "projectId", projectId);
    return bestEffort<std::optional<NoteRecord>>(
        kApi + QStringLiteral(" pinNote"), std::nullopt,
        [this, body]() -> QCoro::Task<std::optional<NoteRecord>> {
            const HttpReply reply = co_await m_session.sendJson("POST", _noteUri(), body);
            DebugLog::line(kApi + QStringLiteral(" pinNote → ") + status(reply));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return noteOf(reply);
        });
}

QCoro::Task<std::optional<NoteRecord>> NoteApi::saveNoteDirect(QString noteId, QString title,
                                                               std::vector<NoteItem> items, QStringList tags,
                                                               QString projectId) {
    Json body = Json::object();
    putText(body, "title", title);
    Json itemList = Json::array();
    for (const NoteItem& item : items)
        itemList.push_back(item.toJson());
    // Sent even when there are no items, as an empty array: the body states the whole list, not a
    // change to it.
    body["items"] = std::move(itemList);
    body["tags"] = json::stringList(tags);
    putTextIfSet(body, "projectId", projectId);
    return bestEffort<std::optional<NoteRecord>>(
        kApi + QStringLiteral(" saveNoteDirect"), std::nullopt,
        [this, noteId, body]() -> QCoro::Task<std::optional<NoteRecord>> {
            const HttpReply reply = co_await m_session.sendJson("PATCH", _noteUri(segment(noteId)), body);
            DebugLog::line(kApi + QStringLiteral(" saveNoteDirect(%1) → %2").arg(noteId, status(reply)));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return noteOf(reply);
        });
}

// Shares its path with saveNoteDirect and differs by verb: PUT carries an instruction, PATCH the
// finished title, items and tags. The resulting content is known only from the returned note.
QCoro::Task<std::optional<NoteRecord>> NoteApi::updateNote(QString noteId, QString instruction,
                                                           QString projectId) {
    Json body = Json::object();
    putText(body, "instruction", instruction);
    putTextIfSet(body, "projectId", projectId);
    return bestEffort<std::optional<NoteRecord>>(
        kApi + QStringLiteral(" updateNote"), std::nullopt,
        [this, noteId, body]() -> QCoro::Task<std::optional<NoteRecord>> {
            const HttpReply reply = co_await m_session.sendJson("PUT", _noteUri(segment(noteId)), body);
            DebugLog::line(kApi + QStringLiteral(" updateNote(%1) → %2").arg(noteId, status(reply)));
            if (reply.status != 200)
                co_return std::nullopt;
            co_return noteOf(reply);
        });
}

QCoro::Task<bool> NoteApi::deleteNote(QString noteId) {
    // The caller learns whether the note is gone, so a failed deletion is not shown as done.
    return bestEffort<bool>(
        kApi + QStringLiteral(" deleteNote"), false, [this, noteId]() -> QCoro::Task<bool> {
            const HttpReply reply = co_await m_session.sendJson("DELETE", _noteUri(segment(noteId)));
            DebugLog::line(kApi + QStringLiteral(" deleteNote(%1) → %2").arg(noteId, status(reply)));
            // Accepts the whole 2xx range, unlike the exact 200 of the other calls, since a
            // deletion may answer 204 without a body. A 404 gives false.
            co_return reply.status >= 200 && reply.status < 300;
        });
}

} // namespace ks::inline api
