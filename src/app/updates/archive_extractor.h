#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline updates {

// Unpacks a release archive into a folder. The updater uses it for the folder it installs
// from; tests put their own in its place.
class ArchiveExtractor {
public:
    virtual ~ArchiveExtractor() = default;
    // Unpacks `archive` into the existing folder `destination`. Fails with PlainException
    // (the message says what went wrong) when the archive cannot be read or written out, or
    // holds an entry that is not a plain file or folder inside `destination`.
    virtual QCoro::Task<void> extract(QString archive, QString destination) = 0;
};

// Extraction in this process with libarchive, on a worker thread. Entries are written only
// below the destination: absolute names, drive letters, backslashes, ".." parts and every
// kind of link or special file refuse the whole archive, and libarchive's own guards (no
// writing through links, no "..") are on behind that check.
class LibArchiveExtractor : public ArchiveExtractor {
public:
    QCoro::Task<void> extract(QString archive, QString destination) override;

    // Why an entry name may not be written below the destination, or empty when it may.
    static QString unsafeEntryReason(const QString& name);
};

} // namespace ks::inline updates
