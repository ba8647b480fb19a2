#include "updates_state/install_recovery.h"

#include "shared/errors.h"
#include "updates_state/file_writes.h"
#include "updates_state/install_layout.h"
#include "updates_state/install_lock.h"
#include "updates_state/update_info.h"

#include <QDir>
#include <QFileInfo>

namespace ks::inline updates {

namespace InstallRecovery {

namespace {
// Names in "versions" that begin with `prefix`, links included, without the prefix.
QStringList entriesAfter(const QString& versions, QLatin1String prefix) {
    QStringList names;
    const QStringList all = QDir(versions).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : all) {
        if (name.startsWith(prefix))
            names << name.mid(prefix.size());
    }
    return names;
}

void removeLeftover(const QString& path, QStringList& done) {
    if (!FileWrites::entryExists(path))
        return;
    if (FileWrites::clear(path))
        done << QStringLiteral("deleted %1").arg(path);
    else
        done << QStringLiteral("could not delete %1").arg(path);
}
} // namespace

QStringList run(const QString& root) {
    QStringList done;
    const QString versions = InstallLayout::versionsDir(root);
    const QString current = InstallLayout::currentFile(root);
    const QString launcher = InstallLayout::launcherFile(root);
    const QString newCurrent = InstallLayout::newCurrentFile(root);
    const QString newLauncher = InstallLayout::newLauncherFile(root);
    const QString oldLauncher = InstallLayout::oldLauncherFile(root);
    // A link at "versions" is not entered: what it points to is not the install's to change, and
    // the version running may be there.
    const bool haveVersions = FileWrites::isFolder(versions);
    if (!haveVersions && !FileWrites::entryExists(newCurrent) && !FileWrites::entryExists(newLauncher) &&
        !FileWrites::entryExists(oldLauncher))
        return done;

    // An install in another copy of the program holds the lock: what looks left over is its work.
    InstallLock lock(root);
    switch (lock.take()) {
    case InstallLock::Result::taken:
        break;
    case InstallLock::Result::held:
        return done;
    case InstallLock::Result::failed:
        done << QStringLiteral("could not lock %1: %2").arg(lock.path(), lock.failure());
        return done;
    }

    // Only files and folders of the install's own count; a link at one of their names is a
    // leftover like any other, and is removed as a link.
    try {
        if (haveVersions && FileWrites::isFile(newCurrent)) {
            const QString version = InstallLayout::versionIn(newCurrent);
            const QString folder = InstallLayout::versionDir(root, version);
            if (UpdateInfo::isSafeVersion(version) &&
                !FileWrites::entryExists(InstallLayout::stagingDir(root, version)) &&
                FileWrites::isFolder(folder) && QFileInfo(InstallLayout::programIn(folder)).isFile()) {
                if (FileWrites::isFile(newLauncher))
                    FileWrites::replace(newLauncher, launcher);
                FileWrites::replace(newCurrent, current);
                done << QStringLiteral("finished the switch to version %1").arg(version);
            }
        }
    } catch (const std::exception& e) {
        // Left as it is: the next start tries again, and the launcher still starts a version.
        done << QStringLiteral("could not finish the switch: ") + errorText(e);
        return done;
    }

    if (haveVersions) {
        for (const QString& name : entriesAfter(versions, InstallLayout::kReplacedPrefix)) {
            const QString aside = InstallLayout::replacedDir(root, name);
            const QString target = InstallLayout::versionDir(root, name);
            if (!UpdateInfo::isSafeVersion(name) || FileWrites::entryExists(target) ||
                !FileWrites::isFolder(aside)) {
                removeLeftover(aside, done);
                continue;
            }
            try {
                FileWrites::replace(aside, target);
                done << QStringLiteral("put version %1 back").arg(name);
            } catch (const std::exception& e) {
                done << QStringLiteral("could not put version %1 back: ").arg(name) + errorText(e);
            }
        }
        for (const QString& name : entriesAfter(versions, InstallLayout::kStagingPrefix))
            removeLeftover(InstallLayout::stagingDir(root, name), done);
    }
    for (const QString& path : {newCurrent, newLauncher, oldLauncher})
        removeLeftover(path, done);
    // Only an empty one: an install that made it and never got further.
    if (!done.isEmpty() && QDir(root).rmdir(QStringLiteral("versions")))
        done << QStringLiteral("deleted the empty %1").arg(versions);
    return done;
}

} // namespace InstallRecovery

} // namespace ks::inline updates
