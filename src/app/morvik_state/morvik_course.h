#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline morvik {

// One course of the learning agent with its planned outline (a YAML document).
struct MorvikCourse {
    QString courseId;
    std::optional<QString> projectId;
    QString title;
    std::optional<QString> summary;
    std::optional<QString> outlineYaml;

    static MorvikCourse fromJson(const Json& json);
};

} // namespace ks::inline morvik
