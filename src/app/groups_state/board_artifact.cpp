/*
 * Builds one artifact from its JSON object, taking "plan" when no type is given and checking the
 * kind of artifactId without keeping its value.
 */
#include "groups_state/board_artifact.h"

#include "models/project_json.h"

namespace ks::inline project {

BoardArtifact BoardArtifact::fromJson(const Json& json) {
    BoardArtifact a;
    a.artifactType = json::text(json, "artifactType", QStringLiteral("plan"));
    projectJson::accept(json, "artifactId", projectJson::Kind::Text);
    a.title = json::text(json, "title");
    a.priority = json::optText(json, "priority");
    return a;
}

} // namespace ks::inline project
