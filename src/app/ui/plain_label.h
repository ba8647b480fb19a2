#pragma once

#include <QString>

namespace ks::inline ui {

// A status, kind or type the backend names in code ("needs_review", "AWAITING_APPROVAL",
// "PLATFORM_SERVICE") read as words: separators become blanks, only the first letter is upper case.
// The screens use it for the values they have no label of their own for.
QString labelFromCode(const QString& code);

} // namespace ks::inline ui
