/*
 * Reads a plan from its JSON object and derives from the kept texts what the plans view needs to
 * order and group plans. Status and priority are stored as they come, so an unknown word is
 * accepted here and only sorted out by the two queries below.
 */
#include "models/project_plan.h"

#include "models/project_json.h"

namespace ks::inline models {

using namespace projectJson;

ProjectPlan ProjectPlan::fromJson(const Json& json) {
    ProjectPlan p;
    p.projectPlanId = json::text(json, "projectPlanId");
    // Nothing keeps this value, yet a number here still fails the whole plan.
    accept(json, "projectId", Kind::Text);
    accept(json, "userId", Kind::Text);
    // Passing the member itself as the fallback keeps the header's initial value the single
    // default.
    p.title = json::text(json, "title", p.title);
    p.description = json::optText(json, "description");
    p.objectives = _strList(json, "objectives");
    p.definitionOfDone = json::optText(json, "definitionOfDone");
    p.acceptanceCriteria = _strList(json, "acceptanceCriteria");
    p.dependsOn = _strList(json, "dependsOn");
    p.files = _strList(json, "files");
    p.status = json::text(json, "status", p.status);
    p.linkedTaskPlanId = json::optText(json, "linkedTaskPlanId");
    p.priority = json::optText(json, "priority");
    p.tags = _strList(json, "tags");
    p.milestoneId = json::optText(json, "milestoneId");
    accept(json, "needsDecomposition", Kind::Flag);
    accept(json, "supersedes", Kind::List);
    p.createdAt = _ts(json, "createdAt");
    p.updatedAt = _ts(json, "updatedAt");
    return p;
}

int ProjectPlan::priorityOrder() const {
    // Case is ignored, so "high" gives 0; no priority becomes an empty text and gives 3.
    const QString p = priority.value_or(QString()).toUpper();
    if (p == QLatin1String("HIGH"))
        return 0;
    if (p == QLatin1String("MEDIUM"))
        return 1;
    if (p == QLatin1String("LOW"))
        return 2;
    return 3;
}

// Unlike the priority, the status must match in exact case: "Archived" is not dead, nor is the
// default "draft".
bool ProjectPlan::isDeadState() const {
    return status == QLatin1String("superseded") || status == QLatin1String("parked") ||
           status == QLatin1String("archived") || status == QLatin1String("ceo_rejected");
}

} // namespace ks::inline models
