#pragma once

#include <QLockFile>
#include <QString>

namespace ks::inline updates {

// The lock an install, and the recovery of an interrupted one, holds on an install root
// (".install.lock") while it changes the root, so that another copy of the program does not
// take its working files for leftovers. Released when it goes.
//
// A lock no install holds any more is taken over: one left empty or unreadable (a power cut
// between the file's making and its first write), one whose program ended, and anything else
// at its name that no install made (a link, removed as a link). A lock held by a running
// install is not. Another copy of the program sees a lock as held as long as its holder keeps
// it, which QLockFile does; an old copy of the program reads this lock as it reads its own.
class InstallLock {
public:
    explicit InstallLock(const QString& root);

    enum class Result { taken, held, failed };
    // Tries once, without waiting. Fails (with `failure` saying why) when the lock file cannot be
    // made, for a full or read-only disk, or when a folder is at its name.
    Result take();
    QString path() const { return m_path; }
    QString failure() const { return m_failure; }

private:
    QString m_path;
    QLockFile m_lock;
    QString m_failure;
};

} // namespace ks::inline updates
