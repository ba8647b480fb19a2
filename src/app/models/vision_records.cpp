#include "models/vision_records.h"

namespace ks::inline models {

namespace {
const Json& object(const Json& json) {
    if (!json.is_object())
        throw FormatException(QStringLiteral("expected a JSON object, got ") +
                              QLatin1String(json::typeName(json)));
    return json;
}
} // namespace

ProjectTechStack ProjectTechStack::fromJson(const Json& json) {
    return {object(json)};
}

ProjectVision ProjectVision::fromJson(const Json& json) {
    return {json::optText(object(json), "summary"), json};
}

ProjectScope ProjectScope::fromJson(const Json& json) {
    return {object(json)};
}

ProjectMilestone ProjectMilestone::fromJson(const Json& json) {
    return {json::text(object(json), "milestoneId"), json::optText(json, "title"),
            json::optText(json, "status"), json};
}

BrainstormSession BrainstormSession::fromJson(const Json& json) {
    return {json::text(object(json), "sessionId"), json};
}

} // namespace ks::inline models
