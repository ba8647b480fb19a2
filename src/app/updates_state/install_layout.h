#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline updates {

// The folders and files of an install, on every system the same: "app/ks_chat.exe" (the first,
// flat install), "versions/<version>/app/ks_chat.exe" (each update), "versions/.staging-<version>"
// (an update being unpacked), "current.txt" (the version to start) and "Start-Kestrova.bat" (the
// launcher that starts it). While an install switches to a new version, the files it replaces
// have their new text beside them ("current.txt.tmp", "Start-Kestrova.bat.tmp"), the old launcher
// a copy ("Start-Kestrova.bat.bak") and an old folder of the new version's name another name
// ("versions/.replaced-<version>"), so that a failed switch can give everything back; and
// while an install works, ".install.lock" keeps another copy of the program from taking its
// working files for leftovers.
namespace InstallLayout {

// The launcher's text, byte for byte (647 bytes, every line ending in a line feed).
QByteArray launcherText();

// The last name of a path, either separator: "" when there is none.
QString lastName(const QString& path);
// The root of the install that holds the program at `executablePath`: the same folder whether
// the flat install or a versioned one runs.
QString installRootFor(const QString& executablePath);
// The version folder's name when `executablePath` runs from "versions/<name>/app", else none.
std::optional<QString> runningVersionFolder(const QString& executablePath);

QString programIn(const QString& appParent); // <appParent>/app/ks_chat.exe
QString versionsDir(const QString& root);
QString versionDir(const QString& root, const QString& version);
// A version's folder while it is being unpacked, and an installed version's while it is set
// aside for a re-install: their names in "versions" begin with these.
inline constexpr QLatin1String kStagingPrefix(".staging-");
inline constexpr QLatin1String kReplacedPrefix(".replaced-");
QString stagingDir(const QString& root, const QString& version);
QString replacedDir(const QString& root, const QString& version);
QString currentFile(const QString& root);
QString launcherFile(const QString& root);
// Where an install writes the next "current.txt" and launcher before it renames them into place,
// and where it keeps the launcher it replaces: the recovery of an interrupted install looks there.
QString newCurrentFile(const QString& root);
QString newLauncherFile(const QString& root);
QString oldLauncherFile(const QString& root);
// Held by an install, and by the recovery of an interrupted one, while it changes the root.
QString lockFile(const QString& root);

// The version a file of the install names ("current.txt" or the next one), trimmed; empty when
// there is none or it cannot be read.
QString versionIn(const QString& path);
// The version "current.txt" names.
QString currentVersion(const QString& root);
// Deletes every version folder except those named in `keep` and those beginning with ".";
// files and links stay, and what cannot be deleted is left. Nothing is followed through a link,
// "versions" itself included. Gives the names deleted.
QStringList pruneVersions(const QString& root, const QStringList& keep);
// The program a relaunch starts: the version "current.txt" names when its program exists,
// else the flat install's program when it exists, else none.
std::optional<QString> relaunchTarget(const QString& root);

} // namespace InstallLayout

} // namespace ks::inline updates
