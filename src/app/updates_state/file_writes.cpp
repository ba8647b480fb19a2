#include "updates_state/file_writes.h"

#include "shared/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ks::inline updates {

namespace FileWrites {

void writeNew(const QString& path, const QByteArray& bytes) {
    // Whatever is at the name goes first, a link as a link; the new file is then made there
    // exclusively, which no link can redirect: one planted meanwhile makes the open fail.
    if (isFolder(path))
        throw PlainException(QStringLiteral("cannot write %1: a folder is in its place").arg(path));
    if (!removeFile(path))
        throw PlainException(QStringLiteral("cannot write %1: what is there cannot be removed").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw PlainException(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    bool written = file.write(bytes) == bytes.size() && file.flush();
    QString reason = file.errorString();
    // On disk before it takes another file's place: a crash must not leave an empty
    // "current.txt" behind.
#ifdef Q_OS_WIN
    if (written && !FlushFileBuffers(HANDLE(_get_osfhandle(file.handle())))) {
        written = false;
        reason = qt_error_string(int(GetLastError()));
    }
#else
    if (written && ::fsync(file.handle()) != 0) {
        written = false;
        reason = qt_error_string(errno);
    }
#endif
    file.close();
    if (written && file.error() != QFileDevice::NoError) {
        written = false;
        reason = file.errorString();
    }
    if (!written) {
        QFile::remove(path);
        throw PlainException(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
}

void replace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // A folder is only ever moved to a free name: the system refuses "replace" for folders.
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (!QFileInfo(from).isDir())
        flags |= MOVEFILE_REPLACE_EXISTING;
    const bool moved = MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                                   reinterpret_cast<const wchar_t*>(to.utf16()), flags);
    const QString reason = moved ? QString() : qt_error_string(int(GetLastError()));
#else
    const bool moved =
        std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    const QString reason = moved ? QString() : qt_error_string(errno);
#endif
    if (!moved)
        throw PlainException(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, reason));
}

namespace {
bool isLink(const QFileInfo& info) {
    return info.isSymLink() || info.isJunction();
}

bool removeLink(const QString& path) {
#ifdef Q_OS_WIN
    // A link to a folder, and a junction, is a folder entry of its own: removing that entry
    // leaves the folder it points to alone.
    if (RemoveDirectoryW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16())))
        return true;
#endif
    return QFile::remove(path);
}

bool removeWritable(const QString& path) {
    if (QFile::remove(path))
        return true;
    // A read-only file (as an unpacked archive may hold) goes once it may be written.
    QFile file(path);
    return file.setPermissions(file.permissions() | QFileDevice::WriteUser) && file.remove();
}

bool clearFolder(const QString& path) {
    bool cleared = true;
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (isLink(entry))
            cleared = removeLink(entry.filePath()) && cleared;
        else if (entry.isDir())
            cleared = clearFolder(entry.filePath()) && cleared;
        else
            cleared = removeWritable(entry.filePath()) && cleared;
    }
    return cleared && QDir().rmdir(path);
}
} // namespace

bool clear(const QString& path) {
    return isFolder(path) ? clearFolder(path) : removeFile(path);
}

bool removeFile(const QString& path) {
    const QFileInfo info(path);
    if (isLink(info))
        return removeLink(path);
    if (!info.exists())
        return true;
    return !info.isDir() && removeWritable(path);
}

bool entryExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || isLink(info);
}

bool isLink(const QString& path) {
    return isLink(QFileInfo(path));
}

bool isFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !isLink(info);
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !isLink(info);
}

void requireFolder(const QString& path) {
    if (isLink(path))
        throw PlainException(QStringLiteral("%1 is a link, not a folder").arg(path));
    if (!isFolder(path))
        throw PlainException(QStringLiteral("%1 is not a folder").arg(path));
}

void makeFolder(const QString& path) {
    if (entryExists(path))
        throw PlainException(QStringLiteral("cannot create %1: something else is in its place").arg(path));
    // Only the last name is made, and only when nothing is there: a link planted meanwhile makes
    // it fail rather than be followed.
    if (!QDir().mkdir(path))
        throw PlainException(QStringLiteral("cannot create %1").arg(path));
}

bool ensureFolder(const QString& path) {
    if (isFolder(path))
        return false;
    if (isLink(path) && !removeLink(path))
        throw PlainException(QStringLiteral("cannot remove the link %1").arg(path));
    makeFolder(path);
    return true;
}

} // namespace FileWrites

} // namespace ks::inline updates
