#pragma once

#include <QString>
#include <exception>

namespace ks::inline shared {

// The failure as a screen shows it: a reply the JSON parser could not read is said in plain
// words (the parser's detail belongs in the log); anything else as `errorText`.
QString shownErrorText(const std::exception& e);
// What a screen says for a reply that could not be read.
const QString& unreadableAnswerText();

} // namespace ks::inline shared
