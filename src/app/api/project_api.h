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

class BackendSession;

// The client of the backend's project service, made with the user's backend session. Each
// operation sends one request through a short-lived network client of its own and checks the
// reply.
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
    explicit ProjectApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // ---- frame -------------------------------------------------------------------------
    // base + "/api/v1/project" + encodedPath (+ query, form-encoded).
    QUrl _uri(const QString& encodedPath, const std::optional<QueryParams>& query);
    QUrl _uri(const QString& encodedPath);
    // base + "/api/v1/projects" + encodedPath.
    QUrl _projectsUri(const QString& encodedPath);
    // base + "/api/v1/task" + encodedPath.
    QUrl _taskUri(const QString& encodedPath);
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
    QCoro::Task<HeaderList> _headersWithPlatform();

    // ---- projects ----------------------------------------------------------------------
    QCoro::Task<std::vector<Project>> listProjects();
    QCoro::Task<Project> getProject(QString projectId);
    QCoro::Task<void> deleteProject(QString projectId);
    QCoro::Task<Project> ensureDefaultProject();
    // The reply object as it is: "project" and, when sent, the project file contents.
    QCoro::Task<Json> linkProject(QString hostProjectPath, QString name, std::optional<QString> projectId);
    QCoro::Task<Json> linkProject(QString hostProjectPath, QString name);
    QCoro::Task<Project> claimProject(QString projectId);
    QCoro::Task<std::vector<Project>> listClaimableProjects();
    QCoro::Task<std::optional<ProjectContextDoc>> getContextDoc(QString projectId);
    QCoro::Task<std::optional<ProjectContextDoc>> refreshContext(QString projectId);
    QCoro::Task<void> reindexProject(QString projectId);
    QCoro::Task<std::optional<Json>> getIndexStatus(QString projectId);
    QCoro::Task<Json> resetCodeIntelligence(QString projectId);
    QCoro::Task<Json> resumeIndexJob(QString projectId, QString repoId);
    QCoro::Task<std::vector<CodeRepo>> listCodeRepos(QString projectId);
    QCoro::Task<std::vector<ProgressLog>> getLogs(QString projectId);

    // ---- plans -------------------------------------------------------------------------
    QCoro::Task<std::vector<ProjectPlan>> listPlans(QString projectId);
    QCoro::Task<ProjectPlan> createPlan(QString projectId, QString title);
    QCoro::Task<ProjectPlan> updatePlan(QString projectId, QString planId, QString status,
                                        std::optional<QString> title, std::optional<QString> description,
                                        std::optional<QStringList> objectives);
    QCoro::Task<ProjectPlan> updatePlan(QString projectId, QString planId, QString status);
    QCoro::Task<void> deletePlan(QString projectId, QString planId);
    QCoro::Task<void> approvePlan(QString projectId, QString planId);
    QCoro::Task<void> rejectPlan(QString projectId, QString planId);

    // ---- search, embeddings, AI creation, templates ------------------------------------
    QCoro::Task<ProjectSearchResponse> searchProject(QString projectId, QString query);
    QCoro::Task<std::optional<Json>> getEmbeddingConfig();
    QCoro::Task<Json> switchEmbeddingModel(QString api, QString model, std::optional<QString> url);
    QCoro::Task<std::optional<Json>> getProjectEmbeddingConfig(QString projectId);
    QCoro::Task<Json> setProjectEmbeddingModel(QString projectId, std::optional<QString> api,
                                               std::optional<QString> model, std::optional<QString> url,
                                               bool clear);
    QCoro::Task<Project> createProjectWithAi(QString prompt);
    QCoro::Task<Project> createAgentServiceTemplate(QString name, std::optional<QString> package,
                                                    std::optional<qint64> port);
    QCoro::Task<Json> canCreateAgentServiceTemplate();

    // ---- classic autopilot (see project_api_autopilot.cpp) -------------------------------
    QCoro::Task<std::optional<AutopilotState>> getCeoStatus(QString projectId);
    QCoro::Task<Json> startAutopilot(QString projectId);
    QCoro::Task<Json> retryAutopilot(QString projectId);
    QCoro::Task<Json> approveAutopilotIteration(QString projectId);
    QCoro::Task<Json> rejectAutopilotIteration(QString projectId, QString notes);
    QCoro::Task<Json> approveEnvSetup(QString projectId);
    QCoro::Task<Json> approveArchitecture(QString projectId);
    QCoro::Task<ProjectPlan> regeneratePlan(QString projectId, QString planId, QString note);

    // ---- second-generation autopilot ---------------------------------------------------
    QCoro::Task<std::optional<Json>> getAutopilotV2Status(QString projectId);
    QCoro::Task<Json> startAutopilotV2(QString projectId);
    QCoro::Task<Json> restartAutopilotV2(QString projectId);
    // "pause", "resume", "stop".
    QCoro::Task<Json> controlAutopilotV2(QString projectId, QString action);
    // "runtime", "acceptance", "security".
    QCoro::Task<Json> runAutopilotV2Verify(QString projectId, QString kind);

    // ---- vision, scope, tech stack, milestones, brainstorm, spine -----------------------
    QCoro::Task<std::optional<ProjectTechStack>> getTechStack(QString projectId);
    QCoro::Task<ProjectTechStack> upsertTechStack(QString projectId, Json body);
    QCoro::Task<std::optional<ProjectVision>> getVision(QString projectId);
    QCoro::Task<ProjectVision> upsertVision(QString projectId, Json body);
    QCoro::Task<std::optional<ProjectScope>> getScope(QString projectId);
    QCoro::Task<ProjectScope> upsertScope(QString projectId, Json body);
    QCoro::Task<std::vector<ProjectMilestone>> getMilestones(QString projectId);
    QCoro::Task<ProjectMilestone> createMilestone(QString projectId, Json body);
    QCoro::Task<ProjectMilestone> updateMilestone(QString projectId, QString milestoneId, Json body);
    QCoro::Task<std::vector<BrainstormSession>> getBrainstormSessions(QString projectId);
    QCoro::Task<void> freezeSpine(QString projectId);

    // ---- task plans --------------------------------------------------------------------
    QCoro::Task<std::optional<TaskPlan>> latestTaskPlan(QString projectId);
    QCoro::Task<TaskPlan> getTaskPlan(QString planId);
    QCoro::Task<std::vector<Task>> getTaskPlanTasks(QString planId);
    QCoro::Task<void> approveTask(QString planId, QString taskId);
    QCoro::Task<void> rejectTask(QString planId, QString taskId);
    QCoro::Task<void> approveAllTasks(QString planId);
    QCoro::Task<void> proceedTaskPlan(QString planId);
    QCoro::Task<void> cancelTaskPlan(QString planId);

    // ---- transport (shared by both source files) ----------------------------------------
    // Sends through a client of its own, made for this request and closed after it.
    QCoro::Task<HttpReply> _send(QByteArray method, QUrl url, HeaderList headers, QByteArray body);
    // Standard headers, the body encoded when given, `_check` with the operation's name.
    QCoro::Task<HttpReply> _call(QByteArray method, QUrl url, QString operation, std::optional<Json> body);
    QCoro::Task<HttpReply> _call(QByteArray method, QUrl url, QString operation);
    // The same with the platform headers.
    QCoro::Task<HttpReply> _callWithPlatform(QByteArray method, QUrl url, QString operation,
                                             std::optional<Json> body);
    // Standard headers, no check: for the patterns that look at the status themselves.
    QCoro::Task<HttpReply> _unchecked(QByteArray method, QUrl url, std::optional<Json> body);
    // The error-text pattern over a reply.
    static Json _errorTextResult(const HttpReply& reply, const QString& leadText);

private:
    BackendSession& m_session;
};

} // namespace ks::inline api
