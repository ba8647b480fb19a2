/*
 * Holds the tolerant readers shared by the project models, above all the one for times. A time may
 * come as whole milliseconds, as digits in a string or as ISO-8601 text, and _ts tries them in
 * that order. Text in no known form gives no value, while a number beyond the time range throws
 * FormatException, so callers must be ready for both outcomes.
 */
#include "models/project_json.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace ks::inline models {

namespace projectJson {

namespace {
// The range of a time value, in milliseconds either side of the epoch.
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000LL;

// Both limits are themselves allowed. All numeric forms pass through here, so the range is
// enforced in one place.
QDateTime fromMs(qint64 ms) {
    if (ms > kMaxEpochMs || ms < -kMaxEpochMs)
        throw FormatException(QStringLiteral("time value out of range: %1").arg(ms));
    return json::fromEpochMs(ms);
}

// No value means "not a number, try another form"; digits that do not fit throw instead. Any run
// of digits counts as milliseconds, so "20240115" is about five and a half hours after the epoch,
// not a date in 2024.
std::optional<QDateTime> fromDigits(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    if (!ok) // more digits than any time can have
        throw FormatException(QStringLiteral("time value out of range: ") + text);
    return fromMs(ms);
}

std::optional<QDateTime> fromIso(const QString& text) {
    static const QRegularExpression iso(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$"));
    const auto m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msecs = 0;
    // Pads and cuts the fraction to three digits: "5" becomes "500", and "123456" becomes "123"
    // without rounding.
    if (!m.captured(7).isEmpty())
        msecs = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    // Groups that did not match convert to 0, so a date alone means midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msecs);
    // The pattern checks only digit counts; this turns away values such as February 30 or hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    // Text without a zone is taken as local time and stays local; with a zone the result is
    // converted to UTC.
    if (zone.isEmpty())
        return QDateTime(date, time, QTimeZone::systemTimeZone());
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        // Dropping the colon makes "+05:30" and "+0530" alike: 5 hours and 30 minutes, or 19800
        // seconds. "+05" has no minutes and counts them as 0.
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}
} // namespace

std::optional<QDateTime> _ts(const Json& value) {
    if (value.is_number_integer()) {
        // Must come before the signed read: 18446744073709551615 would wrap to -1 there and pass
        // as a time just before the epoch.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(kMaxEpochMs))
            throw FormatException(QStringLiteral("time value out of range"));
        return fromMs(value.get<qint64>());
    }
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::toQString(value.get_ref<const std::string&>());
    // Only the digit form is trimmed; ISO text with a leading space gives no value.
    if (auto ms = fromDigits(text.trimmed()))
        return ms;
    return fromIso(text);
}

std::optional<QDateTime> _ts(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return _ts(*it);
}

QStringList _strList(const Json& obj, const char* key) {
    return json::textFormList(obj, key);
}

// Reads a field for the reader's checks alone and drops the result. For Time, an out-of-range
// number throws, while text that is no time passes.
void accept(const Json& obj, const char* key, Kind kind) {
    switch (kind) {
    case Kind::Text:
        json::optText(obj, key);
        break;
    case Kind::WholeNumber:
        json::optInteger(obj, key);
        break;
    case Kind::Flag:
        json::optBool(obj, key);
        break;
    case Kind::Object:
        json::optObject(obj, key);
        break;
    case Kind::List:
        json::textFormList(obj, key);
        break;
    case Kind::Time:
        _ts(obj, key);
        break;
    }
}

// Gives callers an object in place of an absent one, so they need not handle null.
Json objectOr(const Json& obj, const char* key) {
    return json::optObject(obj, key).value_or(Json::object());
}

} // namespace projectJson

} // namespace ks::inline models
