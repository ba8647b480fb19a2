#pragma once

#include <QString>

namespace ks::inline api {

namespace apiPath {
// "/" + the identifier as exactly one path segment. An identifier that cannot be one
// ("", "." or "..", which URL handling collapses into the parent path) fails with
// FormatException before anything is sent: a request must never reach another route.
QString segment(const QString& id);
} // namespace apiPath

} // namespace ks::inline api
