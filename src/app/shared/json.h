#pragma once

#include "shared/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace ks::inline shared {

// Wire records keep document key order and tell integers from fractions, so every body
// and record goes through ordered_json rather than QJsonObject.
using Json = nlohmann::ordered_json;

namespace json {

// Deeper than any record we read, far shallower than what would overflow the stack of the
// code that walks a value recursively (dumping, copying, the readers). `parse` refuses text
// nested deeper.
inline constexpr int kMaxDepth = 256;

QString toQString(const std::string& s);
std::string toStd(const QString& s);

// Parses text as JSON; throws FormatException when it is not JSON.
Json parse(const QByteArray& text);
// Parses text that must be a JSON object.
Json parseObject(const QByteArray& text);
// Compact UTF-8 encoding, keys in insertion order.
QByteArray dump(const Json& value);
QByteArray dumpIndented(const Json& value, int indent = 2);

// Strict, tolerant-of-absence reads. A key that is missing or null yields the default;
// a key present with another JSON type throws FormatException, failing the whole record.
bool has(const Json& obj, const char* key);
QString text(const Json& obj, const char* key, const QString& fallback = {});
std::optional<QString> optText(const Json& obj, const char* key);
bool boolean(const Json& obj, const char* key, bool fallback = false);
std::optional<bool> optBool(const Json& obj, const char* key);
// Integers only: 3.0 or 1.5 is a fraction and fails.
qint64 integer(const Json& obj, const char* key, qint64 fallback = 0);
std::optional<qint64> optInteger(const Json& obj, const char* key);
// The text form of any value that is present: strings as they are, numbers in decimal.
std::optional<QString> optTextForm(const Json& obj, const char* key);
// The first of two keys that holds a value, in its text form; empty when neither does.
QString textFormOfEither(const Json& obj, const char* key, const char* fallbackKey);
// A list whose elements are each turned into their text form; absent or null gives empty.
QStringList textFormList(const Json& obj, const char* key);
// A list whose elements must be texts; a non-text element fails the read.
QStringList textList(const Json& obj, const char* key);
// An object value, or none when absent or null; another type fails.
std::optional<Json> optObject(const Json& obj, const char* key);
// A list of objects, each read by `reader`; absent or null gives empty.
template <typename T, typename Reader>
std::vector<T> recordList(const Json& obj, const char* key, Reader reader);

// Text form of a JSON value as shown to people: "3", "1.5", "true", "null", or the JSON text.
QString textForm(const Json& value);
const char* typeName(const Json& value);

// Milliseconds since the epoch, as local time.
QDateTime fromEpochMs(qint64 ms);
// ISO-8601 with milliseconds; local times carry no zone designator, UTC ones "Z".
QString isoString(const QDateTime& dt);

Json stringList(const QStringList& list);

[[noreturn]] void throwWrongType(const char* key, const char* expected, const Json& got);

template <typename T, typename Reader>
std::vector<T> recordList(const Json& obj, const char* key, Reader reader) {
    std::vector<T> out;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return out;
    if (!it->is_array())
        throwWrongType(key, "List", *it);
    out.reserve(it->size());
    for (const Json& element : *it) {
        if (!element.is_object())
            throwWrongType(key, "Map", element);
        out.push_back(reader(element));
    }
    return out;
}

// Reads a JSON list of objects strictly: anything but a list, or an element that is not an
// object, fails the whole read as malformed.
template <typename T, typename Reader> std::vector<T> readObjectList(const Json& value, Reader reader) {
    if (!value.is_array())
        throw FormatException(QStringLiteral("expected a JSON list, got ") + QLatin1String(typeName(value)));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_object())
            throw FormatException(QStringLiteral("expected a JSON object in the list, got ") +
                                  QLatin1String(typeName(element)));
        out.push_back(reader(element));
    }
    return out;
}

} // namespace json

} // namespace ks::inline shared
