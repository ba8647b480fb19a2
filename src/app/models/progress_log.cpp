/*
 * Reads timeline entries and maps their type between the backend's spelling, the enum and a
 * printable name. One table serves both directions of that mapping: fromJson goes through
 * typeFromText to find the enum value, and toText looks up the name. A type the table does not
 * hold becomes unknown instead of failing the read.
 */
#include "models/progress_log.h"

#include "models/project_json.h"
#include "shared/clock.h"

#include <array>
#include <utility>

namespace ks::inline models {

using namespace projectJson;

namespace {
// One row ties an enum value to the text matched on reading (backend) and the text used for
// printing (name).
struct TypeName {
    ProgressLogType type;
    const char* backend;
    const char* name;
};
// A new type needs a row here and a larger array size; without the row it is read and printed as
// unknown. The value unknown has no row on purpose of the lookups: both end in it when nothing
// matches.
constexpr std::array<TypeName, 17> kTypes = {{
    {ProgressLogType::planCreated, "PLAN_CREATED", "planCreated"},
    {ProgressLogType::taskStarted, "TASK_STARTED", "taskStarted"},
    {ProgressLogType::taskCompleted, "TASK_COMPLETED", "taskCompleted"},
    {ProgressLogType::taskFailed, "TASK_FAILED", "taskFailed"},
    {ProgressLogType::decisionMade, "DECISION_MADE", "decisionMade"},
    {ProgressLogType::planCompleted, "PLAN_COMPLETED", "planCompleted"},
    {ProgressLogType::planFailed, "PLAN_FAILED", "planFailed"},
    {ProgressLogType::microLog, "MICRO_LOG", "microLog"},
    {ProgressLogType::strategyTriggered, "STRATEGY_TRIGGERED", "strategyTriggered"},
    {ProgressLogType::strategyCompleted, "STRATEGY_COMPLETED", "strategyCompleted"},
    {ProgressLogType::strategySkipped, "STRATEGY_SKIPPED", "strategySkipped"},
    {ProgressLogType::autopilotStarted, "AUTOPILOT_STARTED", "autopilotStarted"},
    {ProgressLogType::ceoReview, "CEO_REVIEW", "ceoReview"},
    {ProgressLogType::ceoAwaitingApproval, "CEO_AWAITING_APPROVAL", "ceoAwaitingApproval"},
    {ProgressLogType::ceoApproved, "CEO_APPROVED", "ceoApproved"},
    {ProgressLogType::ceoRejected, "CEO_REJECTED", "ceoRejected"},
    {ProgressLogType::autopilotCompleted, "AUTOPILOT_COMPLETED", "autopilotCompleted"},
}};
} // namespace

QString toText(ProgressLogType type) {
    for (const TypeName& t : kTypes)
        if (t.type == type)
            return QStringLiteral("ProgressLogType.") + QLatin1String(t.name);
    return QStringLiteral("ProgressLogType.unknown");
}

// The comparison is exact, including case: "CEO_REVIEW" gives ceoReview, while "ceo_review" or no
// text gives unknown.
ProgressLogType ProgressLog::typeFromText(const std::optional<QString>& text) {
    if (text)
        for (const TypeName& t : kTypes)
            if (*text == QLatin1String(t.backend))
                return t.type;
    return ProgressLogType::unknown;
}

ProgressLog ProgressLog::fromJson(const Json& json) {
    ProgressLog log;
    log.logId = json::text(json, "logId");
    // These three are passed through the reader for their kind, but the entry keeps no value from
    // them.
    accept(json, "projectId", Kind::Text);
    accept(json, "sessionId", Kind::Text);
    accept(json, "taskPlanId", Kind::Text);
    log.taskId = json::optText(json, "taskId");
    log.planId = json::optText(json, "planId");
    log.sourceType = json::optText(json, "sourceType");
    log.tags = _strList(json, "tags");
    log.type = typeFromText(json::optText(json, "type"));
    log.content = json::text(json, "content");
    log.metadata = objectOr(json, "metadata");
    // The current time stands in only when the value is absent or not readable as a time. A number
    // outside the allowed range throws in _ts and ends the read.
    log.createdAt = _ts(json, "createdAt").value_or(Clock::instance().now());
    return log;
}

// Covers the start and end of the autopilot as well as the four ceo types. The strategy types do
// not count, and a type added to the enum later gives false until it is listed here.
bool ProgressLog::isCeoEvent() const {
    switch (type) {
    case ProgressLogType::autopilotStarted:
    case ProgressLogType::ceoReview:
    case ProgressLogType::ceoAwaitingApproval:
    case ProgressLogType::ceoApproved:
    case ProgressLogType::ceoRejected:
    case ProgressLogType::autopilotCompleted:
        return true;
    default:
        return false;
    }
}

} // namespace ks::inline models
