#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline shared {

// Paths of the host machine, which the backend and the sandbox describe in Windows form
// while this build may run elsewhere. Pure functions: the rules are tested with Windows
// examples on any system.
namespace HostPath {
enum class Style { Windows, Posix };

Style nativeStyle();
QChar separator(Style style);

// The pieces of a path split at both "/" and "\", empty pieces dropped.
QStringList split(const QString& path);
// `base` and `child` joined with the style's separator, without doubling one.
QString join(const QString& base, const QString& child, Style style);
QString join(const QString& base, const QString& child);

// Whether two paths name the same place: separators are alike, and Windows paths compare
// without regard to letter case.
bool same(const QString& a, const QString& b, Style style);
// Whether `path` lies strictly below `base` (no ".." piece can move it out).
bool isBelow(const QString& path, const QString& base, Style style);

// Whether an id from outside (a project's, a tag's) may become one folder or file name on any
// system: not empty, blank or only dots; no separator, drive colon, escape ("%2e%2e" is ".."
// to anything that decodes it), control character or character Windows refuses; no Windows
// device name ("CON", "nul.txt"); no blank or dot at its end, which Windows drops; at most
// 128 characters.
bool isSafeName(const QString& name);

// The user's home folder: USERPROFILE when it is set and not empty, else HOME; none when
// neither names a folder. The one rule of the whole application.
std::optional<QString> homeFolder();

// The sandbox's files root and its folder in the home folder.
inline constexpr char kSandboxRoot[] = "/kestrova-files";
// A sandbox path ("/kestrova-files" followed by "/" or nothing, without "..") as the host
// sees it below `home`; none for any other path.
std::optional<QString> sandboxToHost(const QString& home, const QString& sandboxPath, Style style);
} // namespace HostPath

} // namespace ks::inline shared
