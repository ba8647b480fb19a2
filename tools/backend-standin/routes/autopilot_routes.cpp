// The backend's autopilots (classic and second generation), the planner records of a
// project (vision, scope, tech stack, milestones, brainstorms, spine).

#include "backend_standin.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"

namespace ks::inline standin {

using namespace standinRoutes;

namespace {
using Params = BackendStandin::Params;

void notFound(HttpResponder* out) {
    replyError(out, 404, QStringLiteral("Project not found"));
}

Json& ceoState(ProjectStore& store, const QString& projectId) {
    Json& state = store.autopilot[projectId];
    if (state.is_null())
        state = Json{{"status", "idle"},     {"iterationNumber", 0}, {"topicsCovered", Json::array()},
                     {"progressPercent", 0}, {"spineFrozen", false}, {"architectureDone", false}};
    return state;
}

Json& v2State(ProjectStore& store, const QString& projectId) {
    Json& state = store.autopilotV2[projectId];
    if (state.is_null())
        state = Json{{"status", "idle"}, {"phase", "none"}, {"verifications", Json::object()}};
    return state;
}

// What a classic autopilot command does to the state, and the timeline entry it leaves.
struct CeoCommand {
    const char* path;
    const char* status;
    const char* logType;
};

void install(BackendStandin& s) {
    const QString PS = QStringLiteral("/api/v1/projects/{id}");
    const QString P = QStringLiteral("/api/v1/project/{id}");
    auto store = [&s]() -> ProjectStore& { return ProjectStore::of(s); };

    // ---- classic autopilot ---------------------------------------------------------------
    s.route("GET", PS + "/ceo/status",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                replyJson(out, 200, ceoState(store(), p.at("id")));
            }));

    static const CeoCommand commands[] = {
        {"start", "running", "AUTOPILOT_STARTED"},     {"retry", "running", "AUTOPILOT_STARTED"},
        {"approve", "running", "CEO_APPROVED"},        {"reject", "running", "CEO_REJECTED"},
        {"setup-env/approve", "running", "MICRO_LOG"}, {"architecture/approve", "running", "DECISION_MADE"},
    };
    for (const CeoCommand& command : commands) {
        const CeoCommand c = command;
        s.route("POST", PS + "/ceo/" + QLatin1String(c.path),
                authed([store, c](const HttpRequest& r, const Params& p, HttpResponder* out) {
                    if (!store().findProject(p.at("id")))
                        return notFound(out);
                    Json& state = ceoState(store(), p.at("id"));
                    const QString path = QLatin1String(c.path);
                    if (path == QLatin1String("start") || path == QLatin1String("retry") ||
                        path == QLatin1String("approve"))
                        state["iterationNumber"] = state.value("iterationNumber", 0) + 1;
                    if (path == QLatin1String("reject")) {
                        const Json body = r.body.isEmpty() ? Json::object() : json::parse(r.body);
                        state["lastRejectionNotes"] = body.value("notes", "");
                    }
                    if (path == QLatin1String("architecture/approve"))
                        state["architectureDone"] = true;
                    if (path == QLatin1String("setup-env/approve")) {
                        state.erase("blockKind");
                        state.erase("pendingEnvSetup");
                    }
                    state["status"] = c.status;
                    store().addLog(p.at("id"), QLatin1String(c.logType), QStringLiteral("autopilot ") + path);
                    replyJson(out, 200, Json{{"status", "ok"}, {"state", state}});
                }));
    }

    s.route("POST", PS + "/ceo/plans/{planId}/regenerate",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                Json* plan = store().findPlan(p.at("id"), p.at("planId"));
                if (!plan)
                    return replyError(out, 404, QStringLiteral("Plan not found"));
                const Json body = r.body.isEmpty() ? Json::object() : json::parse(r.body);
                if (body.contains("note"))
                    (*plan)["description"] = body["note"];
                (*plan)["status"] = "draft";
                (*plan)["updatedAt"] = ProjectStore::nowMs();
                replyJson(out, 200, *plan);
            }));

    // ---- second-generation autopilot -------------------------------------------------------
    s.route("GET", PS + "/autopilot/v2/status",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                replyJson(out, 200, v2State(store(), p.at("id")));
            }));

    s.route("POST", PS + "/autopilot/v2/{action}",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                if (r.header("X-Client-Platform").isEmpty())
                    return replyError(out, 400, QStringLiteral("X-Client-Platform is required"));
                Json& state = v2State(store(), p.at("id"));
                const QString action = p.at("action");
                if (action.startsWith(QLatin1String("verify-"))) {
                    state["verifications"][json::toStd(action.mid(7))] = "passed";
                    return replyJson(out, 200, Json{{"status", "ok"}, {"kind", json::toStd(action.mid(7))}});
                }
                static const std::map<QString, const char*> next = {{"start", "running"},
                                                                    {"restart", "running"},
                                                                    {"pause", "paused"},
                                                                    {"resume", "running"},
                                                                    {"stop", "stopped"}};
                auto it = next.find(action);
                if (it == next.end())
                    return replyError(out, 400, QStringLiteral("Unknown action ") + action);
                state["status"] = it->second;
                replyJson(out, 200, state);
            }));

    // ---- vision, scope, tech stack ---------------------------------------------------------
    const std::pair<const char*, std::map<QString, Json> ProjectStore::*> records[] = {
        {"tech-stack", &ProjectStore::techStacks},
        {"vision", &ProjectStore::visions},
        {"scope", &ProjectStore::scopes},
    };
    for (const auto& [path, member] : records) {
        auto field = member;
        s.route("GET", P + "/" + QLatin1String(path),
                authed([store, field](const HttpRequest&, const Params& p, HttpResponder* out) {
                    auto& map = store().*field;
                    auto it = map.find(p.at("id"));
                    if (!store().findProject(p.at("id")) || it == map.end())
                        return replyError(out, 404, QStringLiteral("Not found"));
                    replyJson(out, 200, it->second);
                }));
        s.route("PUT", P + "/" + QLatin1String(path),
                withBody([store, field](const HttpRequest&, const Json& body, const Params& p,
                                        HttpResponder* out) {
                    if (!store().findProject(p.at("id")))
                        return notFound(out);
                    (store().*field)[p.at("id")] = body;
                    replyJson(out, 200, body);
                }));
    }

    // ---- milestones, brainstorms, spine ----------------------------------------------------
    s.route("GET", P + "/milestones",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                Json list = Json::array();
                for (const Json& m : store().milestones[p.at("id")])
                    list.push_back(m);
                replyJson(out, 200, list);
            }));
    s.route("POST", P + "/milestones",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                Json milestone = body;
                milestone["milestoneId"] = json::toStd(store().newId(QStringLiteral("milestone")));
                store().milestones[p.at("id")].push_back(milestone);
                replyJson(out, 200, milestone);
            }));
    s.route("PUT", P + "/milestones/{milestoneId}",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                for (Json& m : store().milestones[p.at("id")]) {
                    if (textOf(m, "milestoneId") != p.at("milestoneId"))
                        continue;
                    for (auto it = body.begin(); it != body.end(); ++it)
                        m[it.key()] = it.value();
                    return replyJson(out, 200, m);
                }
                replyError(out, 404, QStringLiteral("Milestone not found"));
            }));
    s.route("GET", P + "/brainstorm",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const int limit = r.queryValue(QStringLiteral("limit")).toInt();
                Json list = Json::array();
                for (const Json& b : store().brainstorms[p.at("id")]) {
                    if (limit > 0 && int(list.size()) >= limit)
                        break;
                    list.push_back(b);
                }
                replyJson(out, 200, list);
            }));
    s.route("POST", P + "/spine/freeze",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                ceoState(store(), p.at("id"))["spineFrozen"] = true;
                out->respond(204);
            }));
}
} // namespace

KS_STANDIN_MODULE(autopilot, install)

} // namespace ks::inline standin
