/*
 * Reads an agent's web search answer, with the nested sources read one by one through
 * SearchSource::fromJson; members are filled by position.
 */
#include "models/web_search_result.h"

namespace ks::inline models {

SearchSource SearchSource::fromJson(const Json& json) {
    return {json::text(json, "title"), json::text(json, "url"), json::text(json, "snippet")};
}

WebSearchResult WebSearchResult::fromJson(const Json& json) {
    return {json::text(json, "summary"),
            json::recordList<SearchSource>(json, "sources", &SearchSource::fromJson)};
}

} // namespace ks::inline models
