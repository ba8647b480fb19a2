#pragma once

#include <QString>

namespace ks::inline shared {

// A value as a single-quoted PowerShell string literal. PowerShell ends such a literal at any
// of four quote characters (', U+2018, U+2019, U+201B), so each of them inside the value is
// doubled: a path or name can never close the literal and add commands of its own.
QString powerShellLiteral(const QString& value);

} // namespace ks::inline shared
