#pragma once

#include "shared/json.h"

#include <QString>
#include <vector>

namespace ks::inline models {

// One source of a web search made by the agent.
struct SearchSource {
    QString title;
    QString url;
    QString snippet;

    static SearchSource fromJson(const Json& json);
    bool operator==(const SearchSource&) const = default;
};

// The result of a web search: a summary and its sources.
struct WebSearchResult {
    QString summary;
    std::vector<SearchSource> sources;

    static WebSearchResult fromJson(const Json& json);
    bool operator==(const WebSearchResult&) const = default;
};

} // namespace ks::inline models
