/*
 * Pins down how AttachmentDraft sorts content types, words byte counts and writes itself as JSON.
 * The two table-driven slots take their rows from the matching _data slot, then compare static
 * functions with the row's columns. The JSON slot builds drafts directly and compares exact text,
 * so key order counts too. No state is shared between slots.
 */
#include "models/attachment_draft.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

// Q_OBJECT in a .cpp file needs the .moc include at the end; without it the slots have no
// meta-object code.
class TstAttachmentDraft : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typeClasses_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("png") << "image/png" << true << true << qint64(4'194'304);
        QTest::newRow("video") << "video/mp4" << true << true << qint64(4'194'304);
        QTest::newRow("wav") << "audio/wav" << true << true << qint64(4'194'304);
        QTest::newRow("pdf") << "application/pdf" << true << true << qint64(4'194'304);
        QTest::newRow("markdown") << "text/markdown" << false << true << qint64(51'200);
        QTest::newRow("json") << "application/json" << false << true << qint64(51'200);
        QTest::newRow("toml") << "application/toml" << false << true << qint64(51'200);
        QTest::newRow("zip") << "application/zip" << false << false << qint64(51'200);
        // Matching is exact: a change of case, or a parameter after the type as in the next row,
        // makes it unsupported with the 51'200 limit.
        QTest::newRow("other case") << "Image/PNG" << false << false << qint64(51'200);
        QTest::newRow("json with charset")
            << "application/json; charset=utf-8" << false << false << qint64(51'200);
        QTest::newRow("empty") << "" << false << false << qint64(51'200);
    }
    void typeClasses() {
        QFETCH(QString, type);
        QTEST(AttachmentDraft::isMediaType(type), "media");
        QTEST(AttachmentDraft::isSupportedType(type), "supported");
        QTEST(AttachmentDraft::maxSizeForType(type), "limit");
    }

    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 KB";
        // KB values round to the nearest whole number: 511/1024 is 0.499 and gives 0, while
        // 512/1024 is 0.5 and gives 1.
        QTest::newRow("511") << qint64(511) << "0 KB";
        QTest::newRow("512") << qint64(512) << "1 KB";
        QTest::newRow("50 KiB") << qint64(51'200) << "50 KB";
        QTest::newRow("just over 50 KiB") << qint64(51'201) << "50 KB";
        QTest::newRow("60000") << qint64(60'000) << "59 KB";
        // The unit is chosen from the raw byte count before rounding, so 1023.999 KB becomes "1024
        // KB", not "1 MB".
        QTest::newRow("below 1 MiB") << qint64(1'048'575) << "1024 KB";
        QTest::newRow("1 MiB") << qint64(1'048'576) << "1 MB";
        QTest::newRow("1.25 MiB rounds up") << qint64(1'310'720) << "1.3 MB";
        QTest::newRow("1.5 MiB") << qint64(1'572'864) << "1.5 MB";
        QTest::newRow("4 MiB") << qint64(4'194'304) << "4 MB";
        QTest::newRow("5,000,000") << qint64(5'000'000) << "4.8 MB";
        // 10'444'800 / 1'048'576 is about 9.96, which rounds to 10.0; the trailing ".0" is
        // dropped.
        QTest::newRow("9.96 MiB") << qint64(10'444'800) << "10 MB";
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QTEST(AttachmentDraft::formatBytes(bytes), "text");
    }

    void toJson() {
        // With encoding "text" the "encoding" key is left out; the "base64" draft below writes it
        // last.
        const AttachmentDraft text("a.md", "text/markdown", "# A", "text", false, std::nullopt);
        QCOMPARE(json::dump(text.toJson()),
                 QByteArray(R"({"fileName":"a.md","contentType":"text/markdown","content":"# A"})"));
        const AttachmentDraft media("p.png", "image/png", "iVBO", "base64", false, std::nullopt);
        QCOMPARE(
            json::dump(media.toJson()),
            QByteArray(
                R"({"fileName":"p.png","contentType":"image/png","content":"iVBO","encoding":"base64"})"));
    }
};

KS_TEST_GUILESS_MAIN(TstAttachmentDraft)
} // namespace KS_TEST_UNIT

#include "tst_attachment_draft.moc"
