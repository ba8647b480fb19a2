/*
 * Turns an identifier into a slash plus one encoded path segment, refusing the three values that
 * cannot stand as one.
 */
#include "api/api_path.h"

#include "shared/errors.h"
#include "shared/uri.h"

namespace ks::inline api {

namespace apiPath {
QString segment(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw FormatException(QStringLiteral("\"%1\" cannot name a path segment").arg(id));
    return QLatin1Char('/') + Uri::pathSegment(id);
}
} // namespace apiPath

} // namespace ks::inline api
