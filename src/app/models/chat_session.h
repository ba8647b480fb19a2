#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace ks::inline models {

// A stored chat session as the backend lists it.
struct ChatSession {
    QString title = QStringLiteral("New Chat");
    QString id;
    QString userId;
    QDateTime startTime;
    std::optional<QDateTime> endTime;
    std::optional<qint64> numTurns;
    std::optional<QString> agentName;
    std::optional<QString> projectId;

    static ChatSession fromJson(const Json& json);
    // "endTime" and "numTurns" always written (null when none); "agentName" and
    // "projectId" only when present.
    Json toJson() const;

    // The time the session list orders by: the end time, else the start time.
    QDateTime lastActivity() const { return endTime.value_or(startTime); }
    // Session order: newest first. Stable, so sessions of equal time keep their order.
    static void sortNewestFirst(std::vector<ChatSession>& sessions);

    bool operator==(const ChatSession&) const = default;
};

} // namespace ks::inline models
