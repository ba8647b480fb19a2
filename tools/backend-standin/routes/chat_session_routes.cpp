// Stored chat sessions: create, list, search, read messages, delete, preferred agent and
// the tool servers registered with a session.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

#include <algorithm>

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Personal chats are those without a project; a project lists only its own. The app asks for
// the personal ones under the default project's id while no real project is open.
std::vector<const StandinSession*> inScope(const WorkspaceStore& store, const QString& projectId) {
    // The empty string is the scope of personal chats. A request without a project id arrives here
    // empty as well and so lists the personal ones.
    const QString scope = projectId == QLatin1String("__default__") ? QString() : projectId;
    // Holds pointers into the store's own session list. They are good for the current request
    // only: adding or removing sessions may move the elements they point to.
    std::vector<const StandinSession*> out;
    for (const auto& s : store.sessions)
        if (s.projectId == scope)
            out.push_back(&s);
    // Newest first, by the end time or, for a session without one, by the start time. A session
    // that ended at 300 comes before one started at 200 and still open. Equal times keep the
    // store's order.
    std::stable_sort(out.begin(), out.end(), [](const StandinSession* a, const StandinSession* b) {
        return a->endMs.value_or(a->startMs) > b->endMs.value_or(b->startMs);
    });
    return out;
}

// Ignores case and looks at the title first, so the messages are read only when the title does not
// match. An empty text matches each session.
bool mentions(const StandinSession& s, const QString& text) {
    if (s.title.contains(text, Qt::CaseInsensitive))
        return true;
    for (const Json& m : s.messages)
        if (textOf(m, "content").contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

// Falls back when the parameter is missing or not a whole number. It checks no range: a size of 0
// or a negative page comes through, and the callers clamp it.
int queryInt(const HttpRequest& r, const char* key, int fallback) {
    bool ok = false;
    const int v = r.queryValue(QString::fromLatin1(key)).toInt(&ok);
    return ok ? v : fallback;
}

void install(BackendStandin& s) {
    const QString chat = QStringLiteral("/api/v1/chat");

    s.route("POST", chat + "/session/new",
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                auto& store = WorkspaceStore::of(s);
                // A reference to the stored session, so the model and provider set below are part
                // of it without another save.
                StandinSession& session = store.addSession(textOf(body, "agentName"));
                session.modelName = textOf(body, "modelName");
                session.provider = textOf(body, "provider");
                Json reply = Json::object();
                reply["sessionId"] = json::toStd(session.id);
                reply["agentName"] = json::toStd(session.agentName);
                replyJson(out, 200, reply);
            }));

    // One route for the paged listing and the search, told apart by "search".
    s.route("GET", chat + "/session", authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                auto& store = WorkspaceStore::of(s);
                const auto sessions = inScope(store, r.queryValue(QStringLiteral("projectId")));
                // At least 1, because the page count below divides by it.
                const int size = std::max(1, queryInt(r, "size", 20));
                Json content = Json::array();
                // Search hits are not paged: `page` is ignored, the reply has `content` alone, and
                // `size` caps the number of hits. The cap is tested before `mentions`, so no more
                // messages are read once the list is full.
                if (r.hasQuery(QStringLiteral("search"))) {
                    const QString text = r.queryValue(QStringLiteral("search"));
                    for (const StandinSession* session : sessions)
                        if (int(content.size()) < size && mentions(*session, text))
                            content.push_back(store.sessionJson(*session));
                    Json reply = Json::object();
                    reply["content"] = content;
                    replyJson(out, 200, reply);
                    return;
                }
                const int page = std::max(0, queryInt(r, "page", 0));
                const int total = int(sessions.size());
                // Rounds up: 45 sessions at size 20 give (45 + 19) / 20 = 3 pages. An empty list
                // still counts as one page.
                const int totalPages = std::max(1, (total + size - 1) / size);
                // Page 2 of those 45 sessions runs from 40 to 44. A page behind the end starts
                // above `total`, so the loop does not run and the content stays empty.
                for (int i = page * size; i < std::min(total, (page + 1) * size); ++i)
                    content.push_back(store.sessionJson(*sessions[size_t(i)]));
                Json reply = Json::object();
                reply["content"] = content;
                reply["number"] = page;
                reply["size"] = size;
                reply["totalElements"] = total;
                reply["totalPages"] = totalPages;
                // Pages count from 0, hence the + 1: page 2 of 3 is the last one, and so is page 0
                // of an empty list.
                reply["last"] = page + 1 >= totalPages;
                replyJson(out, 200, reply);
            }));

    s.route("GET", chat + "/session/{id}/messages",
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                StandinSession* session = WorkspaceStore::of(s).findSession(p.at("id"));
                if (!session)
                    return replyError(out, 404, QStringLiteral("Session not found"));
                // Paged like the session list but with 100 as the default size. Messages keep
                // their stored order, so page 0 holds the earliest ones.
                const int size = std::max(1, queryInt(r, "size", 100));
                const int page = std::max(0, queryInt(r, "page", 0));
                const int total = int(session->messages.size());
                Json content = Json::array();
                for (int i = page * size; i < std::min(total, (page + 1) * size); ++i)
                    content.push_back(session->messages[size_t(i)]);
                Json reply = Json::object();
                reply["content"] = content;
                reply["number"] = page;
                reply["totalPages"] = std::max(1, (total + size - 1) / size);
                // With 250 messages at size 100, page 1 reaches 200 and is not the last, page 2
                // reaches 300 and is. An empty session gives 0 >= 0 on page 0, so a client stops
                // there too.
                reply["last"] = (page + 1) * size >= total;
                replyJson(out, 200, reply);
            }));

    s.route("DELETE", chat + "/session/{id}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                auto& sessions = WorkspaceStore::of(s).sessions;
                // The number of erased sessions tells a hit from an unknown id, so no lookup is
                // needed beforehand.
                const auto removed =
                    std::erase_if(sessions, [&](const StandinSession& x) { return x.id == p.at("id"); });
                if (removed == 0)
                    return replyError(out, 404, QStringLiteral("Session not found"));
                out->respond(204);
            }));

    s.route("DELETE", chat + "/sessions",
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QStringList ids = textsOf(body, "sessionIds");
                // Unlike the single delete, ids that match no session are passed over and the
                // answer is 204 either way.
                std::erase_if(WorkspaceStore::of(s).sessions,
                              [&](const StandinSession& x) { return ids.contains(x.id); });
                out->respond(204);
            }));

    s.route("POST", chat + "/session/{id}/preferred-agent",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                StandinSession* session = WorkspaceStore::of(s).findSession(p.at("id"));
                if (!session)
                    return replyError(out, 404, QStringLiteral("Session not found"));
                // Stored with the session and read back from it for the reply, so the client sees
                // what was kept.
                session->preferredAgent = textOf(body, "agentName");
                Json reply = Json::object();
                reply["sessionId"] = json::toStd(session->id);
                reply["agentName"] = json::toStd(session->preferredAgent);
                replyJson(out, 200, reply);
            }));

    s.route("POST", chat + "/session/{id}/tools/mcp",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                StandinSession* session = WorkspaceStore::of(s).findSession(p.at("id"));
                if (!session)
                    return replyError(out, 404, QStringLiteral("Session not found"));
                // Checked before the session is changed: a refused body leaves the servers
                // registered earlier in place.
                auto servers = body.find("mcpServers");
                if (servers == body.end() || !servers->is_array())
                    return replyError(out, 400, QStringLiteral("mcpServers must be a list"));
                // Replaces the former list, it does not add to it. The entries are kept as sent,
                // including those judged low in confidence below.
                session->mcpServers = *servers;
                const QString baseAgent = textOf(body, "baseAgentName");
                Json decisions = Json::array();
                int index = 0;
                // Builds one decision per entry from the fields of the request alone; no server is
                // contacted.
                for (const Json& server : *servers) {
                    // Counts named and unnamed entries alike, from 1, so a made-up name shows the
                    // place in the list: an unnamed entry behind a named one becomes "server-2".
                    ++index;
                    Json d = Json::object();
                    // An entry that is not an object is still answered: it gets a made-up name, no
                    // tools and low confidence.
                    const QString name = server.is_object() ? textOf(server, "name") : QString();
                    d["serverName"] =
                        json::toStd(name.isEmpty() ? QStringLiteral("server-%1").arg(index) : name);
                    // The tools the client listed itself are returned as the discovered ones.
                    d["discoveredTools"] =
                        server.is_object() ? json::stringList(textsOf(server, "tools")) : Json::array();
                    d["targetAgents"] = json::stringList({baseAgent});
                    // Means no more than that the entry is an object with a non-empty "url".
                    const bool reachable = server.is_object() && !textOf(server, "url").isEmpty();
                    d["confidence"] = reachable ? "high" : "low";
                    if (!reachable)
                        d["lowConfidenceReason"] = "The server has no address";
                    decisions.push_back(d);
                }
                Json reply = Json::object();
                reply["status"] = "ok";
                reply["sessionId"] = json::toStd(session->id);
                reply["servers"] = decisions;
                reply["availableSpecialists"] = Json::array();
                replyJson(out, 200, reply);
            }));

    s.route("DELETE", chat + "/session/{id}/tools/mcp",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                StandinSession* session = WorkspaceStore::of(s).findSession(p.at("id"));
                if (!session)
                    return replyError(out, 404, QStringLiteral("Session not found"));
                // Empties the list and keeps the session. Without registered servers the answer is
                // the same, so the call can be repeated.
                session->mcpServers = Json::array();
                Json reply = Json::object();
                reply["status"] = "ok";
                reply["sessionId"] = json::toStd(session->id);
                replyJson(out, 200, reply);
            }));
}
} // namespace

KS_STANDIN_MODULE(chat_sessions, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
