// The classic autopilot's plan regeneration and the planner records of a project (vision,
// scope, tech stack, milestones, brainstorms, spine).

#include "backend_standin.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Returns void so that a handler can answer and leave in one statement, as in `return
// notFound(out)`.
void notFound(HttpResponder* out) {
    replyError(out, 404, QStringLiteral("Project not found"));
}

// Gives a reference into the store's map, so what a caller writes through it stays. `operator[]`
// creates a null entry on first use, and that null is the sign that the idle defaults still have
// to be filled in.
Json& ceoState(ProjectStore& store, const QString& projectId) {
    Json& state = store.autopilot[projectId];
    if (state.is_null())
        state = Json{{"status", "idle"},     {"iterationNumber", 0}, {"topicsCovered", Json::array()},
                     {"progressPercent", 0}, {"spineFrozen", false}, {"architectureDone", false}};
    return state;
}

void install(BackendStandin& s) {
    // The plan route lives under the plural path, the planner records under the singular one. The
    // two prefixes are not interchangeable.
    const QString PS = QStringLiteral("/api/v1/projects/{id}");
    const QString P = QStringLiteral("/api/v1/project/{id}");
    auto store = [&s]() -> ProjectStore& { return ProjectStore::of(s); };

    // The autopilots themselves run in autopilot_machine_routes.cpp.
    s.route("POST", PS + "/ceo/plans/{planId}/regenerate",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                // Points at the stored plan itself: the assignments below change it in place and
                // no write-back follows.
                Json* plan = store().findPlan(p.at("id"), p.at("planId"));
                if (!plan)
                    return replyError(out, 404, QStringLiteral("Plan not found"));
                // The note is optional, so an empty request body counts as an empty object and is
                // not given to the parser.
                const Json body = r.body.isEmpty() ? Json::object() : json::parse(r.body);
                // The rewrite: more thorough, tied to its milestone, and back for review.
                QString description = textOf(*plan, "description");
                // The blank line is needed only behind an existing text. The old description
                // stays, so each regeneration adds one more paragraph to it.
                if (!description.isEmpty())
                    description += QStringLiteral("\n\n");
                description += QStringLiteral("Rewritten to cover edge cases and testing.");
                if (body.contains("note") && body["note"].is_string())
                    description += QStringLiteral(" Requested: ") +
                                   QString::fromStdString(body["note"].get<std::string>());
                (*plan)["description"] = json::toStd(description);
                // Works on a copy that is an array in every case: a plan whose objectives are
                // missing or of another type starts from an empty list, as `push_back` needs one.
                Json objectives = plan->contains("objectives") && (*plan)["objectives"].is_array()
                                      ? (*plan)["objectives"]
                                      : Json::array();
                // Objectives grow by this entry at each call, while the acceptance criteria below
                // are replaced as a whole.
                objectives.push_back("Write tests for the failure paths");
                (*plan)["objectives"] = objectives;
                (*plan)["acceptanceCriteria"] = Json::array({"All new code paths are tested"});
                (*plan)["status"] = "ai-proposed";
                (*plan)["updatedAt"] = ProjectStore::nowMs();
                replyJson(out, 200, *plan);
            }));

    // ---- vision, scope, tech stack ---------------------------------------------------------
    // A part never written answers 404. The stack is written as a "techStack" object and
    // kept, as the backend does, as the "techStackJson" text in the order it came.
    const std::pair<const char*, std::map<QString, Json> ProjectStore::*> records[] = {
        {"tech-stack", &ProjectStore::techStacks},
        {"vision", &ProjectStore::visions},
        {"scope", &ProjectStore::scopes},
    };
    // Registers a GET and a PUT for each record kind. The handlers are the same for the three
    // kinds and differ in the store member they reach through `field`.
    for (const auto& [path, member] : records) {
        // A plain copy for the handlers to capture by value: `records` is gone once install
        // returns, and the handlers run later.
        auto field = member;
        const bool stack = QLatin1String(path) == QLatin1String("tech-stack");
        s.route("GET", P + "/" + QLatin1String(path),
                authed([store, field](const HttpRequest&, const Params& p, HttpResponder* out) {
                    // Uses `find` and not `operator[]`, so that reading a record nobody wrote does
                    // not create an empty one.
                    auto& map = store().*field;
                    auto it = map.find(p.at("id"));
                    if (!store().findProject(p.at("id")) || it == map.end())
                        return replyError(out, 404, QStringLiteral("Not found"));
                    replyJson(out, 200, it->second);
                }));
        s.route("PUT", P + "/" + QLatin1String(path),
                withBody([store, field, stack](const HttpRequest&, const Json& body, const Params& p,
                                               HttpResponder* out) {
                    // Has to come before the `operator[]` below, which would otherwise add an
                    // entry for a project that does not exist.
                    if (!store().findProject(p.at("id")))
                        return notFound(out);
                    // Null on the first write, which is why the old version and freeze time are
                    // read only from an object.
                    Json& stored = (store().*field)[p.at("id")];
                    // The first write finds no record, takes 0 and saves version 1; the next one
                    // reads 1 and saves 2.
                    const qint64 version = stored.is_object() ? stored.value("version", qint64(0)) : 0;
                    const Json frozenAt = stored.is_object() ? stored.value("frozenAt", Json()) : Json();
                    // The record is built from nothing and replaces the old one, so a PUT is no
                    // merge: a vision or scope field missing from the body is gone afterwards.
                    Json record = Json::object();
                    record["projectId"] = json::toStd(p.at("id"));
                    if (stack) {
                        // The check precedes the assignment to `stored`, so a refused body leaves
                        // an earlier stack and its version as they were.
                        const auto choices = body.find("techStack");
                        if (choices == body.end() || !choices->is_object())
                            return replyError(out, 400, QStringLiteral("techStack must be an object"));
                        // Kept as one string: an object such as {"db":"x"} comes back from GET as
                        // that text, for the reader to parse again.
                        record["techStackJson"] = choices->dump();
                        if (body.contains("summary"))
                            record["summary"] = body["summary"];
                        // The stack branch takes over just the choices and the summary from the
                        // body, so the freeze time has to be carried over from the old record by
                        // hand.
                        if (!frozenAt.is_null())
                            record["frozenAt"] = frozenAt;
                    } else {
                        for (auto it = body.begin(); it != body.end(); ++it)
                            record[it.key()] = it.value();
                    }
                    // Set after the body was copied in, so a version or update time sent by the
                    // client does not win over the counted one.
                    record["version"] = version + 1;
                    record["updatedAt"] = ProjectStore::nowMs();
                    stored = record;
                    replyJson(out, 200, record);
                }));
    }

    // ---- milestones, brainstorms, spine ----------------------------------------------------
    s.route("GET", P + "/milestones",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                Json list = Json::array();
                // A known project without milestones answers 200 with an empty array, not 404.
                for (const Json& m : store().milestones[p.at("id")])
                    list.push_back(m);
                replyJson(out, 200, list);
            }));
    s.route("POST", P + "/milestones",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                std::vector<Json>& list = store().milestones[p.at("id")];
                Json milestone = Json::object();
                milestone["milestoneId"] = json::toStd(store().newId(QStringLiteral("milestone")));
                milestone["projectId"] = json::toStd(p.at("id"));
                // Defaults come first and the body's fields are laid over them, so a client may
                // choose another status or priority.
                milestone["status"] = "pending";
                milestone["priority"] = "MEDIUM";
                for (auto it = body.begin(); it != body.end(); ++it)
                    milestone[it.key()] = it.value();
                // Keeps the list the body brought, or writes an empty one, so the field is present
                // in every milestone created here.
                milestone["checklistItems"] = milestone.value("checklistItems", Json::array());
                // The position before the append, counted from zero: the third milestone gets 2.
                // Set after the body, so a sort order sent along is overwritten.
                milestone["sortOrder"] = qint64(list.size());
                milestone["createdAt"] = ProjectStore::nowMs();
                milestone["updatedAt"] = ProjectStore::nowMs();
                list.push_back(milestone);
                replyJson(out, 200, milestone);
            }));
    s.route("PUT", P + "/milestones/{milestoneId}",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                // There is no separate project check: an unknown project has an empty list here
                // and ends in the 404 below the loop.
                for (Json& m : store().milestones[p.at("id")]) {
                    if (textOf(m, "milestoneId") != p.at("milestoneId"))
                        continue;
                    // A merge, unlike the record PUT above: fields the body leaves out keep their
                    // stored value.
                    for (auto it = body.begin(); it != body.end(); ++it)
                        m[it.key()] = it.value();
                    const qint64 now = ProjectStore::nowMs();
                    // The completion time follows the status only when the body names one:
                    // "completed" stamps it, another status sets it to null, and an edit of the
                    // title alone does not touch it.
                    if (body.contains("status"))
                        m["completedAt"] =
                            textOf(m, "status") == QLatin1String("completed") ? Json(now) : Json();
                    if (body.contains("checklistItems") && body["checklistItems"].is_array()) {
                        // The backend stamps the steps that turned done.
                        for (Json& item : m["checklistItems"]) {
                            if (!item.is_object())
                                continue;
                            const bool done = item.value("done", false);
                            // The list was just replaced by the body's, so an earlier stamp
                            // survives only if the client sent it back. A done step without a
                            // stamp gets `now`, one that brings its own keeps it, and an open step
                            // loses it.
                            if (done && !item.contains("completedAt"))
                                item["completedAt"] = now;
                            else if (!done)
                                item.erase("completedAt");
                        }
                    }
                    m["updatedAt"] = now;
                    return replyJson(out, 200, m);
                }
                replyError(out, 404, QStringLiteral("Milestone not found"));
            }));
    s.route("GET", P + "/brainstorm",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // A missing or non-numeric limit turns into 0, and 0 or less means the whole list.
                // With limit 2 and five brainstorms the first two in stored order are sent.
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
                const qint64 now = ProjectStore::nowMs();
                for (Json& m : store().milestones[p.at("id")]) {
                    // Freezing again keeps the first freeze time; only milestones added since
                    // then, or with a null stamp, get the new one.
                    if (!m.contains("frozenAt") || m["frozenAt"].is_null())
                        m["frozenAt"] = now;
                }
                // Creates the idle state first if the project has none, so a spine can be frozen
                // before an autopilot was used.
                ceoState(store(), p.at("id"))["spineFrozen"] = true;
                out->respond(204);
            }));
}
} // namespace

KS_STANDIN_MODULE(autopilot, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
