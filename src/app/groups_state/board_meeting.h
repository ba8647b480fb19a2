#pragma once

#include "groups_state/board_artifact.h"
#include "groups_state/board_message.h"
#include "shared/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace ks::inline project {

// One board meeting as the backend reports it: which group talks about what, how far it has
// got ("running", "synthesizing", "paused", "complete", "stopped", "failed"; other values are
// kept as they come), what was said and what the synthesis created.
struct BoardMeeting {
    QString meetingId;
    std::optional<QString> groupName;
    std::optional<QString> topic;
    QString status = QStringLiteral("running");
    std::optional<QString> failureReason;
    // What was said so far, in the order it was said.
    QList<BoardMessage> transcript;
    QList<BoardArtifact> artifacts;
    QDateTime startedAt;

    // A present key of the wrong kind, or a transcript entry or artifact that is no object,
    // fails the whole meeting with FormatException.
    static BoardMeeting fromJson(const Json& json);
    bool operator==(const BoardMeeting&) const = default;

    // Status tests are exact: "PAUSED" is none of the known states.
    bool isRunning() const { return status == QLatin1String("running"); }
    bool isSynthesizing() const { return status == QLatin1String("synthesizing"); }
    bool isPaused() const { return status == QLatin1String("paused"); }
    bool isComplete() const { return status == QLatin1String("complete"); }
    bool isStopped() const { return status == QLatin1String("stopped"); }
    bool isFailed() const { return status == QLatin1String("failed"); }
    bool isTerminal() const { return isComplete() || isFailed() || isStopped(); }
    bool isResumable() const { return !isRunning() && !isSynthesizing(); }
    // Running or synthesizing: what the Groups tab lists as live.
    bool isLive() const { return isRunning() || isSynthesizing(); }

    int planCount() const { return countOf(QStringLiteral("plan")); }
    int taskCount() const { return countOf(QStringLiteral("task")); }
    int decisionCount() const { return countOf(QStringLiteral("decision")); }
    int noteCount() const { return countOf(QStringLiteral("note")); }
    // "2 plans · 1 task · 1 note", or "No artifacts".
    QString artifactSummary() const;

private:
    int countOf(const QString& type) const;
};

} // namespace ks::inline project
