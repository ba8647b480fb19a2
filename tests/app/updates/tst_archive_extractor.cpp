/*
 * Unpacks real zip files in a temporary folder and checks the error text, the unpacked program and
 * what is left on disk. A data table pairs each archive with limits and, in some rows, with a
 * write that fails partway, either through a file size limit on the process or through a replaced
 * block writer. A separate case puts a link where the destination folder should be. The extractor
 * reports failure by throwing PlainException, which the tests turn into a string that stays empty
 * on success.
 */
#include "routes/update_server.h"
#include "support/disk_fixtures.h"
#include "support/test_env.h"
#include "updates_state/archive_extractor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <archive.h>
#include <cerrno>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Bytes that do not compress.
QByteArray noise(qsizetype size, quint32 seed) {
    // Left uninitialised because fillRange() writes it all, provided `size` is a multiple of 4: 1
    // << 20 bytes are 262144 words. A remainder would stay undefined.
    QByteArray bytes(size, Qt::Uninitialized);
    // The same seed gives the same bytes, so extract() can make the expected program again instead
    // of carrying it in a column.
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

// The updater's extractor on a disk that fills up, on archives that expand past every limit,
// and on archives it refuses only after a good entry: in each case it fails, and where the
// archive is judged before unpacking, nothing is written.
class TstArchiveExtractor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extract_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<qint64>("maxTotalBytes");
        QTest::addColumn<qint64>("freeSpaceMargin");
        QTest::addColumn<qint64>("fileSizeLimit"); // 0: none
        QTest::addColumn<qint64>("diskFullAfter"); // 0: never
        QTest::addColumn<QString>("error");        // "": unpacked
        QTest::addColumn<bool>("writesNothing");
        const ExtractLimits defaults;
        // 1 MiB, larger than the 256 KiB and 512 KiB limits of the rows below, so each of those is
        // reached within this one file.
        const QByteArray program = noise(1 << 20, 1);
        // The mode 0755 travels inside the zip and has to come back as the executable bit that
        // extract() checks.
        const QByteArray release = UpdateServer::zipOf({{QStringLiteral("app/ks_chat.exe"), program, 0755},
                                                        {QStringLiteral("app/README.txt"), "notes\n"}},
                                                       false);
        QTest::newRow("fits") << release << defaults.maxTotalBytes << defaults.freeSpaceMargin << qint64(0)
                              << qint64(0) << "" << false;
        // A real failed write: past the process's file size limit the system refuses it.
        QTest::newRow("file size limit reached while writing")
            << release << defaults.maxTotalBytes << defaults.freeSpaceMargin << qint64(256 * 1024)
            << qint64(0) << "extract failed: cannot write \"app/ks_chat.exe\": Write failed (File too large)"
            << false;
        // A full disk fails the write the same way, but the disk writer then gives the file its
        // declared length anyway (a hole needs no room): only the failed write tells.
        QTest::newRow("disk full while writing")
            << release << defaults.maxTotalBytes << defaults.freeSpaceMargin << qint64(0)
            << qint64(256 * 1024)
            << "extract failed: cannot write \"app/ks_chat.exe\": Write failed (No space left on device)"
            << false;
        // 64 MiB of zeros pack to about 64 KiB.
        const QByteArray bomb =
            UpdateServer::zipOf({{QStringLiteral("app/README.txt"), "notes\n"},
                                 {QStringLiteral("app/zeros.bin"), QByteArray(64 << 20, 0)}},
                                true);
        // The ratio is near 1000, far above 32. README.txt comes first and would already be on
        // disk if the sizes were judged entry by entry during unpacking.
        QTest::newRow("expands a thousandfold")
            << bomb << defaults.maxTotalBytes << defaults.freeSpaceMargin << qint64(0) << qint64(0)
            << "the archive would unpack to more than 32 times its own size" << true;
        // The two files make 1 MiB and 6 bytes together, over the 512 KiB allowed here.
        QTest::newRow("more than the total allowed")
            << release << qint64(512 * 1024) << defaults.freeSpaceMargin << qint64(0) << qint64(0)
            << "the archive would unpack to more than 512.00 KiB, so it was not unpacked" << true;
        // No ordinary disk has 1 << 60 bytes free, so the row fails on whatever machine runs it.
        // The message names what the archive needs, not the margin.
        QTest::newRow("no room left on the disk")
            << release << defaults.maxTotalBytes << (qint64(1) << 60) << qint64(0) << qint64(0)
            << "there is not enough free space to unpack the archive: it needs 1.00 MiB" << true;
        // From `out/staging` the second entry would land in `out`, the very folder whose listing
        // is checked at the end.
        QTest::newRow("unsafe entry after a good one")
            << UpdateServer::zipOf({{QStringLiteral("app/README.txt"), "notes\n"},
                                    {QStringLiteral("../escaped.txt"), "outside\n"}},
                                   false)
            << defaults.maxTotalBytes << defaults.freeSpaceMargin << qint64(0) << qint64(0)
            << "the archive holds an unsafe entry \"../escaped.txt\": it leaves the folder" << true;
    }
    void extract() {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, maxTotalBytes);
        QFETCH(qint64, freeSpaceMargin);
        QFETCH(qint64, fileSizeLimit);
        QFETCH(qint64, diskFullAfter);
        QFETCH(QString, error);
        QFETCH(bool, writesNothing);
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(QStringLiteral("release.zip"));
        {
            // The inner block closes the file, which flushes it, before the extractor opens it by
            // its path.
            QFile file(archivePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(archive), archive.size());
        }
        // The destination lies one level down so that listing `out` also shows anything written
        // beside it.
        const QString destination = dir.filePath(QStringLiteral("out/staging"));
        QVERIFY(QDir().mkpath(destination));

        ExtractLimits limits;
        limits.maxTotalBytes = maxTotalBytes;
        limits.freeSpaceMargin = freeSpaceMargin;
        LibArchiveExtractor extractor(limits);
        if (diskFullAfter > 0) {
            // `offset + size` is where the block would end in its file. Blocks that end within the
            // limit are really written; one that would cross it is refused whole.
            extractor.setBlockWriterForTests(
                [diskFullAfter](::archive* writer, const void* buffer, size_t size, qint64 offset) -> qint64 {
                    if (offset + qint64(size) <= diskFullAfter)
                        return archive_write_data_block(writer, buffer, size, offset);
                    // What the disk writer does when write() fails with ENOSPC.
                    archive_set_error(writer, ENOSPC, "Write failed");
                    // A warning is a negative result but not a fatal one, so the extractor must
                    // take even this as a failed write.
                    return ARCHIVE_WARN;
                });
        }
        QString failure;
        {
            // The limit applies to the whole process, so it lasts just for the extraction. The
            // archive, itself larger than 256 KiB, had to be written before it.
            std::optional<FileSizeLimit> full;
            if (fileSizeLimit > 0)
                full.emplace(fileSizeLimit);
            try {
                await(extractor.extract(archivePath, destination));
            } catch (const PlainException& e) {
                failure = e.message;
            }
        }
        if (error.isEmpty()) {
            QCOMPARE(failure, QString());
            QFile program(destination + QStringLiteral("/app/ks_chat.exe"));
            QVERIFY(program.open(QIODevice::ReadOnly));
            QCOMPARE(program.readAll(), noise(1 << 20, 1));
            QVERIFY(QFileInfo(destination + QStringLiteral("/app/ks_chat.exe")).isExecutable());
            return;
        }
        // Only the beginning is compared, which leaves room for details after it.
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
        // Rows whose write fails midway may leave files behind; that is not judged here.
        if (writesNothing)
            QCOMPARE(folderListing(dir.filePath(QStringLiteral("out"))), QStringList{"staging folder"});
    }

    // The folder to unpack into is a link (as one planted where the updater's staging folder
    // was): nothing is written where it points.
    void linkedDestinationIsRefused() {
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(QStringLiteral("release.zip"));
        {
            QFile file(archivePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray release =
                UpdateServer::zipOf({{QStringLiteral("app/README.txt"), "notes\n"}}, false);
            QCOMPARE(file.write(release), release.size());
        }
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        const QString destination = dir.filePath(QStringLiteral("out/staging"));
        // The destination now exists and looks like a folder to a check that follows links, so the
        // extractor has to look at the link itself.
        QVERIFY(QFile::link(elsewhere, destination));
        LibArchiveExtractor extractor;
        QString failure;
        try {
            await(extractor.extract(archivePath, destination));
        } catch (const PlainException& e) {
            failure = e.message;
        }
        QCOMPARE(failure, QStringLiteral("extract failed: %1 is a link, not a folder").arg(destination));
        // The error alone would not show whether something was written first, so the link's target
        // must be empty too.
        QCOMPARE(folderListing(elsewhere), QStringList{});
    }
};

KS_TEST_GUILESS_MAIN(TstArchiveExtractor)
} // namespace KS_TEST_UNIT

#include "tst_archive_extractor.moc"
