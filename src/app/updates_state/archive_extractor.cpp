#include "updates_state/archive_extractor.h"

#include "shared/errors.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <limits>
#include <memory>

namespace ks::inline updates {

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

QString errorOf(archive* a) {
    const char* text = archive_error_string(a);
    QString message = text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
    // The disk writer says only "Write failed"; the system's reason (a full disk, a file too
    // large) is in the error number.
    if (const int number = archive_errno(a); number > 0) {
        const QString reason = qt_error_string(number);
        if (!message.contains(reason))
            message += QStringLiteral(" (") + reason + QLatin1Char(')');
    }
    return message;
}

QString failed(archive* a, int code) {
    return QStringLiteral("extract failed (%1): %2").arg(code).arg(errorOf(a));
}

QString cannotWrite(const QString& name, archive* writer) {
    return QStringLiteral("extract failed: cannot write \"%1\": %2").arg(name, errorOf(writer));
}

QString sizeText(qint64 bytes) {
    return QLocale(QLocale::English, QLocale::UnitedStates).formattedDataSize(bytes);
}

QString entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

ReadArchive openReader(const QString& archivePath, QString* error) {
    ReadArchive reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        *error = QStringLiteral("extract failed: out of memory");
        return reader;
    }
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    const QByteArray path = QFile::encodeName(archivePath);
    if (const int opened = archive_read_open_filename(reader.get(), path.constData(), 64 * 1024);
        opened != ARCHIVE_OK)
        *error = failed(reader.get(), opened);
    return reader;
}

// Why an entry may not be unpacked at all, or empty.
QString refusedEntry(archive_entry* entry, const QString& name) {
    if (const QString reason = LibArchiveExtractor::unsafeEntryReason(name); !reason.isEmpty())
        return QStringLiteral("the archive holds an unsafe entry \"%1\": %2").arg(name, reason);
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return QStringLiteral("the archive holds an unsafe entry \"%1\": only files and folders may be "
                              "unpacked")
            .arg(name);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return QStringLiteral("the archive holds an unsafe entry \"%1\": links are not unpacked").arg(name);
    return {};
}

// The bytes unpacked so far against the most the archive may give.
struct Budget {
    qint64 allowed = 0;
    qint64 used = 0;
    QString overText; // the refusal once `used` passes `allowed`

    bool take(qint64 bytes) {
        used += bytes;
        return used <= allowed;
    }
};

Budget budgetFor(const QString& archivePath, const ExtractLimits& limits) {
    const qint64 archiveBytes = std::max<qint64>(QFileInfo(archivePath).size(), 1);
    const qint64 ratio = std::max<qint64>(limits.maxRatio, 1);
    const qint64 byRatio = archiveBytes > std::numeric_limits<qint64>::max() / ratio
                               ? std::numeric_limits<qint64>::max()
                               : archiveBytes * ratio;
    Budget budget;
    if (byRatio < limits.maxTotalBytes) {
        budget.allowed = byRatio;
        budget.overText = QStringLiteral("the archive would unpack to more than %1 times its own size (%2), "
                                         "so it was not unpacked")
                              .arg(limits.maxRatio)
                              .arg(sizeText(archiveBytes));
    } else {
        budget.allowed = limits.maxTotalBytes;
        budget.overText = QStringLiteral("the archive would unpack to more than %1, so it was not unpacked")
                              .arg(sizeText(limits.maxTotalBytes));
    }
    return budget;
}

// Reads the next entry's header and judges its name: gives the reason the archive is refused,
// else empty with `entry` null at the archive's end. Both passes read entries this way.
QString nextEntry(archive* reader, archive_entry** entry, QString* name) {
    const int next = archive_read_next_header(reader, entry);
    if (next == ARCHIVE_EOF) {
        *entry = nullptr;
        return {};
    }
    if (next < ARCHIVE_WARN)
        return failed(reader, next);
    *name = entryName(*entry);
    return refusedEntry(*entry, *name);
}

// Reads the data of the current entry without keeping it, adding what it unpacks to `budget`.
// Only for entries whose header declares no size.
QString measureData(archive* reader, Budget& budget) {
    for (;;) {
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader, &buffer, &size, &offset);
        if (read == ARCHIVE_EOF)
            return {};
        if (read < ARCHIVE_OK)
            return failed(reader, read);
        if (!budget.take(qint64(size)))
            return budget.overText;
    }
}

// The first pass: every entry judged and every size added up before anything is written.
// Gives the error text, empty when the archive may be unpacked; `needed` is the bytes it unpacks to.
QString survey(const QString& archivePath, Budget budget, qint64* needed) {
    QString error;
    ReadArchive reader = openReader(archivePath, &error);
    if (!error.isEmpty())
        return error;
    for (;;) {
        archive_entry* entry = nullptr;
        QString name;
        if (const QString refused = nextEntry(reader.get(), &entry, &name); !refused.isEmpty())
            return refused;
        if (!entry)
            break;
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        if (archive_entry_size_is_set(entry)) {
            if (!budget.take(std::max<qint64>(archive_entry_size(entry), 0)))
                return budget.overText;
        } else if (const QString measured = measureData(reader.get(), budget); !measured.isEmpty()) {
            return measured;
        }
    }
    *needed = budget.used;
    return {};
}

// Copies the entry's data blocks from the reader to the disk writer. Every short or failed
// write is an error: the disk writer reports a failed write (a full disk) only as a warning.
// `extent` receives the file's length as written.
QString copyData(archive* reader, archive* writer, const QString& name, Budget& budget,
                 const LibArchiveExtractor::BlockWriter& writeBlock, qint64* extent) {
    *extent = 0;
    for (;;) {
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader, &buffer, &size, &offset);
        if (read == ARCHIVE_EOF)
            return {};
        // A warning here is a damaged entry (a checksum that does not match): what it gave
        // would be written wrong.
        if (read < ARCHIVE_OK)
            return failed(reader, read);
        const qint64 end = qint64(offset) + qint64(size);
        if (end > *extent) {
            if (!budget.take(end - *extent))
                return budget.overText;
            *extent = end;
        }
        const qint64 written = writeBlock ? writeBlock(writer, buffer, size, offset)
                                          : archive_write_data_block(writer, buffer, size, offset);
        if (written < ARCHIVE_OK)
            return cannotWrite(name, writer);
    }
}

// Runs on a worker; gives the error text, empty on success.
QString extractAll(const QString& archivePath, const QString& destination, const ExtractLimits& limits,
                   const LibArchiveExtractor::BlockWriter& writeBlock) {
    // Entries are addressed by their full path below the destination, resolved first: the
    // disk writer refuses to write through any link on the way.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        return QStringLiteral("extract failed: the folder %1 does not exist").arg(destination);
    // The destination itself is no link either: resolved, it is still its parent's entry of
    // that name. From here on the disk writer's own check covers every part of the path.
    const QFileInfo given(QDir::cleanPath(destination));
    const QString parent = given.absoluteDir().canonicalPath();
    if (parent.isEmpty() || root != QDir(parent).filePath(given.fileName()))
        return QStringLiteral("extract failed: %1 is a link, not a folder").arg(destination);

    const Budget budget = budgetFor(archivePath, limits);
    qint64 needed = 0;
    if (const QString refused = survey(archivePath, budget, &needed); !refused.isEmpty())
        return refused;
    QStorageInfo disk(root);
    disk.refresh();
    if (disk.isValid() && disk.bytesAvailable() >= 0 &&
        needed > disk.bytesAvailable() - limits.freeSpaceMargin)
        return QStringLiteral("there is not enough free space to unpack the archive: it needs %1 and %2 "
                              "more must stay free, but %3 are free")
            .arg(sizeText(needed), sizeText(limits.freeSpaceMargin), sizeText(disk.bytesAvailable()));

    QString error;
    ReadArchive reader = openReader(archivePath, &error);
    if (!error.isEmpty())
        return error;
    WriteArchive writer(archive_write_disk_new(), &archive_write_free);
    if (!writer)
        return QStringLiteral("extract failed: out of memory");
    // Absolute names are refused below before each entry is given its full path; the writer's
    // own guards against links and ".." stay on behind that check.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Counted again while writing: the archive is read anew and its headers may not match
    // what its data gives.
    Budget writing = budget;
    for (;;) {
        archive_entry* entry = nullptr;
        QString name;
        if (const QString refused = nextEntry(reader.get(), &entry, &name); !refused.isEmpty())
            return refused;
        if (!entry)
            break;
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
        if (!target.startsWith(root + QLatin1Char('/')))
            return QStringLiteral("the archive holds an unsafe entry \"%1\": it leaves the folder").arg(name);
        const bool regular = archive_entry_filetype(entry) == AE_IFREG;
        const bool sizeDeclared = archive_entry_size_is_set(entry);
        const qint64 declared = archive_entry_size(entry);
        const QByteArray targetBytes = QFile::encodeName(target);
        archive_entry_set_pathname(entry, targetBytes.constData());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_OK)
            return cannotWrite(name, writer.get());
        qint64 extent = 0;
        if (regular) {
            if (const QString copied =
                    copyData(reader.get(), writer.get(), name, writing, writeBlock, &extent);
                !copied.isEmpty())
                return copied;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_OK)
            return cannotWrite(name, writer.get());
        if (!regular)
            continue;
        // What is on disk now is what the archive gave, and all that its header declared.
        const qint64 onDisk = QFileInfo(target).size();
        if ((sizeDeclared && extent != declared) || onDisk != extent)
            return QStringLiteral("extract failed: \"%1\" was not unpacked whole (%2 of %3 bytes)")
                .arg(name)
                .arg(onDisk)
                .arg(sizeDeclared ? declared : extent);
    }
    if (archive_write_close(writer.get()) < ARCHIVE_OK)
        return QStringLiteral("extract failed: %1").arg(errorOf(writer.get()));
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
    QFuture<QString> running = QtConcurrent::run(extractAll, archive, destination, m_limits, m_blockWriter);
    const QString error = co_await running;
    if (!error.isEmpty())
        throw PlainException(error);
}

} // namespace ks::inline updates
