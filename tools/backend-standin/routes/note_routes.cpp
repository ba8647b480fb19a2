// Notes of the personal and project workspaces.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// The personal workspace is the default project: its notes are those without a project.
QString scopeOf(const QString& projectId) {
    // Asking for "__default__" yields an empty string, while an id such as "abc" comes back
    // unchanged.
    return projectId == QLatin1String("__default__") ? QString() : projectId;
}

// Both sides go through scopeOf, so a note saved with "__default__" and a note with an empty
// project id land in the same scope, whichever of the two forms the request uses.
bool inScope(const Json& note, const QString& projectId) {
    return scopeOf(textOf(note, "projectId")) == scopeOf(projectId);
}

// Looks in the title, then the item values, then the tags, and stops at the first hit. Case is
// ignored. An empty text is contained in any string, so it matches every note.
bool mentions(const Json& note, const QString& text) {
    if (textOf(note, "title").contains(text, Qt::CaseInsensitive))
        return true;
    // The array default lets a note without items fall through to its tags, and entries that are
    // not objects are skipped before their value is read.
    for (const Json& item : note.value("items", Json::array()))
        if (item.is_object() && textOf(item, "value").contains(text, Qt::CaseInsensitive))
            return true;
    for (const QString& tag : textsOf(note, "tags"))
        if (tag.contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

// Takes the first line that is not blank, trimmed and cut to 60 characters: "\n  Milk\nEggs" gives
// "Milk".
QString titleFrom(const QString& content) {
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t.left(60);
    }
    // Reached when every line is blank. The POST handler refuses such content before it calls
    // this.
    return QStringLiteral("Note");
}

// The create, edit and rewrite replies wrap the note under "note", whereas the listing sends a
// bare array of notes.
Json noteReply(const Json& note) {
    Json reply = Json::object();
    reply["note"] = note;
    return reply;
}

void install(BackendStandin& s) {
    const QString notes = QStringLiteral("/api/v1/note");

    // The listing and the search share the path; a "q" asks for the search.
    s.route("GET", notes, authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                // The presence of "q" is kept apart from its text: a blank "q" still counts as a
                // search, and its empty text then matches every note in scope.
                const bool search = r.hasQuery(QStringLiteral("q"));
                const QString text = r.queryValue(QStringLiteral("q")).trimmed();
                Json list = Json::array();
                for (const Json& note : WorkspaceStore::of(s).notes)
                    if (inScope(note, projectId) && (!search || mentions(note, text)))
                        list.push_back(note);
                replyJson(out, 200, list);
            }));

    s.route("POST", notes,
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QString content = textOf(body, "content");
                // Trimming serves the check alone; the content is stored below with its whitespace
                // as sent.
                if (content.trimmed().isEmpty())
                    return replyError(out, 400, QStringLiteral("content is required"));
                auto& store = WorkspaceStore::of(s);
                const QString id = store.newId(QStringLiteral("note"));
                Json note = Json::object();
                note["noteId"] = json::toStd(id);
                note["userId"] = json::toStd(store.userId);
                note["title"] = json::toStd(titleFrom(content));
                note["filename"] = json::toStd(id + QStringLiteral(".md"));
                // The whole content becomes one item, under the "value" key that mentions()
                // searches.
                note["items"] = Json::array(
                    {Json{{"value", json::toStd(content)}, {"obscured", false}, {"copyable", true}}});
                note["tags"] = Json::array();
                note["createdAt"] = WorkspaceStore::nowMs();
                const QString projectId = textOf(body, "projectId");
                // The field is left out for an empty id, which puts the note in the personal
                // workspace. A sent "__default__" is stored as it is, and scopeOf treats it alike.
                if (!projectId.isEmpty())
                    note["projectId"] = json::toStd(projectId);
                store.notes.push_back(note);
                replyJson(out, 200, noteReply(note));
            }));

    s.route("PATCH", notes + "/{id}",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                // The edit replaces title, items and tags together, so the client has to send all
                // three; a body without items leaves the note with an empty list.
                Json* note = WorkspaceStore::of(s).findNote(p.at("id"));
                if (!note)
                    return replyError(out, 404, QStringLiteral("Note not found"));
                (*note)["title"] = json::toStd(textOf(body, "title"));
                (*note)["items"] = body.value("items", Json::array());
                (*note)["tags"] = json::stringList(textsOf(body, "tags"));
                replyJson(out, 200, noteReply(*note));
            }));

    // No model runs here: a rewrite keeps the note and adds the instruction as a new item, so
    // that a person trying the app sees the note change.
    s.route("PUT", notes + "/{id}",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                Json* note = WorkspaceStore::of(s).findNote(p.at("id"));
                if (!note)
                    return replyError(out, 404, QStringLiteral("Note not found"));
                // A blank instruction is no error: the note is returned unchanged with status 200.
                const QString instruction = textOf(body, "instruction").trimmed();
                if (!instruction.isEmpty()) {
                    // PATCH stores whatever type the body had under items, and push_back would
                    // throw on a string or an object, so anything but an array is replaced first.
                    if (!(*note)["items"].is_array())
                        (*note)["items"] = Json::array();
                    (*note)["items"].push_back(Json{{"label", "AI edit"},
                                                    {"value", json::toStd(instruction)},
                                                    {"obscured", false},
                                                    {"copyable", false}});
                }
                replyJson(out, 200, noteReply(*note));
            }));

    s.route("DELETE", notes + "/{id}", authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                const std::string id = json::toStd(p.at("id"));
                // The number of erased notes doubles as the existence check, so no separate lookup
                // is needed before the 404.
                const auto removed = std::erase_if(
                    WorkspaceStore::of(s).notes, [&](const Json& n) { return n.value("noteId", "") == id; });
                if (removed == 0)
                    return replyError(out, 404, QStringLiteral("Note not found"));
                out->respond(204);
            }));
}
} // namespace

KS_STANDIN_MODULE(notes, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
