#pragma once

#include "models/autopilot_state.h"
#include "models/progress_log.h"
#include "models/project.h"
#include "models/project_context_doc.h"
#include "models/project_plan.h"
#include "models/project_search_response.h"
#include "models/task_plan.h"
#include "models/vision_records.h"
#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace ks::inline api {

// The client of the backend's project service. No state and no instances: each operation
// sends one request through its own short-lived network client and checks the reply.
//
// Three failure patterns:
// - strict: every failure reaches the caller (ApiException from `_check` named after the
//   operation, "Token not set", transport and decoding errors);
// - best effort: any failure gives the fallback value (none, an empty list), nothing logged;
// - error text: the body is read as an object first; only status 200 passes, any other
//   throws PlainException with the body's "error" or "<lead text><status>)".
// Ids placed into a path are encoded as one segment and ids that could move along the path
// ("/", "\", "..", empty) are refused before anything is sent.
class ProjectApi {
public:
    // ---- frame -------------------------------------------------------------------------
    // base + "/api/v1/project" + encodedPath (+ query, form-encoded).
    static QUrl _uri(const QString& encodedPath, const std::optional<QueryParams>& query);
    static QUrl _uri(const QString& encodedPath);
    // base + "/api/v1/projects" + encodedPath.
    static QUrl _projectsUri(const QString& encodedPath);
    // base + "/api/v1/task" + encodedPath.
    static QUrl _taskUri(const QString& encodedPath);
    // "/" + the id as one path segment; refuses ids that are not one.
    static QString _segment(const QString& id);

    // Passes a 2xx reply; otherwise ApiException("<operation> failed (HTTP <status>)").
    static void _check(const HttpReply& reply, const QString& operation);
    // The reply body decoded in the charset its Content-Type names (JSON without one as
    // UTF-8; no type or an unknown charset as Latin-1).
    static QString _bodyText(const HttpReply& reply);
    static Json _decode(const HttpReply& reply);
    static Json _decodeObject(const HttpReply& reply);

    // {"modelName"?, "provider"?} from the composer's model choice; never fails.
    static Json _modelBody();
    // The standard headers plus "X-Client-Platform: windows".
    static QCoro::Task<HeaderList> _headersWithPlatform();

    // ---- projects ----------------------------------------------------------------------
    static QCoro::Task<std::vector<Project>> listProjects();
    static QCoro::Task<Project> getProject(QString projectId);
    static QCoro::Task<void> deleteProject(QString projectId);
    static QCoro::Task<Project> ensureDefaultProject();
    // The reply object as it is: "project" and, when sent, the project file contents.
    static QCoro::Task<Json> linkProject(QString hostProjectPath, QString name,
                                         std::optional<QString> projectId);
    static QCoro::Task<Json> linkProject(QString hostProjectPath, QString name);
    static QCoro::Task<Project> claimProject(QString projectId);
    static QCoro::Task<std::vector<Project>> listClaimableProjects();
    static QCoro::Task<std::optional<ProjectContextDoc>> getContextDoc(QString projectId);
    static QCoro::Task<std::optional<ProjectContextDoc>> refreshContext(QString projectId);
    static QCoro::Task<void> reindexProject(QString projectId);
    static QCoro::Task<std::optional<Json>> getIndexStatus(QString projectId);
    static QCoro::Task<Json> resetCodeIntelligence(QString projectId);
    static QCoro::Task<Json> resumeIndexJob(QString projectId, QString repoId);
    static QCoro::Task<std::vector<CodeRepo>> listCodeRepos(QString projectId);
    static QCoro::Task<std::vector<ProgressLog>> getLogs(QString projectId);

    // ---- plans -------------------------------------------------------------------------
    static QCoro::Task<std::vector<ProjectPlan>> listPlans(QString projectId);
    static QCoro::Task<ProjectPlan> createPlan(QString projectId, QString title);
    static QCoro::Task<ProjectPlan> updatePlan(QString projectId, QString planId, QString status,
                                               std::optional<QString> title,
                                               std::optional<QString> description,
                                               std::optional<QStringList> objectives);
    static QCoro::Task<ProjectPlan> updatePlan(QString projectId, QString planId, QString status);
    static QCoro::Task<void> deletePlan(QString projectId, QString planId);
    static QCoro::Task<void> approvePlan(QString projectId, QString planId);
    static QCoro::Task<void> rejectPlan(QString projectId, QString planId);

    // ---- search, embeddings, AI creation, templates ------------------------------------
    static QCoro::Task<ProjectSearchResponse> searchProject(QString projectId, QString query);
    static QCoro::Task<std::optional<Json>> getEmbeddingConfig();
    static QCoro::Task<Json> switchEmbeddingModel(QString api, QString model, std::optional<QString> url);
    static QCoro::Task<std::optional<Json>> getProjectEmbeddingConfig(QString projectId);
    static QCoro::Task<Json> setProjectEmbeddingModel(QString projectId, std::optional<QString> api,
                                                      std::optional<QString> model,
                                                      std::optional<QString> url, bool clear);
    static QCoro::Task<Project> createProjectWithAi(QString prompt);
    static QCoro::Task<Project> createAgentServiceTemplate(QString name, std::optional<QString> package,
                                                           std::optional<qint64> port);
    static QCoro::Task<Json> canCreateAgentServiceTemplate();

    // ---- classic autopilot (see project_api_autopilot.cpp) -------------------------------
    static QCoro::Task<std::optional<AutopilotState>> getCeoStatus(QString projectId);
    static QCoro::Task<Json> startAutopilot(QString projectId);
    static QCoro::Task<Json> retryAutopilot(QString projectId);
    static QCoro::Task<Json> approveAutopilotIteration(QString projectId);
    static QCoro::Task<Json> rejectAutopilotIteration(QString projectId, QString notes);
    static QCoro::Task<Json> approveEnvSetup(QString projectId);
    static QCoro::Task<Json> approveArchitecture(QString projectId);
    static QCoro::Task<ProjectPlan> regeneratePlan(QString projectId, QString planId, QString note);

    // ---- second-generation autopilot ---------------------------------------------------
    static QCoro::Task<std::optional<Json>> getAutopilotV2Status(QString projectId);
    static QCoro::Task<Json> startAutopilotV2(QString projectId);
    static QCoro::Task<Json> restartAutopilotV2(QString projectId);
    // "pause", "resume", "stop".
    static QCoro::Task<Json> controlAutopilotV2(QString projectId, QString action);
    // "runtime", "acceptance", "security".
    static QCoro::Task<Json> runAutopilotV2Verify(QString projectId, QString kind);

    // ---- vision, scope, tech stack, milestones, brainstorm, spine -----------------------
    static QCoro::Task<std::optional<ProjectTechStack>> getTechStack(QString projectId);
    static QCoro::Task<ProjectTechStack> upsertTechStack(QString projectId, Json body);
    static QCoro::Task<std::optional<ProjectVision>> getVision(QString projectId);
    static QCoro::Task<ProjectVision> upsertVision(QString projectId, Json body);
    static QCoro::Task<std::optional<ProjectScope>> getScope(QString projectId);
    static QCoro::Task<ProjectScope> upsertScope(QString projectId, Json body);
    static QCoro::Task<std::vector<ProjectMilestone>> getMilestones(QString projectId);
    static QCoro::Task<ProjectMilestone> createMilestone(QString projectId, Json body);
    static QCoro::Task<ProjectMilestone> updateMilestone(QString projectId, QString milestoneId, Json body);
    static QCoro::Task<std::vector<BrainstormSession>> getBrainstormSessions(QString projectId);
    static QCoro::Task<void> freezeSpine(QString projectId);

    // ---- task plans --------------------------------------------------------------------
    static QCoro::Task<std::optional<TaskPlan>> latestTaskPlan(QString projectId);
    static QCoro::Task<TaskPlan> getTaskPlan(QString planId);
    static QCoro::Task<std::vector<Task>> getTaskPlanTasks(QString planId);
    static QCoro::Task<void> approveTask(QString planId, QString taskId);
    static QCoro::Task<void> rejectTask(QString planId, QString taskId);
    static QCoro::Task<void> approveAllTasks(QString planId);
    static QCoro::Task<void> proceedTaskPlan(QString planId);
    static QCoro::Task<void> cancelTaskPlan(QString planId);

    // ---- transport (shared by both source files) ----------------------------------------
    // Sends through a client of its own, made for this request and closed after it.
    static QCoro::Task<HttpReply> _send(QByteArray method, QUrl url, HeaderList headers, QByteArray body);
    // Standard headers, the body encoded when given, `_check` with the operation's name.
    static QCoro::Task<HttpReply> _call(QByteArray method, QUrl url, QString operation,
                                        std::optional<Json> body);
    static QCoro::Task<HttpReply> _call(QByteArray method, QUrl url, QString operation);
    // The same with the platform headers.
    static QCoro::Task<HttpReply> _callWithPlatform(QByteArray method, QUrl url, QString operation,
                                                    std::optional<Json> body);
    // Standard headers, no check: for the patterns that look at the status themselves.
    static QCoro::Task<HttpReply> _unchecked(QByteArray method, QUrl url, std::optional<Json> body);
    // The error-text pattern over a reply.
    static Json _errorTextResult(const HttpReply& reply, const QString& leadText);
};

} // namespace ks::inline api
