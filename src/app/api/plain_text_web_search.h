#pragma once

#include "models/web_search_result.h"

#include <QStringView>

namespace ks::inline api {

// The plain-text form of a web-search result that an agent may stream instead of a JSON
// record: bullets, each with a markdown link or a "Source:" part.
namespace PlainTextWebSearch {
// A payload that begins with "•" (after leading whitespace) and carries "Source:" or a
// markdown link.
bool matches(QStringView payload);
// The sources of the payload and a summary listing them.
WebSearchResult read(QStringView payload);
} // namespace PlainTextWebSearch

} // namespace ks::inline api
