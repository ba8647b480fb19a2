/*
 * Holds one project's autopilot status as plain data, with a parser and a few derived questions.
 * `status` keeps the received text and the predicates go through statusEnum(), so changing that
 * one field can change their answers. The block fields and the proposal are separate: nothing here
 * keeps them in step with the status.
 */
#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline models {

// toText() uses the values as indexes into its table of names, so the order must be the same in
// both places.
enum class AutopilotStatus { idle, running, awaitingApproval, executing, completed, failed, blocked };

// "AutopilotStatus.awaitingApproval"
QString toText(AutopilotStatus status);

// What the autopilot wants installed before it can go on.
struct EnvSetupProposal {
    QStringList installables;
    std::optional<qint64> etaMinutes;

    static EnvSetupProposal fromJson(const Json& json);
};

// The status of the classic autopilot of one project.
struct AutopilotState {
    QString status = QStringLiteral("idle");
    qint64 iterationNumber = 0;
    QStringList topicsCovered;
    std::optional<QString> currentTopic;
    std::optional<QString> iterationSummary;
    std::optional<QString> lastRejectionNotes;
    std::optional<QDateTime> completedAt;
    qint64 progressPercent = 0;
    std::optional<QString> currentMilestoneId;
    bool spineFrozen = false;
    bool architectureDone = false;
    QStringList completedMilestoneIds;
    qint64 parkingLotCount = 0;
    std::optional<QString> blockKind;
    std::optional<QString> blockReason;
    std::optional<QString> failureReason;
    // Also empty when the received value was not an object.
    std::optional<EnvSetupProposal> pendingEnvSetup;

    static AutopilotState fromJson(const Json& json);

    AutopilotStatus statusEnum() const;
    bool isAwaitingApproval() const { return statusEnum() == AutopilotStatus::awaitingApproval; }
    bool isBlocked() const { return statusEnum() == AutopilotStatus::blocked; }
    // True while running or executing; waiting for approval does not count.
    bool isActive() const;
    bool isEnvSetup() const;
};

} // namespace ks::inline models
