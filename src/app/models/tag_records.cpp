#include "models/tag_records.h"

namespace ks::inline models {

namespace {
// Fields that are read only to check their kind: a wrong kind fails the whole record.
void checkList(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it != json.end() && !it->is_null() && !it->is_array())
        json::throwWrongType(key, "List", *it);
}
} // namespace

TagSummary TagSummary::fromJson(const Json& json) {
    TagSummary t;
    t.name = json::text(json, "name");
    t.count = json::integer(json, "count");
    checkList(json, "entityTypes");
    return t;
}

TagEntry TagEntry::fromJson(const Json& json) {
    TagEntry e;
    json::optText(json, "userId");
    json::optText(json, "tagName");
    json::optText(json, "entityType");
    e.entityId = json::text(json, "entityId");
    e.entityLabel = json::optText(json, "entityLabel");
    json::optInteger(json, "createdAt");
    return e;
}

} // namespace ks::inline models
