/*
 * Filters every auth log line through one regular expression that keeps a URL's scheme, host and
 * path, and its fragment, but drops the query.
 */
#include "auth/auth_log.h"

#include "shared/debug_log.h"

#include <QRegularExpression>

namespace ks::inline auth {

namespace AuthLog {
QString withoutQueries(const QString& text) {
    static const QRegularExpression query(
        QStringLiteral(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)\?[^\s#]*)"));
    QString out = text;
    out.replace(query, QStringLiteral("\\1?…"));
    return out;
}

void line(const QString& text) {
    DebugLog::line("[Auth]", withoutQueries(text));
}
} // namespace AuthLog

} // namespace ks::inline auth
