/*
 * Reads single values out of the JSON status the backend gave, so that a panel can show a run
 * without handling JSON itself. A missing status, a missing key or a value of the wrong type gives
 * an empty text, zero or an empty list. Nothing is cached: every call reads `status` as it is at
 * that moment.
 */
#include "autopilot_state/autopilot_v2_state.h"

#include "api/autopilot_exclusion.h"

#include <QStringList>
#include <cmath>

namespace ks::inline autopilot {

namespace {
QString textAt(const std::optional<Json>& status, const char* key) {
    if (!status || !status->is_object())
        return {};
    auto it = status->find(key);
    return it != status->end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
}

// Whole milestones: a fraction is cut off, anything that is not a number counts as 0.
qint64 countAt(const std::optional<Json>& status, const char* key) {
    if (!status || !status->is_object())
        return 0;
    auto it = status->find(key);
    if (it == status->end() || !it->is_number())
        return 0;
    const double value = it->get<double>();
    // NaN and infinity give 0, because converting them to an integer is undefined. 3.9 gives 3 and
    // -3.9 gives -3.
    return std::isfinite(value) ? qint64(std::trunc(value)) : 0;
}
} // namespace

QString AutopilotV2State::runStatus() const {
    // Without a status a null Json is passed, so AutopilotExclusion also decides how an absent run
    // is called.
    return AutopilotExclusion::secondGenerationRunStatus(status.value_or(Json()));
}

QString AutopilotV2State::control() const {
    const QString c = textAt(status, "control");
    return c.isEmpty() ? QStringLiteral("run") : c;
}

QString AutopilotV2State::phase() const {
    return textAt(status, "phase");
}

QString AutopilotV2State::currentMilestone() const {
    return textAt(status, "currentMilestone");
}

qint64 AutopilotV2State::milestonesDone() const {
    return countAt(status, "milestonesDone");
}

qint64 AutopilotV2State::milestonesTotal() const {
    return countAt(status, "milestonesTotal");
}

QStringList AutopilotV2State::feed() const {
    QStringList lines;
    if (!status || !status->is_object())
        return lines;
    auto it = status->find("feed");
    if (it == status->end() || !it->is_array())
        return lines;
    // An entry that is not text is shown as its JSON source, so no entry is dropped and the order
    // stays.
    for (const Json& line : *it)
        lines << (line.is_string() ? QString::fromStdString(line.get<std::string>())
                                   : QString::fromStdString(line.dump()));
    return lines;
}

bool AutopilotV2State::isLive() const {
    return AutopilotExclusion::secondGenerationLive(runStatus());
}

} // namespace ks::inline autopilot
