/*
 * Builds and looks up the JSON records of projects, plans, timeline entries and task plans, and
 * plays out a code indexing round. The add methods stamp a record with an id from one shared
 * counter, store it and return a reference into the store, while the find methods return a pointer
 * to the stored record or null. Changes made through either reach later readers such as
 * contextDoc, which condenses one project's data into a single document. Indexing has no timer:
 * startIndexing sets the starting state, and each call to readIndexStatus reports the current step
 * and then moves to the next.
 */
#include "routes/project_store.h"

#include "backend_standin.h"
#include "routes/route_helpers.h"

#include <QDateTime>
#include <algorithm>

namespace ks::inline standin {

using standinRoutes::textOf;

ProjectStore& ProjectStore::of(BackendStandin& standin) {
    return standin.store<ProjectStore>();
}

// The counter is shared by all kinds of record, so numbers don't restart per prefix: a first
// project and then its first plan get "project-1" and "plan-2". An id is therefore unique even
// across kinds, as long as nobody resets nextId.
QString ProjectStore::newId(const QString& prefix) {
    return prefix + QLatin1Char('-') + QString::number(nextId++);
}

qint64 ProjectStore::nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// An empty projectId draws a generated one; a given id is taken as it is and uses up no number.
// Nothing checks whether the id is already present, and findProject returns the first match. The
// reference points into a vector, so it must not be kept across another addProject or a
// dropProject.
Json& ProjectStore::addProject(const QString& name, const QString& projectId) {
    Json p = Json::object();
    p["projectId"] = json::toStd(projectId.isEmpty() ? newId(QStringLiteral("project")) : projectId);
    p["userId"] = json::toStd(userId);
    p["name"] = json::toStd(name);
    // Null rather than an empty string, so the key is present and contextDoc passes the null on.
    p["description"] = nullptr;
    p["goals"] = Json::array();
    p["status"] = "active";
    p["openTasks"] = Json::array();
    p["keyDecisions"] = Json::array();
    p["isDefault"] = projectId == QLatin1String("__default__");
    p["codeRepos"] = Json::array();
    p["createdAt"] = nowMs();
    p["updatedAt"] = nowMs();
    projects.push_back(p);
    return projects.back();
}

Json* ProjectStore::findProject(const QString& projectId) {
    for (Json& p : projects)
        if (textOf(p, "projectId") == projectId)
            return &p;
    return nullptr;
}

// The project needn't exist: the plan list is created on first use under whatever id is given. The
// returned reference holds until the next plan is added to the same project.
Json& ProjectStore::addPlan(const QString& projectId, const QString& title) {
    Json plan = Json::object();
    plan["projectPlanId"] = json::toStd(newId(QStringLiteral("plan")));
    plan["projectId"] = json::toStd(projectId);
    plan["title"] = json::toStd(title);
    plan["objectives"] = Json::array();
    plan["status"] = "draft";
    plan["createdAt"] = nowMs();
    plan["updatedAt"] = nowMs();
    auto& list = plans[projectId];
    list.push_back(plan);
    return list.back();
}

// Plans are searched only under the given project, so a valid plan id with the wrong project gives
// null. Asking for an unknown project leaves an empty list behind in the map, which is why this
// can't be const.
Json* ProjectStore::findPlan(const QString& projectId, const QString& planId) {
    for (Json& plan : plans[projectId])
        if (textOf(plan, "projectPlanId") == planId)
            return &plan;
    return nullptr;
}

Json& ProjectStore::addLog(const QString& projectId, const QString& type, const QString& content) {
    Json log = Json::object();
    log["logId"] = json::toStd(newId(QStringLiteral("log")));
    log["projectId"] = json::toStd(projectId);
    log["type"] = json::toStd(type);
    log["content"] = json::toStd(content);
    log["tags"] = Json::array();
    log["metadata"] = Json::object();
    log["createdAt"] = nowMs();
    auto& list = logs[projectId];
    // Inserting at the front keeps the list newest first, which contextDoc relies on to pick the
    // recent entries. It also shifts the existing entries, so references from earlier addLog calls
    // no longer point at their own entry.
    list.insert(list.begin(), log);
    return list.front();
}

// Task plans sit in one flat list, not in a map by project, so findTaskPlan needs only the plan
// id. The plan's tasks are kept apart, in tasks under the same id, and none are created here.
Json& ProjectStore::addTaskPlan(const QString& projectId, const QString& request) {
    Json plan = Json::object();
    plan["taskPlanId"] = json::toStd(newId(QStringLiteral("taskplan")));
    plan["projectId"] = json::toStd(projectId);
    plan["request"] = json::toStd(request);
    plan["status"] = "AWAITING_APPROVAL";
    plan["requirements"] = Json::array();
    plan["planWarnings"] = Json::array();
    plan["createdAt"] = nowMs();
    taskPlans.push_back(plan);
    return taskPlans.back();
}

Json* ProjectStore::findTaskPlan(const QString& planId) {
    for (Json& plan : taskPlans)
        if (textOf(plan, "taskPlanId") == planId)
            return &plan;
    return nullptr;
}

// Expects the task plan's id, not the project's. An unknown plan yields null, after an empty task
// list has been created for it.
Json* ProjectStore::findTask(const QString& planId, const QString& taskId) {
    for (Json& task : tasks[planId])
        if (textOf(task, "taskId") == taskId)
            return &task;
    return nullptr;
}

// Reads from the record passed in, plus the plans, logs and notes stored under its id. Being
// const, it uses find() on the maps instead of the inserting operator[], and a project without
// entries gets empty arrays.
Json ProjectStore::contextDoc(const Json& project) const {
    const QString id = textOf(project, "projectId");
    Json doc = Json::object();
    doc["projectId"] = json::toStd(id);
    // The Json() default lets a value of whatever type through, including the null description
    // addProject sets; a string default would make value() throw on null.
    doc["name"] = project.value("name", Json());
    doc["status"] = project.value("status", Json());
    doc["description"] = project.value("description", Json());
    doc["goals"] = project.value("goals", Json::array());
    Json activePlans = Json::array();
    if (auto it = plans.find(id); it != plans.end())
        for (const Json& plan : it->second)
            activePlans.push_back(Json{{"planId", plan.value("projectPlanId", "")},
                                       {"title", plan.value("title", Json())},
                                       {"status", plan.value("status", Json())},
                                       {"objectives", plan.value("objectives", Json::array())}});
    doc["activePlans"] = activePlans;
    Json openTasks = Json::array();
    // The project's own openTasks entries carry their key as "id", and the document renames it to
    // "taskId".
    for (const Json& task : project.value("openTasks", Json::array()))
        openTasks.push_back(Json{{"taskId", task.value("id", Json())},
                                 {"text", task.value("text", Json())},
                                 {"priority", task.value("priority", Json())}});
    doc["openTasks"] = openTasks;
    doc["recentDecisions"] = Json::array();
    Json recentLogs = Json::array();
    if (auto it = logs.find(id); it != logs.end())
        for (const Json& log : it->second) {
            // The list starts with the newest entry, so stopping at ten keeps the ten latest: with
            // 12 logs, the two oldest are left out.
            if (recentLogs.size() >= 10)
                break;
            recentLogs.push_back(Json{{"logId", log.value("logId", Json())},
                                      {"content", log.value("content", Json())},
                                      {"type", log.value("type", Json())},
                                      {"createdAt", log.value("createdAt", Json())}});
        }
    doc["recentLogs"] = recentLogs;
    Json titles = Json::array();
    for (const Json& note : notes)
        if (textOf(note, "projectId") == id)
            titles.push_back(note.value("title", ""));
    doc["recentNoteTitles"] = titles;
    doc["milestones"] = Json::array();
    doc["scopeInSummary"] = Json::array();
    doc["scopeOutSummary"] = Json::array();
    return doc;
}

// Pointers and references to projects obtained earlier must not be used after this call, since the
// remaining ones move up in the vector. An unknown id is harmless: nothing matches and the map
// erases do nothing.
void ProjectStore::dropProject(const QString& projectId) {
    std::erase_if(projects, [&](const Json& p) { return textOf(p, "projectId") == projectId; });
    plans.erase(projectId);
    logs.erase(projectId);
    repos.erase(projectId);
    autopilot.erase(projectId);
    autopilotV2.erase(projectId);
    indexStatus.erase(projectId);
    indexRepos.erase(projectId);
    projectEmbedding.erase(projectId);
}

// Replaces whatever status was there, so a call during a round begins again at 0 percent. It
// doesn't touch indexRepos: a repository has to be marked "INDEXING" separately for the end of the
// round to update it.
void ProjectStore::startIndexing(const QString& projectId) {
    indexStatus[projectId] =
        Json{{"indexing", true},
             {"status", "INDEXING"},
             {"progress", Json{{"percent", 0}, {"etaSeconds", 120}, {"filesDone", 0}, {"filesTotal", 40}}}};
}

// A round started at 0 is reported as 0, 25, 50 and 75 percent by four reads; the fourth also
// finishes it, so the fifth reports FRESH. Tests can thus step through a round by counting reads,
// without waiting.
Json ProjectStore::readIndexStatus(const QString& projectId) {
    Json& status = indexStatus[projectId];
    // The lookup above creates a null entry for a project never indexed; it is turned into an idle
    // status here.
    if (status.is_null())
        status = Json{{"indexing", false}, {"status", "FRESH"}};
    if (const Json* project = findProject(projectId))
        status["projectName"] = project->value("name", "");
    // The copy is taken before the round advances, so the caller sees the state as it was on
    // entry. The repositories are copied before the update too, and the read that ends a round
    // still lists them as "INDEXING".
    Json reply = status;
    Json repoList = Json::array();
    for (const Json& repo : indexRepos[projectId])
        repoList.push_back(repo);
    reply["repos"] = repoList;
    if (status.value("indexing", false)) {
        Json& progress = status["progress"];
        const int percent = progress.value("percent", 0) + 25;
        if (percent >= 100) {
            // This assignment destroys the object that progress refers to, so progress must not be
            // used from here on.
            status = Json{{"indexing", false}, {"status", "FRESH"}};
            for (Json& repo : indexRepos[projectId]) {
                if (textOf(repo, "status") != QLatin1String("INDEXING"))
                    continue;
                repo["status"] = "FRESH";
                // At least 120 files are reported: a repository with none gets 120 files and 3960
                // chunks, while one with 500 keeps its count and gets 16500 chunks.
                const qint64 files = std::max<qint64>(repo.value("fileCount", 0), 120);
                repo["fileCount"] = files;
                repo["chunkCount"] = files * 33;
                repo["updatedAt"] = nowMs();
            }
        } else {
            progress["percent"] = percent;
            // Multiplying before dividing matters in integer arithmetic, as percent / 100 alone
            // would be 0. At 25 percent of 40 files this gives 10 files done and 90 seconds left.
            progress["filesDone"] = progress.value("filesTotal", 40) * percent / 100;
            progress["etaSeconds"] = (100 - percent) * 120 / 100;
        }
    }
    return reply;
}

// The needsUrl and needsModel flags mark what an entry can't supply by itself; the custom entry
// has both and names no model. The model names of the other three must match those in
// embeddingDim, or they get its fallback size.
Json ProjectStore::embeddingOptions() {
    Json local = Json{{"id", "local-minilm"},
                      {"label", "Built-in MiniLM (local, no setup)"},
                      {"api", "local"},
                      {"model", "all-MiniLM-L6-v2"},
                      {"note", "Runs inside the code index service: nothing leaves this machine."}};
    Json ollama = Json{{"id", "ollama-nomic"},
                       {"label", "Ollama · nomic-embed-text"},
                       {"api", "ollama"},
                       {"model", "nomic-embed-text"},
                       {"url", "http://localhost:11434"},
                       {"needsUrl", true},
                       {"note", "Needs a running Ollama server with the model pulled."}};
    Json openai = Json{{"id", "openai-small"},
                       {"label", "OpenAI · text-embedding-3-small"},
                       {"api", "openai"},
                       {"model", "text-embedding-3-small"},
                       {"note", "Uses your OpenAI key; code chunks are sent to OpenAI."}};
    Json custom = Json{{"id", "openai-compatible"},
                       {"label", "OpenAI-compatible server"},
                       {"api", "openai-compatible"},
                       {"needsUrl", true},
                       {"needsModel", true}};
    return Json::array({local, ollama, openai, custom});
}

// Names are compared exactly, including case. The 768 here agrees with the "dim" in the default
// embeddingConfig, so change the two together.
int ProjectStore::embeddingDim(const QString& model) {
    if (model == QLatin1String("all-MiniLM-L6-v2"))
        return 384;
    if (model == QLatin1String("nomic-embed-text"))
        return 768;
    if (model == QLatin1String("text-embedding-3-small"))
        return 1536;
    // Models not listed above, such as one typed in for a custom server, get this size instead of
    // an error.
    return 1024;
}

} // namespace ks::inline standin
