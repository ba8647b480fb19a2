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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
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

bool removeFile(const QString& path) {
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
            cleared = removeFile(entry.filePath()) && cleared;
    }
    return cleared && QDir().rmdir(path);
}
} // namespace

bool clear(const QString& path) {
    const QFileInfo info(path);
    if (isLink(info))
        return removeLink(path);
    if (!info.exists())
        return true;
    return info.isDir() ? clearFolder(path) : removeFile(path);
}

bool entryExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || isLink(info);
}

} // namespace FileWrites

} // namespace ks::inline updates
