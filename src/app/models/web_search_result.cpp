#include "models/web_search_result.h"

SearchSource SearchSource::fromJson(const Json& json) {
    return {json::text(json, "title"), json::text(json, "url"), json::text(json, "snippet")};
}

WebSearchResult WebSearchResult::fromJson(const Json& json) {
    return {json::text(json, "summary"),
            json::recordList<SearchSource>(json, "sources", &SearchSource::fromJson)};
}
