#include "updates_state/install_lock.h"

#include "updates_state/file_writes.h"
#include "updates_state/install_layout.h"

#include <QFile>
#include <QSysInfo>
#include <optional>

#ifdef Q_OS_WIN
#include <QDir>
#include <QTemporaryFile>
#include <windows.h>
#else
#include <QByteArrayList>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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
// A round of taking that lost to another copy changing the lock meanwhile starts again; a copy
// that keeps losing is told the lock is held, as another copy is taking it.
constexpr int kMaxRounds = 64;

// A file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// 0 when this process now holds the exclusive flock on `fd`, else why not (EWOULDBLOCK: another
// holds it).
int tryFlock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Whether the open file `fd` is the one at `name` now (not one removed from there meanwhile).
bool isAtName(int fd, const QByteArray& name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// What is at `name` and is neither a file nor a folder: nothing an install makes.
bool isStranger(const QByteArray& name) {
    struct stat there {};
    return ::lstat(name.constData(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode);
}

bool isFolderAt(const QByteArray& name) {
    struct stat there {};
    return ::lstat(name.constData(), &there) == 0 && S_ISDIR(there.st_mode);
}

QByteArray readUpTo(int fd, qint64 limit) {
    QByteArray content;
    while (content.size() < limit) {
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(chunk, got);
    }
    return content;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

// The running program's file name, as QLockFile finds it for a process: read from the system,
// which is safe on any thread.
QByteArray programName() {
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0)
        return {};
    QByteArray path(target, length);
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return path.mid(path.lastIndexOf('/') + 1);
}

// As QLockFile writes it, so that an old copy of the program, which takes this lock through
// QLockFile, sees whose lock it is and that its program still runs.
QByteArray lockContent() {
    return QByteArray::number(qint64(::getpid())) + '\n' + programName() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

// Why a change at the lock's name failed: a folder that takes no changes says so.
QString changeFailure(int error) {
    const QString system = qt_error_string(error);
    if (error == EACCES || error == EPERM || error == EROFS)
        return QStringLiteral("the install folder is not writable: ") + system;
    return system;
}

QString lockingFailure(int error) {
    return QStringLiteral("the install folder's file system keeps no locks: ") + qt_error_string(error);
}
#endif

} // namespace

void InstallLock::step(Step reached) const {
    if (m_stepHook)
        m_stepHook(reached);
}

#ifdef Q_OS_WIN
InstallLock::InstallLock(const QString& root) : m_path(InstallLayout::lockFile(root)), m_lock(m_path) {
    // A lock is stale by its holder, never by its age: an install may take long.
    m_lock.setStaleLockTime(0);
}

InstallLock::~InstallLock() = default;

// QLockFile holds its file from the moment it makes it (open, and not to be deleted), so a
// lock file that can be deleted has no holder, and of two copies that make a new one after it
// exactly one succeeds.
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
#else
InstallLock::InstallLock(const QString& root) : m_path(InstallLayout::lockFile(root)) {}

InstallLock::~InstallLock() {
    release();
}

void InstallLock::release() {
    if (m_fd < 0)
        return;
    // Removed while still locked, so that no copy takes it for a lock left there; a copy that
    // opened it meanwhile finds it gone once it gets the flock.
    const QByteArray name = QFile::encodeName(m_path);
    if (isAtName(m_fd, name))
        ::unlink(name.constData());
    ::close(std::exchange(m_fd, -1));
}

// The lock is the flock on the file at the lock's name, and exactly one copy gets it whatever
// the order of the copies' steps:
// - A file leaves that name only at the hands of a copy that holds its flock: its holder letting
//   it go, or a taker taking over a file no one holds. A copy holds the lock only once it has
//   checked, holding the flock, that its file is still the one at the name; until it lets go, no
//   one else can remove that file or lock it, so no second holder can pass that check.
// - A copy that locks a file which left the name after it opened it (let go by its holder, or
//   taken over by another copy) finds another file, or none, there, and starts again.
// - A new file is made exclusively and empty, and locked only after. A copy that finds it in
//   between and locks it first takes it for a lock left empty, removes it and makes its own; the
//   maker then finds its file gone and starts again. So a lock left empty or half written (a
//   kill, a power cut) is taken over as any other lock left there is.
// - A copy killed at any step leaves at most a file that no one holds (the system lets its flocks
//   go), which the next copy takes over, or none.
// - Something else at the name (a link, a pipe) goes only while the copy removing it holds the
//   flock of the install folder, and only when it is still not a file: a lock file is made there
//   only once that entry is gone, so two copies clearing it at once cannot remove the lock file
//   one of them made meanwhile.
InstallLock::Result InstallLock::take() {
    m_failure.clear();
    if (m_fd >= 0)
        return Result::taken;
    const QByteArray name = QFile::encodeName(m_path);
    // QLockFile, with which an old copy of the program takes this lock, reads what it finds at
    // this name and at the one it takes a lock over with, through a link too.
    const QByteArray aside = name + ".rmlock";
    for (int round = 0; round < kMaxRounds; ++round) {
        if (isStranger(name) || isStranger(aside)) {
            if (const std::optional<Result> stopped = clearStrangers({name, aside}))
                return *stopped;
            continue;
        }
        if (isFolderAt(name)) {
            m_failure = QStringLiteral("a folder is in its place");
            return Result::failed;
        }
        bool made = true;
        int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            // Locked for writing where it can be (a network file system locks only such files),
            // else for reading, which is enough to find whether anyone holds it.
            fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
                fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // Gone meanwhile, or something else put there: looked at again.
            if (fd < 0 && (errno == ENOENT || errno == ELOOP || errno == EISDIR))
                continue;
            if (fd < 0) {
                m_failure = QStringLiteral("the lock there cannot be read: ") + qt_error_string(errno);
                return Result::failed;
            }
        } else if (fd < 0) {
            m_failure = changeFailure(errno);
            return Result::failed;
        }
        Descriptor file(fd);
        step(made ? Step::made : Step::opened);
        if (const int error = tryFlock(fd)) {
            if (error == EWOULDBLOCK)
                return Result::held;
            m_failure = lockingFailure(error);
            return Result::failed;
        }
        step(Step::locked);
        struct stat opened {};
        if (!isAtName(fd, name) || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        step(Step::checked);
        if (!made) {
            // No one holds it: its holder ended, or its maker has not locked it yet and will find
            // it gone.
            if (takenElsewhere(ownerIn(readUpTo(fd, kMaxLockBytes))))
                return Result::held;
            if (::unlink(name.constData()) != 0) {
                m_failure = changeFailure(errno);
                return Result::failed;
            }
            step(Step::removed);
            continue;
        }
        if (!writeAll(fd, lockContent()) || (::fdatasync(fd) != 0 && errno != EINVAL)) {
            const int error = errno;
            ::unlink(name.constData());
            m_failure = changeFailure(error);
            return Result::failed;
        }
        m_fd = file.release();
        return Result::taken;
    }
    return Result::held;
}

std::optional<InstallLock::Result> InstallLock::clearStrangers(const QByteArrayList& names) {
    const QByteArray folderName = QFile::encodeName(QFileInfo(m_path).path());
    Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        m_failure = qt_error_string(errno);
        return Result::failed;
    }
    if (const int error = tryFlock(folder.get())) {
        if (error == EWOULDBLOCK)
            return Result::held;
        m_failure = lockingFailure(error);
        return Result::failed;
    }
    step(Step::clearing);
    for (const QByteArray& name : names) {
        if (isStranger(name) && ::unlink(name.constData()) != 0 && errno != ENOENT) {
            m_failure = changeFailure(errno);
            return Result::failed;
        }
    }
    return std::nullopt;
}
#endif

} // namespace ks::inline updates
