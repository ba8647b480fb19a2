/*
 * Builds a project with its tasks, decisions and repositories from the backend's JSON, and writes
 * tasks and repositories back. Project::fromJson drives the nested readers for its lists. Fields
 * the client does not keep still go through accept, which reads them by kind and drops the result.
 */
#include "models/project.h"

#include "models/project_json.h"

namespace ks::inline models {

using namespace projectJson;

namespace {
// "isDefault" decides whenever it holds a value; only without it is "default" consulted.
bool defaultFlag(const Json& json) {
    // A stored false also decides: {"isDefault": false, "default": true} gives false. Testing the
    // flag's value instead of its presence would let "default" override it.
    if (auto flag = json::optBool(json, "isDefault"))
        return *flag;
    return json::boolean(json, "default");
}
} // namespace

ProjectTask ProjectTask::fromJson(const Json& json) {
    ProjectTask t;
    t.id = json::text(json, "id");
    t.text = json::text(json, "text");
    // Passing the member itself as the fallback keeps the default in one place, the header: a task
    // without "priority" stays "MEDIUM". Project does the same for name and status.
    t.priority = json::text(json, "priority", t.priority);
    return t;
}

Json ProjectTask::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["text"] = json::toStd(text);
    out["priority"] = json::toStd(priority);
    return out;
}

ProjectDecision ProjectDecision::fromJson(const Json& json) {
    // Filled by position, so the order must follow the members: date first, then decision. Both
    // are strings, and a swap would still compile.
    return {json::text(json, "date"), json::text(json, "decision")};
}

CodeRepo CodeRepo::fromJson(const Json& json) {
    CodeRepo r;
    r.repoId = json::text(json, "repoId");
    r.name = json::text(json, "name");
    r.displayName = json::optText(json, "displayName");
    r.description = json::optText(json, "description");
    // An absent tech stack becomes an empty object, which toJson then leaves out again.
    r.techStack = objectOr(json, "techStack");
    r.isDefault = defaultFlag(json);
    r.sandboxPath = json::optText(json, "sandboxPath");
    accept(json, "createdAt", Kind::Time);
    return r;
}

// Name and "isDefault" are written in all cases; the other keys appear only when they hold
// something. An empty repoId is left out rather than sent as empty text. The flag goes out as
// "isDefault" even if it was read from "default".
Json CodeRepo::toJson() const {
    Json out = Json::object();
    if (!repoId.isEmpty())
        out["repoId"] = json::toStd(repoId);
    out["name"] = json::toStd(name);
    if (displayName)
        out["displayName"] = json::toStd(*displayName);
    if (description)
        out["description"] = json::toStd(*description);
    if (!techStack.empty())
        out["techStack"] = techStack;
    out["isDefault"] = isDefault;
    if (sandboxPath)
        out["sandboxPath"] = json::toStd(*sandboxPath);
    return out;
}

Project Project::fromJson(const Json& json) {
    Project p;
    p.projectId = json::text(json, "projectId");
    p.userId = json::text(json, "userId");
    p.name = json::text(json, "name", p.name);
    p.description = json::optText(json, "description");
    // Checked by kind but not stored, like the other accept calls below; Project has no member for
    // them.
    accept(json, "techStack", Kind::Object);
    p.goals = _strList(json, "goals");
    accept(json, "conventions", Kind::List);
    p.status = json::text(json, "status", p.status);
    accept(json, "linkedSessionIds", Kind::List);
    accept(json, "artifactIds", Kind::List);
    p.openTasks = _list<ProjectTask>(json, "openTasks", &ProjectTask::fromJson);
    p.keyDecisions = _list<ProjectDecision>(json, "keyDecisions", &ProjectDecision::fromJson);
    accept(json, "projectState", Kind::Object);
    p.isDefault = defaultFlag(json);
    accept(json, "tags", Kind::List);
    p.codeRepos = _list<CodeRepo>(json, "codeRepos", &CodeRepo::fromJson);
    p.sandboxWorkspacePath = json::optText(json, "sandboxWorkspacePath");
    p.hostProjectPath = json::optText(json, "hostProjectPath");
    // Unlike a progress log, a project without a readable time gets no substitute: the member
    // stays unset.
    p.createdAt = _ts(json, "createdAt");
    p.updatedAt = _ts(json, "updatedAt");
    return p;
}

} // namespace ks::inline models
