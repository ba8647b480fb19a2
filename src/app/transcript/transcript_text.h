#pragma once

#include <QString>
#include <optional>

namespace ks::inline transcript {

// A reply split into its first reasoning section and the rest.
struct ThinkingSplit {
    std::optional<QString> reasoning;
    QString body;
};
ThinkingSplit extractThinking(const QString& content);

} // namespace ks::inline transcript
