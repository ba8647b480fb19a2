/*
 * Turns the time values of chat records into QDateTime. The read function chooses by the JSON
 * kind, and for text it tries a decimal integer before an ISO date, so "2024" means 2024
 * milliseconds after the epoch and not a year.
 */
#include "models/wire_time.h"

#include "shared/clock.h"

#include <QRegularExpression>

namespace ks::inline models {

namespace wireTime {

bool parseDecimal(const QString& text, qint64* value) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return false;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    // Digits too large for 64 bits pass the pattern but fail here: the result is false and the
    // caller's value stays untouched. A null pointer is accepted when only the answer matters.
    if (ok && value)
        *value = parsed;
    return ok;
}

QDateTime parseIso(const QString& text) {
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return parsed;
    // An offset-carrying time is kept as its instant in UTC, so that writing it back
    // (with "Z") names the same instant.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toUTC();
    return parsed;
}

QDateTime read(const Json& obj, const char* key, const QString& invalidMessage) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return Clock::instance().now();
    QDateTime result;
    if (it->is_number_integer()) {
        result = json::fromEpochMs(it->get<qint64>());
    } else if (it->is_string()) {
        const QString text = json::toQString(it->get_ref<const std::string&>());
        qint64 ms = 0;
        if (parseDecimal(text, &ms))
            result = json::fromEpochMs(ms);
        else
            result = parseIso(text);
        if (!result.isValid())
            throw FormatException(invalidMessage + QStringLiteral(": ") + text);
    }
    // Kinds that no branch handles, such as true or 1.5, arrive here with result still invalid,
    // and the message names the key and the kind.
    if (!result.isValid())
        throw FormatException(invalidMessage + QStringLiteral(": \"") + QString::fromUtf8(key) +
                              QStringLiteral("\" is ") + QLatin1String(json::typeName(*it)));
    return result;
}

} // namespace wireTime

} // namespace ks::inline models
