/*
 * Builds the literal in one pass over the UTF-16 units, writing each quote character twice: it's
 * becomes 'it''s', and an empty value becomes ''.
 */
#include "shared/powershell_literal.h"

namespace ks::inline shared {

QString powerShellLiteral(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'\'' || u == u'\u2018' || u == u'\u2019' || u == u'\u201B')
            out += c;
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

} // namespace ks::inline shared
