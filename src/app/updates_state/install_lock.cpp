#include "updates_state/install_lock.h"

#include "updates_state/file_writes.h"
#include "updates_state/install_layout.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryFile>
#include <limits>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ks::inline updates {

namespace {

// A lock file holds a few short lines; more than this is not one.
constexpr qint64 kMaxLockBytes = 4096;

// The program a lock file names, from the lines QLockFile writes: its process id, its name and
// the machine it runs on. None when the file does not say.
struct Owner {
    qint64 pid = 0;
    QString host;
};

std::optional<Owner> ownerIn(const QByteArray& content) {
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 3)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = lines[0].trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return Owner{pid, QString::fromUtf8(lines[2].trimmed())};
}

// A lock taken on another machine (the root on a network share): whether its program still runs
// cannot be told from here.
bool takenElsewhere(const std::optional<Owner>& owner) {
    return owner && !owner->host.isEmpty() && owner->host != QSysInfo::machineHostName();
}

#ifdef Q_OS_WIN
// A holder keeps its lock file open, and lets no one delete it meanwhile, until it lets the lock
// go or its program ends: a lock file that can be deleted has no holder.
bool removeIfAbandoned(const QString& path) {
    QByteArray content;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        content = file.read(kMaxLockBytes);
    file.close();
    if (takenElsewhere(ownerIn(content)))
        return false;
    return DeleteFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16())) ||
           GetLastError() == ERROR_FILE_NOT_FOUND;
}
#else
// A holder keeps an exclusive flock on its lock file until it lets the lock go or its program
// ends: a lock file that this process can flock has no holder. Where the file system keeps no
// such locks, the process the file names decides.
bool removeIfAbandoned(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool abandoned = true;
    const bool flocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!flocked && errno == EWOULDBLOCK)
        abandoned = false;
    QByteArray content;
    while (abandoned && content.size() < kMaxLockBytes) {
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(chunk, got);
    }
    const std::optional<Owner> owner = ownerIn(content);
    if (takenElsewhere(owner))
        abandoned = false;
    else if (abandoned && !flocked && owner && owner->pid <= std::numeric_limits<pid_t>::max() &&
             (::kill(pid_t(owner->pid), 0) == 0 || errno == EPERM))
        abandoned = false;
    // Only the file judged goes: still at that name, and flocked by this process meanwhile.
    struct stat opened {};
    struct stat named {};
    const bool removed = abandoned && ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 &&
                         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                         ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}
#endif

} // namespace

InstallLock::InstallLock(const QString& root) : m_path(InstallLayout::lockFile(root)), m_lock(m_path) {
    // A lock is stale by its holder, never by its age: an install may take long.
    m_lock.setStaleLockTime(0);
}

InstallLock::Result InstallLock::take() {
    m_failure.clear();
    // QLockFile reads the lock it finds at its name (and at the name it works with while it
    // takes one over) through whatever is there: a link or another kind of entry, which no
    // install makes, goes first, as a link.
    for (const QString& name : {m_path, m_path + QStringLiteral(".rmlock")}) {
        if (FileWrites::entryExists(name) && !FileWrites::isFile(name) && !FileWrites::isFolder(name))
            FileWrites::removeFile(name);
    }
    if (m_lock.tryLock(0))
        return Result::taken;
    if (m_lock.error() == QLockFile::LockFailedError) {
        if (FileWrites::isFolder(m_path)) {
            m_failure = QStringLiteral("a folder is in its place");
            return Result::failed;
        }
        // QLockFile takes over a lock whose program ended, but keeps one that names no program
        // (left empty, or unreadable) for good, and never asks whether anyone still holds it:
        // whatever no running install holds is taken over here.
        const bool cleared =
            FileWrites::isFile(m_path) ? removeIfAbandoned(m_path) : FileWrites::removeFile(m_path);
        if (!cleared)
            return Result::held;
        if (m_lock.tryLock(0))
            return Result::taken;
        if (m_lock.error() == QLockFile::LockFailedError)
            return Result::held;
    }
    // QLockFile does not say why it could not make its file: a file made the same way beside it
    // does.
    QTemporaryFile probe(m_path + QStringLiteral("-XXXXXX"));
    const QByteArray lockSized(256, '\n');
    if (!probe.open() || probe.write(lockSized) != lockSized.size() || !probe.flush())
        m_failure = probe.errorString();
    else
        m_failure = m_lock.error() == QLockFile::PermissionError
                        ? QStringLiteral("permission denied")
                        : QStringLiteral("the lock file cannot be written");
    return Result::failed;
}

} // namespace ks::inline updates
