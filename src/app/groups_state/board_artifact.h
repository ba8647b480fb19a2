#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline project {

// One item that a meeting's synthesis created in the project.
struct BoardArtifact {
    QString artifactType = QStringLiteral("plan"); // "plan", "task", "decision" or "note"
    QString title;
    std::optional<QString> priority; // as sent, usually "HIGH", "MEDIUM" or "LOW"

    static BoardArtifact fromJson(const Json& json);
    bool operator==(const BoardArtifact&) const = default;
};

} // namespace ks::inline project
