/*
 * Keeps the two kinds of autopilot from being started over each other on one project. ensureFree
 * fetches the other kind's status through ProjectApi, reduces it to under way or not with the
 * static predicates, and throws to refuse the start. Returning normally is the go-ahead, so it has
 * to be awaited before the start.
 */
#include "api/autopilot_exclusion.h"

#include "api/project_api.h"
#include "shared/errors.h"

namespace ks::inline api {

bool AutopilotExclusion::classicUnderWay(const AutopilotState& status) {
    switch (status.statusEnum()) {
    case AutopilotStatus::running:
    case AutopilotStatus::executing:
    case AutopilotStatus::awaitingApproval:
    case AutopilotStatus::blocked:
        return true;
    case AutopilotStatus::idle:
    case AutopilotStatus::completed:
    case AutopilotStatus::failed:
        break;
    }
    return false;
}

bool AutopilotExclusion::secondGenerationLive(const QString& runStatus) {
    return runStatus == QLatin1String("running") || runStatus == QLatin1String("paused") ||
           runStatus == QLatin1String("stopping");
}

QString AutopilotExclusion::secondGenerationRunStatus(const Json& status) {
    if (!status.is_object())
        return QStringLiteral("idle");
    const auto it = status.find("status");
    // The checks run left to right, so the value is read as text only once it is known to be a
    // string; {"status": 3} and {"status": ""} both give "idle".
    if (it == status.end() || !it->is_string() || it->get<std::string>().empty())
        return QStringLiteral("idle");
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<void> AutopilotExclusion::ensureFree(ProjectApi& api, QString projectId, Kind starting) {
    if (starting == Kind::classic) {
        // An empty optional or an "idle" answer falls through to co_return, while {"status":
        // "paused"} throws.
        const std::optional<Json> other = co_await api.getAutopilotV2Status(projectId);
        if (other && secondGenerationLive(secondGenerationRunStatus(*other)))
            throw RefusedException(QStringLiteral("Autopilot V2 is running on this project. Stop it before "
                                                  "starting the classic Autopilot."));
        co_return;
    }
    const std::optional<AutopilotState> other = co_await api.getCeoStatus(projectId);
    if (other && classicUnderWay(*other))
        throw RefusedException(
            QStringLiteral("The classic Autopilot is running on this project. Autopilot V2 "
                           "can start once it has completed or failed."));
}

} // namespace ks::inline api
