#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline models {

enum class ProgressLogType {
    planCreated,
    taskStarted,
    taskCompleted,
    taskFailed,
    decisionMade,
    planCompleted,
    planFailed,
    microLog,
    strategyTriggered,
    strategyCompleted,
    strategySkipped,
    autopilotStarted,
    ceoReview,
    ceoAwaitingApproval,
    ceoApproved,
    ceoRejected,
    autopilotCompleted,
    unknown,
};

// "ProgressLogType.ceoReview"
QString toText(ProgressLogType type);

// One entry of a project's timeline.
struct ProgressLog {
    QString logId;
    std::optional<QString> taskId;
    std::optional<QString> planId;
    std::optional<QString> sourceType;
    QStringList tags;
    ProgressLogType type = ProgressLogType::unknown;
    QString content;
    Json metadata = Json::object();
    QDateTime createdAt; // the time of reading when the backend gave none

    static ProgressLog fromJson(const Json& json);
    static ProgressLogType typeFromText(const std::optional<QString>& text);

    // Entries written by the autopilot.
    bool isCeoEvent() const;
};

} // namespace ks::inline models
