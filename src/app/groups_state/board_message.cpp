/*
 * Reads one transcript entry from JSON. An absent round becomes 0, the value that marks the
 * synthesis, so the minutes put such an entry under that heading.
 */
#include "groups_state/board_message.h"

#include "models/project_json.h"
#include "shared/clock.h"

namespace ks::inline project {

BoardMessage BoardMessage::fromJson(const Json& json) {
    BoardMessage m;
    m.role = json::text(json, "role");
    m.roleLabel = json::text(json, "roleLabel");
    m.round = int(json::integer(json, "round", 0));
    m.content = json::text(json, "content");
    m.timestamp = projectJson::_ts(json, "timestamp").value_or(Clock::instance().now());
    return m;
}

} // namespace ks::inline project
