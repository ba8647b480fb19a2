#pragma once

#include <QString>

namespace ks::inline auth {

// The "[Auth]" lines of the debug log. Error texts may quote a URL, and the query of a
// sign-in URL carries codes, state values or keys: every query is cut before it is written.
namespace AuthLog {
void line(const QString& text);
// The text with the query of each URL replaced by "?…".
QString withoutQueries(const QString& text);
} // namespace AuthLog

} // namespace ks::inline auth
