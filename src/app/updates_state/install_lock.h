#pragma once

#include <QString>
#include <functional>

#ifdef Q_OS_WIN
#include <QLockFile>
#else
#include <QByteArrayList>
#include <optional>
#endif

namespace ks::inline updates {

// The lock an install, and the recovery of an interrupted one, holds on an install root
// (".install.lock") while it changes the root, so that another copy of the program does not
// take its working files for leftovers. Released when it goes.
//
// A lock no install holds any more is taken over: one left empty or unreadable (a power cut
// between the file's making and its first write), one whose program ended, and anything else
// at its name that no install made (a link, removed as a link). A lock held by a running
// install is not, and of copies that take it at the same moment exactly one gets it. Another
// copy of the program sees a lock as held as long as its holder keeps it; an old copy of the
// program reads this lock as it reads its own.
class InstallLock {
public:
    explicit InstallLock(const QString& root);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    enum class Result { taken, held, failed };
    // Tries once, without waiting. Fails (with `failure` saying why) when the lock file cannot be
    // made or a lock left there cannot be taken over: a full disk, an install folder that is not
    // writable, a folder at its name.
    Result take();
    QString path() const { return m_path; }
    QString failure() const { return m_failure; }

    // The points between the steps of a take, where a test holds a taker back while another
    // takes: it has made a new lock file, or opened the one that was there; it has locked what it
    // opened; it has checked that what it locked is the file at the lock's name; it has removed a
    // lock left there; it holds the folder to clear something else at the lock's name.
    enum class Step { made, opened, locked, checked, removed, clearing };
    void setStepHookForTests(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }

private:
    void step(Step reached) const;

    QString m_path;
    QString m_failure;
    std::function<void(Step)> m_stepHook;
#ifdef Q_OS_WIN
    QLockFile m_lock;
#else
    void release();
    // Clears what is at `names` and is neither a file nor a folder; none when it went on.
    std::optional<Result> clearStrangers(const QByteArrayList& names);
    int m_fd = -1;
#endif
};

} // namespace ks::inline updates
