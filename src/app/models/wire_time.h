#pragma once

#include "shared/json.h"

#include <QDateTime>
#include <QString>

namespace ks::inline models {

// How chat records read their time values.
namespace wireTime {
// Absent or null: now. An integer, or a text holding a decimal integer: milliseconds since
// the epoch, as local time. Any other text: an ISO-8601 date-time (with a zone designator
// the instant in UTC, without one local time). Anything else, or text that does not
// parse, fails with FormatException(invalidMessage ...).
QDateTime read(const Json& obj, const char* key, const QString& invalidMessage);

// An ISO-8601 date-time, or an invalid QDateTime when the text is not one.
QDateTime parseIso(const QString& text);

// Whether the text is a decimal integer with an optional sign, and its value.
bool parseDecimal(const QString& text, qint64* value);
} // namespace wireTime

} // namespace ks::inline models
