/*
 * Builds task plans, their requirements, tasks and planned changes from JSON. Each fromJson starts
 * with a default-constructed record and fills it key by key, handing a field's own initial value
 * to the reader as fallback where it has one. Calls to accept name a key and its expected kind,
 * and nothing from them is stored in the record. The two predicates at the end of their types work
 * only on fields that are already filled.
 */
#include "models/task_plan.h"

#include "models/project_json.h"

namespace ks::inline models {

using namespace projectJson;

Requirement Requirement::fromJson(const Json& json) {
    Requirement r;
    r.id = json::text(json, "id");
    r.text = json::text(json, "text");
    // The fallback is the member's initial value, so the default is written only in the struct.
    // Lowering comes last: "Bug" is stored as "bug".
    r.type = json::text(json, "type", r.type).toLower();
    return r;
}

TaskChange TaskChange::fromJson(const Json& json) {
    TaskChange c;
    c.file = json::optText(json, "file");
    c.symbol = json::optText(json, "symbol");
    c.kind = json::text(json, "kind", c.kind).toLower();
    c.intent = json::optText(json, "intent");
    c.why = json::optText(json, "why");
    c.beforeSlice = json::optText(json, "beforeSlice");
    // Three states are kept: true, false and none. hasUnresolvedChange depends on none staying
    // distinct from false.
    c.resolved = json::optBool(json, "resolved");
    c.resolveNote = json::optText(json, "resolveNote");
    return c;
}

Task Task::fromJson(const Json& json) {
    Task t;
    t.taskId = json::text(json, "taskId");
    accept(json, "taskPlanId", Kind::Text);
    t.title = json::text(json, "title");
    t.description = json::optText(json, "description");
    t.priority = json::text(json, "priority", t.priority);
    t.status = json::text(json, "status", t.status);
    t.tools = _strList(json, "tools");
    accept(json, "dependsOn", Kind::List);
    accept(json, "parentTaskId", Kind::Text);
    t.result = json::optText(json, "result");
    t.failureReason = json::optText(json, "failureReason");
    accept(json, "createdAt", Kind::Time);
    accept(json, "updatedAt", Kind::Time);
    t.approved = json::boolean(json, "approved");
    accept(json, "stage", Kind::Text);
    accept(json, "targetFiles", Kind::List);
    accept(json, "acceptanceCriteria", Kind::List);
    accept(json, "testOrBuildCommand", Kind::Text);
    accept(json, "changeIntent", Kind::Text);
    t.requirementIds = _strList(json, "requirementIds");
    t.changes = _list<TaskChange>(json, "changes", &TaskChange::fromJson);
    t.specMarkdown = json::optText(json, "specMarkdown");
    return t;
}

// Comparing the optional with false matches only a value that is present and false. Changes
// holding none and true give false, one more holding false gives true, and an empty list gives
// false. Writing !c.resolved instead would test for a missing value.
bool Task::hasUnresolvedChange() const {
    for (const TaskChange& c : changes)
        if (c.resolved == false)
            return true;
    return false;
}

TaskPlan TaskPlan::fromJson(const Json& json) {
    TaskPlan p;
    p.taskPlanId = json::text(json, "taskPlanId");
    accept(json, "projectPlanId", Kind::Text);
    accept(json, "projectId", Kind::Text);
    accept(json, "sessionId", Kind::Text);
    p.request = json::optText(json, "request");
    p.status = json::text(json, "status", p.status);
    accept(json, "depth", Kind::WholeNumber);
    p.failureReason = json::optText(json, "failureReason");
    accept(json, "createdAt", Kind::Time);
    accept(json, "updatedAt", Kind::Time);
    p.requirements = _list<Requirement>(json, "requirements", &Requirement::fromJson);
    p.planWarnings = _strList(json, "planWarnings");
    return p;
}

bool TaskPlan::isFinal() const {
    // The match is case-sensitive and fromJson keeps the status as received, so only these
    // upper-case spellings count. Both spellings of the cancelled state are listed.
    static const QStringList kFinal = {QStringLiteral("DONE"),      QStringLiteral("FAILED"),
                                       QStringLiteral("CANCELLED"), QStringLiteral("CANCELED"),
                                       QStringLiteral("ABORTED"),   QStringLiteral("EXPIRED")};
    return kFinal.contains(status);
}

} // namespace ks::inline models
