#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QStringList>
#include <optional>
#include <vector>

namespace ks::inline models {

// The reading rules shared by the project, plan, timeline, autopilot and task-plan records:
// an absent key and a null one both give the field's default, a present value of another
// kind fails the whole record with FormatException.
namespace projectJson {

// The one timestamp rule. Whole numbers and digit texts are epoch milliseconds (local
// time); other texts are ISO 8601 dates with a "T" or a blank before the time (UTC when a
// zone is given, local otherwise). Anything unreadable gives none; only a millisecond
// count outside the range of a time fails.
std::optional<QDateTime> _ts(const Json& value);
std::optional<QDateTime> _ts(const Json& obj, const char* key);

// A list whose elements are kept as their text forms ("1", "true", "null").
QStringList _strList(const Json& obj, const char* key);

// A list of records, each element an object read by `reader`.
template <typename T, typename Reader> std::vector<T> _list(const Json& obj, const char* key, Reader reader) {
    return json::recordList<T>(obj, key, reader);
}

// Keys that a record accepts without keeping them are still checked for their kind.
enum class Kind { Text, WholeNumber, Flag, Object, List, Time };
void accept(const Json& obj, const char* key, Kind kind);

// An object value as a map, empty when absent or null.
Json objectOr(const Json& obj, const char* key);

} // namespace projectJson

} // namespace ks::inline models
