#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline project {

// A group of agents that holds board discussions: its members in speaking order, the agent
// that sums the discussion up, how many rounds they talk, and the topics and tags the user
// keeps with it. Two reads of one group are different values; lists match groups by id.
struct AgentGroup {
    QString groupId;
    QString name;
    std::optional<QString> description;
    QStringList memberAgentNames;
    std::optional<QString> synthesizerAgentName;
    int discussionRounds = 2;
    bool autoTrigger = false;
    std::optional<QString> projectId;
    QStringList savedTopics;
    QStringList tags;

    // A present key of the wrong kind fails the whole group with FormatException.
    static AgentGroup fromJson(const Json& json);
    // The group as the backend stores it, without its id.
    Json toJson() const;
};

} // namespace ks::inline project
