#pragma once

#include <QString>
#include <optional>

namespace ks::inline chat {

// The agent name shown on reply cards for an agent id.
QString agentHeaderName(const std::optional<QString>& agentId);
// An agent id as words: "data-analyst" gives "Data Analyst".
QString agentIdAsWords(const QString& agentId);

// "Session context: " figures: 999 stays 999, 1000 on is thousands with one decimal and "k".
QString contextFigure(qint64 n);

} // namespace ks::inline chat
