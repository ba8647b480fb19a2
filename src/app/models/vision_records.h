#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline models {

// The planner's records of a project in their least form: the project client reads them
// and passes them on; the vision views own their fields. Each keeps the decoded object and
// checks the few keys that identify it, so a reply of the wrong shape still fails.

struct ProjectTechStack {
    Json data = Json::object();
    static ProjectTechStack fromJson(const Json& json);
};

struct ProjectVision {
    std::optional<QString> summary;
    Json data = Json::object();
    static ProjectVision fromJson(const Json& json);
};

struct ProjectScope {
    Json data = Json::object();
    static ProjectScope fromJson(const Json& json);
};

struct ProjectMilestone {
    QString milestoneId;
    std::optional<QString> title;
    std::optional<QString> status;
    Json data = Json::object();
    static ProjectMilestone fromJson(const Json& json);
};

struct BrainstormSession {
    QString sessionId;
    Json data = Json::object();
    static BrainstormSession fromJson(const Json& json);
};

} // namespace ks::inline models
