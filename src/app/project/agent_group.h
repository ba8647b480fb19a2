#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline project {

// A group of agents that holds board discussions: its members, the agent that sums the
// discussion up, and how many rounds they talk.
struct AgentGroup {
    QString groupId;
    QString name;
    std::optional<QString> description;
    QStringList memberAgentNames;
    std::optional<QString> synthesizerAgentName;
    int discussionRounds = 2;
};

} // namespace ks::inline project
