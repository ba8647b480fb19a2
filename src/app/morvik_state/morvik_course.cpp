/*
 * Builds a course from one JSON object. The id falls back to an empty string and the title to
 * "Untitled course", while project, summary and outline remain optional.
 */
#include "morvik_state/morvik_course.h"

#include "morvik_state/morvik_json.h"

namespace ks::inline morvik {

MorvikCourse MorvikCourse::fromJson(const Json& json) {
    MorvikCourse course;
    course.courseId = morvikJson::text(json, "courseId", QString());
    course.projectId = morvikJson::optText(json, "projectId");
    course.title = morvikJson::text(json, "title", QStringLiteral("Untitled course"));
    course.summary = morvikJson::optText(json, "summary");
    course.outlineYaml = morvikJson::optText(json, "outlineYaml");
    return course;
}

} // namespace ks::inline morvik
