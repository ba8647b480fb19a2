// The backend's task plans: the latest plan of a project, a plan with its tasks, the review
// commands (approve, reject, approve all) and the plan commands (proceed, cancel).

#include "backend_standin.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"
#include "routes/task_plan_demo.h"

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

void planNotFound(HttpResponder* out) {
    replyError(out, 404, QStringLiteral("Task plan not found"));
}

// Gates approve, reject, approve-all and proceed, which answer 409 in any other status. It reads
// the status as stored and does not advance the plan, so a followed plan whose planning time has
// run out is refused until something, such as a GET, has moved it on.
bool awaitsApproval(const Json& plan) {
    return textOf(plan, "status") == QLatin1String("AWAITING_APPROVAL");
}

// The three reads call advance before they answer, so a client that polls sees a followed plan
// move on; the commands act on the state as stored.
void install(BackendStandin& s) {
    const QString T = QStringLiteral("/api/v1/task");
    // Handlers copy this lambda, which holds `s` by reference, so `s` must outlive its routes. The
    // store is looked up at each request, not kept.
    auto store = [&s]() -> ProjectStore& { return ProjectStore::of(s); };

    s.route("GET", T + "/project/{id}/latest",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // The loop has no break, so the last match wins and the order of taskPlans decides
                // which plan is the latest: with plans A and B of this project, in that order, the
                // reply is B.
                QString latest;
                for (const Json& plan : store().taskPlans)
                    if (textOf(plan, "projectId") == p.at("id"))
                        latest = textOf(plan, "taskPlanId");
                // A project without plans, or an unknown one, is no error here: it gets an empty
                // 204, where the routes that name a plan answer 404.
                if (latest.isEmpty())
                    return out->respond(204);
                taskPlanDemo::advance(store(), latest);
                replyJson(out, 200, *store().findTaskPlan(latest));
            }));
    s.route("GET", T + "/plan/{planId}",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                taskPlanDemo::advance(store(), p.at("planId"));
                if (const Json* plan = store().findTaskPlan(p.at("planId")))
                    return replyJson(out, 200, *plan);
                planNotFound(out);
            }));
    s.route("GET", T + "/plan/{planId}/tasks",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // Checked first so that an unknown plan gets 404 and not an empty list; a known
                // plan without tasks gets `[]`.
                if (!store().findTaskPlan(p.at("planId")))
                    return planNotFound(out);
                taskPlanDemo::advance(store(), p.at("planId"));
                Json list = Json::array();
                for (const Json& task : store().tasks[p.at("planId")])
                    list.push_back(task);
                replyJson(out, 200, list);
            }));

    // Review: a rejected task is superseded and keeps its approval flag; approving it again
    // brings it back.
    for (const char* verb : {"approve", "reject"}) {
        const bool approve = QLatin1String(verb) == QLatin1String("approve");
        s.route("POST", T + "/plan/{planId}/tasks/{taskId}/" + QLatin1String(verb),
                authed([store, approve](const HttpRequest&, const Params& p, HttpResponder* out) {
                    const Json* plan = store().findTaskPlan(p.at("planId"));
                    if (!plan)
                        return planNotFound(out);
                    // The order decides the answer: an unknown task is 404 even when the plan is
                    // past review.
                    Json* task = store().findTask(p.at("planId"), p.at("taskId"));
                    if (!task)
                        return replyError(out, 404, QStringLiteral("Task not found"));
                    if (!awaitsApproval(*plan))
                        return replyError(out, 409, QStringLiteral("Task plan is not awaiting approval"));
                    // A reader of the approval flag must check the status too, since true can
                    // stand beside SUPERSEDED.
                    if (approve) {
                        (*task)["approved"] = true;
                        if (textOf(*task, "status") == QLatin1String("SUPERSEDED"))
                            (*task)["status"] = "PENDING";
                    } else {
                        (*task)["status"] = "SUPERSEDED";
                    }
                    out->respond(204);
                }));
    }
    s.route("POST", T + "/plan/{planId}/approve-all",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                const Json* plan = store().findTaskPlan(p.at("planId"));
                if (!plan)
                    return planNotFound(out);
                if (!awaitsApproval(*plan))
                    return replyError(out, 409, QStringLiteral("Task plan is not awaiting approval"));
                // Rejected tasks are skipped, so this does not undo a reject: of three tasks with
                // one rejected, two get the flag.
                for (Json& task : store().tasks[p.at("planId")])
                    if (textOf(task, "status") != QLatin1String("SUPERSEDED"))
                        task["approved"] = true;
                out->respond(204);
            }));
    s.route("POST", T + "/plan/{planId}/proceed",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                Json* plan = store().findTaskPlan(p.at("planId"));
                if (!plan)
                    return planNotFound(out);
                if (!awaitsApproval(*plan))
                    return replyError(out, 409, QStringLiteral("Task plan is not awaiting approval"));
                // Without an approved task this 409 leaves the plan awaiting approval and
                // clientExecute unwritten. After a start the flag is true for the exact text
                // "true" alone; a missing parameter, "1" or "TRUE" stores false.
                if (!taskPlanDemo::startRunning(store(), p.at("planId")))
                    return replyError(out, 409,
                                      QStringLiteral("Approve at least one task before proceeding"));
                (*store().findTaskPlan(p.at("planId")))["clientExecute"] =
                    r.queryValue(QStringLiteral("clientExecute")) == QLatin1String("true");
                out->respond(204);
            }));
    s.route("POST", T + "/plan/{planId}/cancel",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                Json* plan = store().findTaskPlan(p.at("planId"));
                if (!plan)
                    return planNotFound(out);
                if (taskPlanDemo::isFinal(textOf(*plan, "status")))
                    return replyError(out, 409, QStringLiteral("Task plan has already ended"));
                (*plan)["status"] = "CANCELLED";
                (*plan)["failureReason"] = "Cancelled by the user";
                // With the plan stopped, a task left RUNNING would look as if it were still in
                // progress, so it goes back to PENDING; tasks in other states keep theirs.
                for (Json& task : store().tasks[p.at("planId")])
                    if (textOf(task, "status") == QLatin1String("RUNNING"))
                        task["status"] = "PENDING";
                // Drops the phase's start time, so no timing is left from which a later GET would
                // move the cancelled plan on.
                store().taskPlanPhaseAt.erase(p.at("planId"));
                out->respond(204);
            }));
}
} // namespace

KS_STANDIN_MODULE(task_plans, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
