/*
 * Parses and writes JSON, and reads typed fields out of JSON objects. Text enters through `parse`,
 * which measures the nesting before nlohmann's parser runs and turns that library's exceptions
 * into FormatException. The field readers here look up their key through `present`, so a missing
 * key, a null and a container that is not an object look the same to them, while a value of an
 * unwanted type ends in `throwWrongType`. The remaining functions render values as text and handle
 * timestamps; the only state kept between calls is a time zone cached per thread.
 */
#include "shared/json.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <optional>

namespace ks::inline shared {

namespace json {

QString toQString(const std::string& s) {
    // The length is passed along, so a NUL inside the string does not cut it short.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toStd(const QString& s) {
    return s.toStdString();
}

namespace {
// The deepest nesting of arrays and objects in `text`, counted outside strings; stops
// counting once past `limit`. Linear, and cheap next to the parse itself.
int nestingDepth(const QByteArray& text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string are text, not nesting. In `"a\"["` the backslash keeps the
        // second quote from ending the string, so the bracket after it is not counted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // For `[{"a":[]}]` the depth climbs 1, 2, 3 and the result is 3, although the depth
            // ends at 0.
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // Brackets are not matched by kind, and a stray closer takes the depth below zero;
            // refusing such text is left to the parser.
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}
} // namespace

Json parse(const QByteArray& text) {
    // A value from outside nested deeper than this is refused before anything recurses
    // over it: it is malformed input, not a reason to crash.
    if (nestingDepth(text, kMaxDepth) > kMaxDepth)
        throw FormatException(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth));
    // Callers need to catch one exception type only. Empty text lands here too, since the parser
    // reports it as an error.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw FormatException(QString::fromUtf8(e.what()));
    }
}

Json parseObject(const QByteArray& text) {
    Json value = parse(text);
    // A top-level `null` is refused as well, with "got Null" in the message.
    if (!value.is_object())
        throw FormatException(QStringLiteral("expected a JSON object, got ") +
                              QLatin1String(typeName(value)));
    return value;
}

QByteArray dump(const Json& value) {
    // An indent of -1 keeps everything on one line. With `replace`, bytes that are not valid UTF-8
    // become U+FFFD; the default handler would throw instead.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray dumpIndented(const Json& value, int indent) {
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

const char* typeName(const Json& value) {
    // These names end up in error messages. The parser stores non-negative integers as unsigned
    // and negative ones as signed, so both share "int".
    switch (value.type()) {
    case Json::value_t::null:
        return "Null";
    case Json::value_t::object:
        return "Map";
    case Json::value_t::array:
        return "List";
    case Json::value_t::string:
        return "String";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "int";
    case Json::value_t::number_float:
        return "double";
    default:
        return "unknown";
    }
}

void throwWrongType(const char* key, const char* expected, const Json& got) {
    // A text under "port" where an integer is wanted reads: "port": expected int, got String. The
    // arguments are filled in together, so a "%2" inside a key stays as it is.
    throw FormatException(
        QStringLiteral("\"%1\": expected %2, got %3")
            .arg(QString::fromUtf8(key), QLatin1String(expected), QLatin1String(typeName(got))));
}

namespace {
// The pointer returned points into `obj`, so it must not outlive it or be used after `obj`
// changes.
const Json* present(const Json& obj, const char* key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace

bool has(const Json& obj, const char* key) {
    return present(obj, key) != nullptr;
}

std::optional<QString> optText(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throwWrongType(key, "String", *v);
    return toQString(v->get_ref<const std::string&>());
}

QString text(const Json& obj, const char* key, const QString& fallback) {
    // The fallback stands in for a missing or null key only: an empty string in the record comes
    // back empty, and another type still throws.
    return optText(obj, key).value_or(fallback);
}

std::optional<bool> optBool(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        throwWrongType(key, "bool", *v);
    return v->get<bool>();
}

bool boolean(const Json& obj, const char* key, bool fallback) {
    return optBool(obj, key).value_or(fallback);
}

std::optional<qint64> optInteger(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    // True for signed and unsigned integers alike, but not for 3.0, which the parser stores as a
    // float.
    if (!v->is_number_integer())
        throwWrongType(key, "int", *v);
    return v->get<qint64>();
}

qint64 integer(const Json& obj, const char* key, qint64 fallback) {
    return optInteger(obj, key).value_or(fallback);
}

std::optional<QString> optTextForm(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    return textForm(*v);
}

QString textFormOfEither(const Json& obj, const char* key, const char* fallbackKey) {
    // A first key holding an empty string counts as found, so the second key is not read then.
    if (auto v = optTextForm(obj, key))
        return *v;
    return optTextForm(obj, fallbackKey).value_or(QString());
}

QStringList textFormList(const Json& obj, const char* key) {
    QStringList out;
    const Json* v = present(obj, key);
    if (!v)
        return out;
    if (!v->is_array())
        throwWrongType(key, "List", *v);
    // A null element is not skipped: it becomes the text "null", so the result has as many entries
    // as the list.
    for (const Json& element : *v)
        out.append(textForm(element));
    return out;
}

QStringList textList(const Json& obj, const char* key) {
    QStringList out;
    const Json* v = present(obj, key);
    if (!v)
        return out;
    if (!v->is_array())
        throwWrongType(key, "List", *v);
    for (const Json& element : *v) {
        // Unlike in `textFormList`, a number or null among the elements fails the read; the
        // message names the list's key, not the position.
        if (!element.is_string())
            throwWrongType(key, "String", element);
        out.append(toQString(element.get_ref<const std::string&>()));
    }
    return out;
}

std::optional<Json> optObject(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        throwWrongType(key, "Map", *v);
    // The object is copied out, so the result stays valid after `obj` is gone.
    return *v;
}

QString textForm(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    // Kept apart from the signed case so that values above the signed 64-bit maximum, such as
    // 18446744073709551615, print correctly.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // Whole fractions keep their ".0" so that 1.0 and 1 stay apart.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(d, 'f', 1);
        // Uses the fewest digits that still read back as the same double, so 0.1 gives "0.1".
        // Whole numbers of 1e15 or more and non-finite ones come here too.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        // Arrays and objects have no plain text form and come out as compact JSON.
        return QString::fromUtf8(dump(value));
    }
}

QDateTime fromEpochMs(qint64 ms) {
    // Naming the machine's zone looks at its zone files each time, which cost most of the read of
    // a list of hundreds of records: the zone is named again once a second (so a change of the
    // machine's zone still shows within that), and at once when TZ changes.
    thread_local QTimeZone zone;
    // Each thread has its own cached zone, so no lock is needed.
    thread_local QByteArray zoneVariable;
    thread_local std::optional<qint64> namedAt;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray variable = qgetenv("TZ");
    // With a zone named at 5000, a call at 5900 reuses it and one at 6000 names it again. The `now
    // < *namedAt` test covers a clock set back, which would otherwise keep the old zone until the
    // clock caught up.
    if (!namedAt || now - *namedAt >= 1000 || now < *namedAt || variable != zoneVariable) {
        zone = QTimeZone::systemTimeZone();
        zoneVariable = std::move(variable);
        namedAt = now;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

QString isoString(const QDateTime& dt) {
    // UTC can arrive as the UTC time spec or as a time zone equal to UTC; both get the "Z".
    if (dt.timeSpec() == Qt::UTC || (dt.timeZone() == QTimeZone::utc() && dt.timeSpec() == Qt::TimeZone))
        return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json stringList(const QStringList& list) {
    // Starting from an explicit array makes an empty list come out as `[]`; a default Json value
    // would be null.
    Json arr = Json::array();
    for (const QString& s : list)
        arr.push_back(toStd(s));
    return arr;
}

} // namespace json

} // namespace ks::inline shared
