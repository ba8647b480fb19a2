#pragma once

#include "shared/json.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace ks::inline standin {

class BackendStandin;

// The in-memory records of the backend's project service: projects with their plans and
// timeline, the autopilot states, the planner records and the task plans. Tests seed and
// read it through `ProjectStore::of(standin)`; every record is kept in the JSON form the
// client reads.
struct ProjectStore {
    QString userId = QStringLiteral("standin-user");
    int nextId = 1;

    std::vector<Json> projects;
    std::vector<Json> claimable; // projects of no user yet
    std::map<QString, std::vector<Json>> plans;
    std::map<QString, std::vector<Json>> logs; // newest first
    std::map<QString, std::vector<Json>> repos;
    std::map<QString, Json> autopilot;   // classic autopilot state per project
    std::map<QString, Json> autopilotV2; // second-generation status per project
    std::map<QString, Json> techStacks, visions, scopes;
    std::map<QString, std::vector<Json>> milestones, brainstorms;
    std::map<QString, Json> indexStatus;
    std::vector<Json> taskPlans;
    std::map<QString, std::vector<Json>> tasks; // per task plan
    // Task plans that move on with time (taskPlanDemo), by when their current phase began.
    std::map<QString, qint64> taskPlanPhaseAt;
    // Each project's repositories in its code index, as the index status lists them.
    std::map<QString, std::vector<Json>> indexRepos;
    // The global embedding model; a project's override replaces it for that project.
    Json embeddingConfig = Json{
        {"api", "ollama"}, {"model", "nomic-embed-text"}, {"url", "http://localhost:11434"}, {"dim", 768}};
    std::map<QString, Json> projectEmbedding;
    std::vector<Json> notes; // {"projectId", "title"} for the context document

    static ProjectStore& of(BackendStandin& standin);

    QString newId(const QString& prefix);
    static qint64 nowMs();

    Json& addProject(const QString& name, const QString& projectId = {});
    Json* findProject(const QString& projectId);
    Json& addPlan(const QString& projectId, const QString& title);
    Json* findPlan(const QString& projectId, const QString& planId);
    Json& addLog(const QString& projectId, const QString& type, const QString& content);
    Json& addTaskPlan(const QString& projectId, const QString& request);
    Json* findTaskPlan(const QString& planId);
    Json* findTask(const QString& planId, const QString& taskId);
    // The compact context document of a project.
    Json contextDoc(const Json& project) const;
    // Starts an indexing round of the project's code.
    void startIndexing(const QString& projectId);
    // The status the client polls; each read of a running round moves it on, and the round's
    // end marks the repositories it indexed fresh.
    Json readIndexStatus(const QString& projectId);
    // The embedding models on offer, and the vector size of a model.
    static Json embeddingOptions();
    static int embeddingDim(const QString& model);
    // Forgets everything kept for a project.
    void dropProject(const QString& projectId);
};

} // namespace ks::inline standin
