#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

struct archive;

namespace ks::inline updates {

// Unpacks a release archive into a folder. The updater uses it for the folder it installs
// from; tests put their own in its place.
class ArchiveExtractor {
public:
    virtual ~ArchiveExtractor() = default;
    // Unpacks `archive` into the existing folder `destination`, which must not be a link. Fails
    // with PlainException (the message says what went wrong) when the archive cannot be read or
    // written out, or holds an entry that is not a plain file or folder inside `destination`.
    virtual QCoro::Task<void> extract(QString archive, QString destination) = 0;
};

// How much an archive may unpack to. A small archive that expands without end would otherwise
// fill the disk the running program lives on.
struct ExtractLimits {
    // Everything unpacked together.
    qint64 maxTotalBytes = qint64(4) << 30;
    // Everything unpacked against the archive's own size. Program files compress to about a
    // third; only a crafted archive comes near this.
    qint64 maxRatio = 32;
    // Left free on the destination's disk once everything is unpacked.
    qint64 freeSpaceMargin = qint64(128) << 20;
};

// Extraction in this process with libarchive, on a worker thread. Entries are written only
// below the destination: absolute names, drive letters, backslashes, ".." parts and every
// kind of link or special file refuse the whole archive, and libarchive's own guards (no
// writing through links, no "..") are on behind that check. The whole archive is read once
// before anything is written: an unsafe entry, a size past the limits or a disk without room
// for it refuses the archive with nothing written. While writing, every write is checked and
// the bytes are counted again (a header may lie about its size); every file written is then
// checked on disk to hold the bytes the archive gave.
class LibArchiveExtractor : public ArchiveExtractor {
public:
    LibArchiveExtractor() = default;
    explicit LibArchiveExtractor(ExtractLimits limits) : m_limits(limits) {}

    QCoro::Task<void> extract(QString archive, QString destination) override;

    // Why an entry name may not be written below the destination, or empty when it may.
    static QString unsafeEntryReason(const QString& name);

    // Writes one block of an entry's data through libarchive's disk writer, with its result
    // (bytes written, or a negative status with the error set on `writer`).
    using BlockWriter =
        std::function<qint64(archive* writer, const void* buffer, size_t size, qint64 offset)>;
    // Tests: another block writer in front of the disk writer, to fail a write the way a full
    // disk does (which a test cannot bring about for real).
    void setBlockWriterForTests(BlockWriter writer) { m_blockWriter = std::move(writer); }

private:
    ExtractLimits m_limits;
    BlockWriter m_blockWriter;
};

} // namespace ks::inline updates
