#pragma once

#include "models/autopilot_state.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline api {

class ProjectApi;

// One autopilot at a time on a project: the classic loop and a second-generation run would
// plan and write the same project against each other. Before either is started the other's
// status is read afresh, and while it is under way the start is refused with a
// RefusedException that says which one runs. A status that cannot be read does not hold a
// start back.
class AutopilotExclusion {
public:
    enum class Kind { classic, secondGeneration };

    // From its start until it has completed or failed: running, executing, awaiting the user's
    // approval or blocked on the user.
    static bool classicUnderWay(const AutopilotState& status);
    // A second-generation run that is running, pausing, paused or stopping.
    static bool secondGenerationLive(const QString& runStatus);
    // The run status of a second-generation status answer ("idle" when it names none).
    static QString secondGenerationRunStatus(const Json& status);

    // Throws RefusedException when the other kind than `starting` is under way.
    static QCoro::Task<void> ensureFree(ProjectApi& api, QString projectId, Kind starting);
};

} // namespace ks::inline api
