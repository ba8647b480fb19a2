#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline autopilot {

// What the second-generation autopilot panel knows of the run.
struct AutopilotV2State {
    // The last status the backend gave; none before the first answer.
    std::optional<Json> status;
    // The last read failed: `status` is what was last known, not what is now.
    bool stale = false;
    // A start, verification or control request is under way.
    bool busy = false;
    // The last failure message.
    std::optional<QString> message;

    QString runStatus() const;
    QString control() const;
    QString phase() const;
    QString currentMilestone() const;
    qint64 milestonesDone() const;
    qint64 milestonesTotal() const;
    QStringList feed() const;
    bool isLive() const;
};

} // namespace ks::inline autopilot
