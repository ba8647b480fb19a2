#pragma once

// The board meeting the meeting benchmarks show: four members taking turns round by round,
// each message a short markdown paragraph and a list.
#include "groups_state/board_meeting.h"

#include <QDateTime>
#include <QStringList>

namespace ks::bench {

inline BoardMessage said(int i) {
    static const QStringList members{QStringLiteral("ceo-agent"), QStringLiteral("cto-agent"),
                                     QStringLiteral("qa-lead"), QStringLiteral("product-manager")};
    BoardMessage m;
    m.role = members.at(i % members.size());
    m.roleLabel = m.role;
    m.round = 1 + i / int(members.size());
    m.content = QStringLiteral("Point %1: the **rollout** should wait for the migration. We keep the old "
                               "servers warm for a week and move the traffic in steps.\n\n- first the "
                               "staging fleet\n- then one region at a time")
                    .arg(i);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1741183389000LL + i * 30000LL);
    return m;
}

// A meeting under way that has said `count` messages.
inline BoardMeeting meetingOf(int count) {
    BoardMeeting meeting;
    meeting.meetingId = QStringLiteral("m-1");
    meeting.groupName = QStringLiteral("Launch board");
    meeting.topic = QStringLiteral("Is the next release ready?");
    meeting.status = QStringLiteral("running");
    meeting.startedAt = QDateTime::fromMSecsSinceEpoch(1741183389000LL);
    for (int i = 0; i < count; ++i)
        meeting.transcript << said(i);
    return meeting;
}

} // namespace ks::bench
