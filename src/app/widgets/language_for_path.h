#pragma once

#include <QString>
#include <optional>

namespace ks::inline widgets {

// The highlighting language of a file, from the text after the last "." of its path.
std::optional<QString> languageForPath(const QString& path);
// True for ".md" and ".markdown" files, in any letter case.
bool isMarkdownPath(const QString& path);

} // namespace ks::inline widgets
