// The workspace search over a project's own records (timeline entries, plans, tasks, decisions).

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

using namespace standinRoutes;

namespace {
using Params = BackendStandin::Params;

// Looks the store up again on each request, so records added to it after the routes are installed
// are found too.
void install(BackendStandin& s) {
    s.route("GET", QStringLiteral("/api/v1/project/{id}/search"),
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const QString projectId = p.at("id");
                const QString q = r.queryValue(QStringLiteral("q")).trimmed();
                bool limitOk = false;
                // A missing, non-numeric, zero or negative limit ends up as 20: "abc" leaves
                // limitOk false, and "-5" parses but fails the range test.
                int limit = r.queryValue(QStringLiteral("limit")).toInt(&limitOk);
                if (!limitOk || limit <= 0)
                    limit = 20;
                Json results = Json::array();
                for (const Json& record : WorkspaceStore::of(s).projectRecords) {
                    if (textOf(record, "projectId") != projectId)
                        continue;
                    // An empty query skips the text test, so it lists the project's records up to
                    // the limit. Otherwise a case-insensitive hit in either the title or the
                    // preview is enough.
                    if (!q.isEmpty() && !textOf(record, "title").contains(q, Qt::CaseInsensitive) &&
                        !textOf(record, "preview").contains(q, Qt::CaseInsensitive))
                        continue;
                    // Tested after the filters, so records of other projects and misses don't use
                    // up the limit.
                    if (int(results.size()) >= limit)
                        break;
                    results.push_back(record);
                }
                Json reply = Json::object();
                reply["query"] = json::toStd(q);
                reply["totalResults"] = results.size();
                reply["results"] = results;
                replyJson(out, 200, reply);
            }));
}
} // namespace

KS_STANDIN_MODULE(project_search, install)
