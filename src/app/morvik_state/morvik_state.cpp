/*
 * Copies out the loaded topics that belong to no course, leaving the loaded state as it was.
 */
#include "morvik_state/morvik_state.h"

namespace ks::inline morvik {

std::vector<MorvikTopic> MorvikLoaded::standaloneTopics() const {
    std::vector<MorvikTopic> out;
    for (const MorvikTopic& topic : topics) {
        if (!topic.courseId || topic.courseId->isEmpty())
            out.push_back(topic);
    }
    return out;
}

} // namespace ks::inline morvik
