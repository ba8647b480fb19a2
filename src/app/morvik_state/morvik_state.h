#pragma once

#include "morvik_state/morvik_course.h"
#include "morvik_state/morvik_topic.h"

#include <QString>
#include <variant>
#include <vector>

namespace ks::inline morvik {

struct MorvikInitial {};
struct MorvikLoading {};
struct MorvikLoaded {
    std::vector<MorvikCourse> courses;
    std::vector<MorvikTopic> topics;
    // The topics outside any course (no course id, or an empty one), in order.
    std::vector<MorvikTopic> standaloneTopics() const;
};
struct MorvikError {
    QString message;
};

using MorvikState = std::variant<MorvikInitial, MorvikLoading, MorvikLoaded, MorvikError>;

} // namespace ks::inline morvik
