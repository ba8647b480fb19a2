/*
 * Unpacks a zip or tar archive with libarchive on a worker thread and reports failure to the
 * awaiting caller as an exception. The work runs as one loop: read a header, check the entry's
 * name, type and links, rewrite its path to a full one below the resolved destination, then write
 * header and data to disk. Helpers on the worker signal trouble by returning text, with empty
 * meaning success, and extract() turns that text into the throw. Entries are checked as the
 * archive streams, so those ahead of a refused one are already on disk.
 */
#include "updates/archive_extractor.h"

#include "shared/errors.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace ks::inline updates {

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

// libarchive gives null when it has recorded no error text, hence the fallback.
QString errorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// Pass the handle whose call failed, since reader and writer keep separate error texts. A fatal
// read gives "extract failed (-30): ..." followed by that text.
QString failed(archive* a, int code) {
    return QStringLiteral("extract failed (%1): %2").arg(code).arg(errorOf(a));
}

// Prefers the UTF-8 name and falls back to the raw bytes in the local encoding when no UTF-8 form
// is available. With neither, the empty result is refused by unsafeEntryReason().
QString entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// Copies the entry's data blocks from the reader to the disk writer.
int copyData(archive* reader, archive* writer) {
    for (;;) {
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader, &buffer, &size, &offset);
        if (read == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (read < ARCHIVE_OK)
            return read;
        // The offset goes along with the block because a sparse entry may skip ranges; writing the
        // blocks back to back would shift the data.
        const la_ssize_t written = archive_write_data_block(writer, buffer, size, offset);
        if (written < ARCHIVE_OK)
            return int(written);
    }
}

// Runs on a worker; gives the error text, empty on success.
QString extractAll(const QString& archivePath, const QString& destination) {
    // Entries are addressed by their full path below the destination, resolved first: the
    // disk writer refuses to write through any link on the way.
    const QString root = QFileInfo(destination).canonicalFilePath();
    // A missing folder resolves to an empty path. Without this stop, the entry "bin/app" would be
    // aimed at "/bin/app".
    if (root.isEmpty())
        return QStringLiteral("extract failed: the folder %1 does not exist").arg(destination);
    ReadArchive reader(archive_read_new(), &archive_read_free);
    WriteArchive writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer)
        return QStringLiteral("extract failed: out of memory");
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    // Absolute names are refused below before each entry is given its full path; the writer's
    // own guards against links and ".." stay on behind that check.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QByteArray path = QFile::encodeName(archivePath);
    if (const int opened = archive_read_open_filename(reader.get(), path.constData(), 64 * 1024);
        opened != ARCHIVE_OK)
        return failed(reader.get(), opened);

    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN)
            return failed(reader.get(), next);
        const QString name = entryName(entry);
        // Both values go into one arg() call, so a "%2" inside the entry's name is not taken for
        // the placeholder of the reason.
        if (const QString reason = LibArchiveExtractor::unsafeEntryReason(name); !reason.isEmpty())
            return QStringLiteral("the archive holds an unsafe entry \"%1\": %2").arg(name, reason);
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return QStringLiteral("the archive holds an unsafe entry \"%1\": only files and folders may be "
                                  "unpacked")
                .arg(name);
        // A hard link can carry the type of a regular file, so the type test above does not catch
        // it.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return QStringLiteral("the archive holds an unsafe entry \"%1\": links are not unpacked")
                .arg(name);
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
        // The slash after the root matters: for the root "/tmp/new", the path "/tmp/new2/a" shares
        // the prefix "/tmp/new" but not "/tmp/new/".
        if (!target.startsWith(root + QLatin1Char('/')))
            return QStringLiteral("the archive holds an unsafe entry \"%1\": it leaves the folder").arg(name);
        const QByteArray targetBytes = QFile::encodeName(target);
        archive_entry_set_pathname(entry, targetBytes.constData());
        if (const int header = archive_write_header(writer.get(), entry); header < ARCHIVE_WARN)
            return failed(writer.get(), header);
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            if (const int copied = copyData(reader.get(), writer.get()); copied < ARCHIVE_WARN)
                return failed(copied == ARCHIVE_FATAL ? reader.get() : writer.get(), copied);
        }
        if (const int finished = archive_write_finish_entry(writer.get()); finished < ARCHIVE_WARN)
            return failed(writer.get(), finished);
    }
    // Closing applies what the writer put off, such as folder times, and it can fail. Leaving it
    // to the deleter would lose that error.
    if (const int closed = archive_write_close(writer.get()); closed < ARCHIVE_WARN)
        return failed(writer.get(), closed);
    return {};
}

} // namespace

QString LibArchiveExtractor::unsafeEntryReason(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("it has no name");
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return QStringLiteral("absolute paths are not unpacked");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("backslashes are not unpacked");
    // Whole parts are compared: "a/../b" is refused although it would stay inside, while "a..b"
    // passes.
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QStringLiteral("it leaves the folder");
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("control characters are not unpacked");
    }
    return {};
}

QCoro::Task<void> LibArchiveExtractor::extract(QString archive, QString destination) {
    // The arguments are copied into the task, so the worker does not depend on the caller's
    // strings.
    QFuture<QString> running = QtConcurrent::run(extractAll, archive, destination);
    const QString error = co_await running;
    if (!error.isEmpty())
        throw PlainException(error);
}

} // namespace ks::inline updates
