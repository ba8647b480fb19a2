#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

namespace ks::inline shared {

using QueryParams = std::vector<std::pair<QString, QString>>;

namespace Uri {
// An identifier placed in a URL path as exactly one segment: "/", "?", "#", "%" and
// spaces are percent-encoded, and "." or ".." cannot move along the path (they reach
// the server as the literal text "%2E%2E", which names nothing).
QString pathSegment(const QString& id);
// Percent-encodes only what may not stand in a path (a "/" inside stays a separator).
QString pathAsIs(const QString& path);
// One query value encoded as a URI component.
QString component(const QString& value);
// Form-encoded query text of the pairs in their order ("a=1&b=x+y").
QString formQuery(const QueryParams& params);
// base + path (already encoded) + "?" + query when params are given; never a bare "?".
QUrl build(const QString& base, const QString& encodedPath, const std::optional<QueryParams>& params = {});
} // namespace Uri

} // namespace ks::inline shared
