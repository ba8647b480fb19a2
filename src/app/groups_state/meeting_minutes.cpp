/*
 * Writes a meeting as markdown in one pass, appending line by line and keeping the transcript's
 * order. Message text and titles go in as they are, without escaping.
 */
#include "groups_state/meeting_minutes.h"

#include <QLocale>

namespace ks::inline groups {

QString meetingMinutes(const BoardMeeting& meeting) {
    // A fixed locale keeps month names in English whatever the system language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString out;
    auto line = [&out](const QString& text) { out += text + u'\n'; };
    line(QStringLiteral("# Board Meeting Minutes"));
    line(QStringLiteral("**Date:** ") +
         english.toString(meeting.startedAt, QStringLiteral("MMMM d, yyyy HH:mm:ss")));
    if (meeting.topic)
        line(QStringLiteral("**Topic:** ") + *meeting.topic);
    line(QStringLiteral("**Status:** ") + meeting.status);
    line(QString());
    // Starts empty rather than at 0, so that a transcript opening with round 0 still gets its
    // heading.
    std::optional<int> round;
    for (const BoardMessage& m : meeting.transcript) {
        // Rounds 1, 1, 2, 0 give the headings Round 1, Round 2 and Synthesis. Messages are not
        // sorted, so a round that comes back gets a second heading.
        if (!round || *round != m.round) {
            round = m.round;
            line(QString());
            line(m.round == 0 ? QStringLiteral("## Synthesis")
                              : QStringLiteral("## Round ") + QString::number(m.round));
            line(QString());
        }
        line(QStringLiteral("**") + m.speaker() + QStringLiteral(":** ") + m.content);
        line(QString());
    }
    if (!meeting.artifacts.isEmpty()) {
        line(QString());
        line(QStringLiteral("## Artifacts Created"));
        line(QString());
        for (const BoardArtifact& a : meeting.artifacts) {
            QString kind = a.artifactType.toUpper();
            if (a.priority)
                kind += QStringLiteral(" · ") + *a.priority;
            line(QStringLiteral("- **") + kind + QStringLiteral("**: ") + a.title);
        }
    }
    return out;
}

} // namespace ks::inline groups
