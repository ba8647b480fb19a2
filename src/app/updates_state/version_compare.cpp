/*
 * Orders two version texts by parsing each into numbers and a suffix, then comparing the numbers
 * first and the suffixes on a tie.
 */
#include "updates_state/version_compare.h"

#include <QList>

namespace ks::inline updates {

namespace {
struct ParsedVersion {
    QList<qint64> numbers;
    QString suffix;
};

ParsedVersion parse(const QString& text) {
    QString v = text.trimmed();
    if (v.startsWith(QLatin1Char('v')))
        v.remove(0, 1);
    ParsedVersion parsed;
    QString core = v;
    // The first '-' or '+' ends the numbers: "v1.4.0-rc-2" gives 1, 4, 0 and the suffix "rc-2".
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('-') || v[i] == QLatin1Char('+')) {
            core = v.left(i);
            parsed.suffix = v.mid(i + 1);
            break;
        }
    }
    for (const QString& part : core.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = part.trimmed().toLongLong(&ok, 10);
        // A number too large for 64 bits also fails to convert and becomes 0. The slot is kept so
        // that later parts hold their positions.
        parsed.numbers.append(ok ? n : 0);
    }
    return parsed;
}
} // namespace

int compareVersions(const QString& given, const QString& builtIn) {
    const ParsedVersion a = parse(given);
    const ParsedVersion b = parse(builtIn);
    const qsizetype length = std::max(a.numbers.size(), b.numbers.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < a.numbers.size() ? a.numbers[i] : 0;
        const qint64 y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    if (a.suffix == b.suffix)
        return 0;
    if (a.suffix.isEmpty())
        return 1;
    if (b.suffix.isEmpty())
        return -1;
    // This is text order, not numeric: "rc10" sorts before "rc9".
    const int order = QString::compare(a.suffix, b.suffix, Qt::CaseSensitive);
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

} // namespace ks::inline updates
