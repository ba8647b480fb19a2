/*
 * Sends the user's decisions on an autopilot iteration as POST requests below the project's
 * "/ceo/" path. Each command builds a JSON body and hands it to one shared helper, which sends it
 * and then has the project cubit refresh its detail. An exception from the request leaves the
 * helper at that await, before the refresh.
 */
#include "autopilot_state/ceo_commands.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_state/project_cubit.h"
#include "shared/json.h"

#include <QPointer>

namespace ks::inline autopilot {

namespace {
// The texts and the body are taken by value, so the coroutine keeps its own copies while it is
// suspended. `projects` is only a reference and must not be touched after the request.
QCoro::Task<void> post(ProjectCubit& projects, QString projectId, QString path, QString operation,
                       Json body) {
    QPointer<ProjectCubit> self(&projects);
    ProjectApi& api = projects.backend().client<ProjectApi>();
    // Only the project id goes through `_segment`; `path` is appended as it is, since
    // "setup-env/approve" holds a slash of its own.
    const QUrl url = api._projectsUri(ProjectApi::_segment(projectId) + QStringLiteral("/ceo/") + path);
    std::optional<Json> payload(std::move(body));
    co_await api._call("POST", url, operation, std::move(payload));
    if (self)
        co_await self->refreshDetailSilent(projectId);
}
} // namespace

QCoro::Task<void> CeoCommands::approveIteration(ProjectCubit& projects, QString projectId,
                                                qint64 iterationNumber) {
    Json body = Json::object();
    body["iterationNumber"] = iterationNumber;
    co_await post(projects, projectId, QStringLiteral("approve"), QStringLiteral("approveAutopilotIteration"),
                  std::move(body));
}

QCoro::Task<void> CeoCommands::rejectIteration(ProjectCubit& projects, QString projectId, QString notes,
                                               qint64 iterationNumber) {
    Json body = Json::object();
    body["notes"] = json::toStd(notes);
    body["iterationNumber"] = iterationNumber;
    co_await post(projects, projectId, QStringLiteral("reject"), QStringLiteral("rejectAutopilotIteration"),
                  std::move(body));
}

QCoro::Task<void> CeoCommands::approveEnvSetup(ProjectCubit& projects, QString projectId,
                                               qint64 iterationNumber, QStringList installables) {
    // Made an array from the start, so that an empty list is sent as [] and not as null.
    Json items = Json::array();
    for (const QString& item : installables)
        items.push_back(json::toStd(item));
    Json body = Json::object();
    body["iterationNumber"] = iterationNumber;
    body["installables"] = std::move(items);
    co_await post(projects, projectId, QStringLiteral("setup-env/approve"), QStringLiteral("approveEnvSetup"),
                  std::move(body));
}

} // namespace ks::inline autopilot
