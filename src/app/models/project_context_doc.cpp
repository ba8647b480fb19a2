/*
 * Converts the project context document and its summaries to and from JSON. The document's
 * fromJson and toJson walk the same fields and delegate each list of records to the summary type's
 * own pair. Optional texts that are unset are left out on writing, while lists are written even
 * when empty. The pair is symmetric except for a log entry's time, which is read but not written.
 */
#include "models/project_context_doc.h"

namespace ks::inline models {

namespace {
// Leaves the key out when there is no value, so unset is not written as null. A set but empty text
// is still written, which keeps the two apart.
void putOpt(Json& out, const char* key, const std::optional<QString>& value) {
    if (value)
        out[key] = json::toStd(*value);
}

// Starts from an explicit array so that an empty vector is written as [] and not as null. Any
// record type with a toJson can be used.
template <typename T> Json recordArray(const std::vector<T>& records) {
    Json arr = Json::array();
    for (const T& r : records)
        arr.push_back(r.toJson());
    return arr;
}

// Takes the time as whole milliseconds since the epoch; an absent value stays unset instead of
// turning into the epoch itself.
std::optional<QDateTime> optTime(const Json& json, const char* key) {
    if (auto ms = json::optInteger(json, key))
        return json::fromEpochMs(*ms);
    return std::nullopt;
}
} // namespace

MilestoneSummary MilestoneSummary::fromJson(const Json& json) {
    // The values fill the struct by position, so their order must match the declaration in the
    // header. Swapping two of the same type, such as the two checklist counts, would compile and
    // silently mix them up.
    return {json::text(json, "milestoneId"),      json::optText(json, "title"),
            json::optText(json, "status"),        json::optText(json, "priority"),
            json::integer(json, "checklistDone"), json::integer(json, "checklistTotal")};
}

Json MilestoneSummary::toJson() const {
    Json out = Json::object();
    out["milestoneId"] = json::toStd(milestoneId);
    putOpt(out, "title", title);
    putOpt(out, "status", status);
    putOpt(out, "priority", priority);
    // Both counts are written even when they are 0, unlike the optional texts above.
    out["checklistDone"] = checklistDone;
    out["checklistTotal"] = checklistTotal;
    return out;
}

PlanSummary PlanSummary::fromJson(const Json& json) {
    // Positional as well: id, title, status, objectives.
    return {json::text(json, "planId"), json::optText(json, "title"), json::optText(json, "status"),
            json::textFormList(json, "objectives")};
}

Json PlanSummary::toJson() const {
    Json out = Json::object();
    out["planId"] = json::toStd(planId);
    putOpt(out, "title", title);
    putOpt(out, "status", status);
    out["objectives"] = json::stringList(objectives);
    return out;
}

TaskSummary TaskSummary::fromJson(const Json& json) {
    // No field is required here, so a task without an id is kept with taskId unset.
    return {json::optText(json, "taskId"), json::optText(json, "text"), json::optText(json, "priority")};
}

Json TaskSummary::toJson() const {
    // Starting from an object matters because each key below is optional: a task with nothing set
    // is written as {} and not as null.
    Json out = Json::object();
    putOpt(out, "taskId", taskId);
    putOpt(out, "text", text);
    putOpt(out, "priority", priority);
    return out;
}

DecisionSummary DecisionSummary::fromJson(const Json& json) {
    // The date is carried as text and is not parsed, so it is written back as it was read.
    return {json::optText(json, "date"), json::optText(json, "decision")};
}

Json DecisionSummary::toJson() const {
    Json out = Json::object();
    putOpt(out, "date", date);
    putOpt(out, "decision", decision);
    return out;
}

LogEntry LogEntry::fromJson(const Json& json) {
    return {json::optText(json, "logId"), json::optText(json, "content"), json::optText(json, "type"),
            optTime(json, "createdAt")};
}

// createdAt is left out, so an entry that had a time compares unequal to its own copy after
// writing and reading again.
Json LogEntry::toJson() const {
    Json out = Json::object();
    putOpt(out, "logId", logId);
    putOpt(out, "content", content);
    putOpt(out, "type", type);
    return out;
}

// Assigns by name, so the order of the lines is free. A new field needs a line here and one in
// toJson, or it is lost on the way out.
ProjectContextDoc ProjectContextDoc::fromJson(const Json& json) {
    ProjectContextDoc d;
    d.projectId = json::text(json, "projectId");
    d.name = json::optText(json, "name");
    d.status = json::optText(json, "status");
    d.description = json::optText(json, "description");
    // Goals, note titles and scope lists go through the text-form reader, the records through
    // their own fromJson.
    d.goals = json::textFormList(json, "goals");
    d.activePlans = json::recordList<PlanSummary>(json, "activePlans", &PlanSummary::fromJson);
    d.openTasks = json::recordList<TaskSummary>(json, "openTasks", &TaskSummary::fromJson);
    d.recentDecisions =
        json::recordList<DecisionSummary>(json, "recentDecisions", &DecisionSummary::fromJson);
    d.recentLogs = json::recordList<LogEntry>(json, "recentLogs", &LogEntry::fromJson);
    d.recentNoteTitles = json::textFormList(json, "recentNoteTitles");
    d.sandboxWorkspacePath = json::optText(json, "sandboxWorkspacePath");
    d.contextText = json::optText(json, "contextText");
    d.visionSummary = json::optText(json, "visionSummary");
    d.milestoneProgress = json::optText(json, "milestoneProgress");
    d.milestones = json::recordList<MilestoneSummary>(json, "milestones", &MilestoneSummary::fromJson);
    d.scopeInSummary = json::textFormList(json, "scopeInSummary");
    d.scopeOutSummary = json::textFormList(json, "scopeOutSummary");
    return d;
}

// With only a project id set, the result still holds "goals", "activePlans" and the other lists as
// [], while "name", "status" and the other optional texts are absent.
Json ProjectContextDoc::toJson() const {
    Json out = Json::object();
    out["projectId"] = json::toStd(projectId);
    putOpt(out, "name", name);
    putOpt(out, "status", status);
    putOpt(out, "description", description);
    out["goals"] = json::stringList(goals);
    out["activePlans"] = recordArray(activePlans);
    out["openTasks"] = recordArray(openTasks);
    out["recentDecisions"] = recordArray(recentDecisions);
    out["recentLogs"] = recordArray(recentLogs);
    out["recentNoteTitles"] = json::stringList(recentNoteTitles);
    putOpt(out, "sandboxWorkspacePath", sandboxWorkspacePath);
    putOpt(out, "contextText", contextText);
    putOpt(out, "visionSummary", visionSummary);
    putOpt(out, "milestoneProgress", milestoneProgress);
    out["milestones"] = recordArray(milestones);
    out["scopeInSummary"] = json::stringList(scopeInSummary);
    out["scopeOutSummary"] = json::stringList(scopeOutSummary);
    return out;
}

} // namespace ks::inline models
