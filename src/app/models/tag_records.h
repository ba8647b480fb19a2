#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ks::inline models {

// One tag of the user's tag cloud and how many entities carry it.
struct TagSummary {
    QString name;
    qint64 count = 0;

    static TagSummary fromJson(const Json& json);
    bool operator==(const TagSummary&) const = default;
};

// One entity that carries a tag.
struct TagEntry {
    QString entityId;
    std::optional<QString> entityLabel;

    static TagEntry fromJson(const Json& json);
    bool operator==(const TagEntry&) const = default;
};

// The entities of one tag by entity type, in the order the backend gave the types.
using TagEntriesByType = std::vector<std::pair<QString, std::vector<TagEntry>>>;

} // namespace ks::inline models
