#pragma once

#include "project/board_message.h"

#include <QList>
#include <QString>
#include <optional>

namespace ks::inline project {

// One board meeting as far as the chat shows it: which group talks about what, and how far
// it has got ("running", "synthesizing", "paused", "complete", "stopped", "failed").
struct BoardMeeting {
    QString meetingId;
    std::optional<QString> groupName;
    std::optional<QString> topic;
    QString status = QStringLiteral("running");
    std::optional<QString> failureReason;
    // What was said so far, in the order it was said.
    QList<BoardMessage> transcript;
};

} // namespace ks::inline project
