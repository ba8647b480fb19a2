#include "models/project_search_response.h"

namespace ks::inline models {

ProjectSearchResult ProjectSearchResult::fromJson(const Json& json) {
    ProjectSearchResult r;
    r.type = json::text(json, "type");
    r.title = json::text(json, "title");
    r.preview = json::optText(json, "preview");
    if (auto ms = json::optInteger(json, "createdAt"))
        r.createdAt = json::fromEpochMs(*ms);
    // Not kept, but a hit whose source fields have the wrong shape is not trusted either.
    json::optText(json, "id");
    json::optText(json, "sourceType");
    json::optText(json, "sourceId");
    json::optText(json, "sourceTitle");
    json::textFormList(json, "tags");
    return r;
}

ProjectSearchResponse ProjectSearchResponse::fromJson(const Json& json) {
    ProjectSearchResponse r;
    r.results = json::recordList<ProjectSearchResult>(json, "results", &ProjectSearchResult::fromJson);
    r.totalResults = json::integer(json, "totalResults");
    return r;
}

} // namespace ks::inline models
