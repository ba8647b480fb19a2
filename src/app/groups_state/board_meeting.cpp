/*
 * Reads a meeting with its transcript and artifacts from JSON, and counts the artifacts by type
 * for a one-line summary. Reading is all or nothing: a value of the wrong kind throws before a
 * meeting is returned.
 */
#include "groups_state/board_meeting.h"

#include "models/project_json.h"
#include "shared/clock.h"

namespace ks::inline project {

BoardMeeting BoardMeeting::fromJson(const Json& json) {
    using namespace projectJson;
    if (!json.is_object())
        throw FormatException(QStringLiteral("expected a meeting object, got ") +
                              QLatin1String(json::typeName(json)));
    BoardMeeting m;
    m.meetingId = json::text(json, "meetingId");
    m.groupName = json::optText(json, "groupName");
    m.topic = json::optText(json, "topic");
    m.status = json::text(json, "status", QStringLiteral("running"));
    m.failureReason = json::optText(json, "failureReason");
    for (BoardMessage& message : _list<BoardMessage>(json, "transcript", &BoardMessage::fromJson))
        m.transcript.append(std::move(message));
    for (BoardArtifact& artifact : _list<BoardArtifact>(json, "artifacts", &BoardArtifact::fromJson))
        m.artifacts.append(std::move(artifact));
    // An absent start time becomes the moment of reading, so two reads of the same answer can
    // compare unequal.
    m.startedAt = _ts(json, "startedAt").value_or(Clock::instance().now());
    // These keys are not stored, yet a malformed one still fails the read.
    for (const char* key : {"projectId", "userId", "groupId", "milestoneId", "controlSignal"})
        accept(json, key, Kind::Text);
    accept(json, "pausedAtRound", Kind::WholeNumber);
    accept(json, "pausedAtMemberIndex", Kind::WholeNumber);
    accept(json, "completedAt", Kind::Time);
    return m;
}

int BoardMeeting::countOf(const QString& type) const {
    int n = 0;
    for (const BoardArtifact& a : artifacts)
        n += a.artifactType == type ? 1 : 0;
    return n;
}

QString BoardMeeting::artifactSummary() const {
    QStringList phrases;
    const std::pair<int, const char*> kinds[] = {
        {planCount(), "plan"}, {taskCount(), "task"}, {decisionCount(), "decision"}, {noteCount(), "note"}};
    // Kinds with no artifacts are left out: 2 plans and 1 decision give "2 plans · 1 decision".
    // Other types are not counted, so a meeting holding only those reads "No artifacts".
    for (const auto& [count, word] : kinds) {
        if (count > 0)
            phrases << QString::number(count) + QLatin1Char(' ') + QLatin1String(word) +
                           (count == 1 ? QString() : QStringLiteral("s"));
    }
    return phrases.isEmpty() ? QStringLiteral("No artifacts") : phrases.join(QStringLiteral(" \u00B7 "));
}

} // namespace ks::inline project
