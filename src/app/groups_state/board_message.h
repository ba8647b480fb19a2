#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>

namespace ks::inline project {

// One entry of a board meeting's transcript: who spoke, in which round, and what.
struct BoardMessage {
    QString role;      // the speaking agent's role or agent name
    QString roleLabel; // the speaker's display label
    int round = 0;     // discussion round from 1; 0 marks the synthesis
    QString content;   // markdown
    QDateTime timestamp;

    // The label when there is one, else the role.
    QString speaker() const { return roleLabel.isEmpty() ? role : roleLabel; }

    // A present key of the wrong kind fails the read; an absent time reads as now.
    static BoardMessage fromJson(const Json& json);
    bool operator==(const BoardMessage&) const = default;
};

} // namespace ks::inline project
