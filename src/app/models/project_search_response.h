#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ks::inline models {

// One hit of the workspace search: from the backend, or made by the search itself from
// notes and sessions.
struct ProjectSearchResult {
    QString type; // "NOTE", "SESSION" ...
    QString title;
    std::optional<QString> preview;
    std::optional<QDateTime> createdAt;

    ProjectSearchResult() = default;
    ProjectSearchResult(QString type, QString title, std::optional<QString> preview,
                        std::optional<QDateTime> createdAt)
        : type(std::move(type)), title(std::move(title)), preview(std::move(preview)),
          createdAt(std::move(createdAt)) {}

    static ProjectSearchResult fromJson(const Json& json);
    bool operator==(const ProjectSearchResult&) const = default;
};

// The backend's reply to a workspace search.
struct ProjectSearchResponse {
    std::vector<ProjectSearchResult> results;
    qint64 totalResults = 0;

    static ProjectSearchResponse fromJson(const Json& json);
    bool operator==(const ProjectSearchResponse&) const = default;
};

} // namespace ks::inline models
