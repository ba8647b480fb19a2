/*
 * Checks how attached images are recognised by their leading bytes and brought into a form fit for
 * a vision model: kept as they are, converted to PNG, scaled down, or encoded as JPEG when PNG
 * stays too large. Helpers generate pictures of known size and compressibility, encode them in
 * memory and pass them through a real file before they reach the normalizer. The normalizer is
 * called directly in most tests and through its asynchronous entry point in the last one.
 */
#include "chat/image_normalizer.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Pixels that no codec can squeeze: keeps an encoded image large.
QImage noise(int w, int h, QRect block = {}) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    if (block.isNull())
        block = img.rect();
    QRandomGenerator rng(42);
    // bottom() and right() are the last pixels inside the block, hence the inclusive bounds. A
    // block reaching outside the image would write past its rows.
    for (int y = block.top(); y <= block.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = block.left(); x <= block.right(); ++x)
            line[x] = 0xFF000000u | (rng.generate() & 0xFFFFFFu);
    }
    return img;
}

// The writer is a temporary that ends with its statement, so the bytes are complete when they are
// returned.
QByteArray encoded(const QImage& img, const char* format) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter(&buf, format).write(img);
    return out;
}

// Written to a real file and read back, as the composer reads what the user attaches.
QByteArray viaFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Closing flushes the written bytes; the same object is then reopened at the start for
    // reading.
    f.close();
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Asks the reader for the dimensions instead of decoding the whole picture. The copy is there
// because QBuffer needs a non-const array.
QSize sizeOf(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return QImageReader(&buf).size();
}
} // namespace

class TestImageNormalizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sniffs_data();
    void sniffs();
    void normalizes_data();
    void normalizes();
    void pngAtTheLimitStaysAndOneByteMoreIsReencoded();
    void workerAnswersAndCorruptImagePassesUnchanged();
};

// The padding lifts short signatures over the minimum length, as the row with 11 bytes of a PNG
// yields no type. Signatures containing zero bytes carry an explicit length, since a plain C
// string would end at the first zero.
void TestImageNormalizer::sniffs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mime");
    const QByteArray pad(12, '\0');
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n", 8) + pad << "image/png";
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) + pad << "image/jpeg";
    QTest::newRow("gif") << QByteArray("GIF89a") + pad << "image/gif";
    QTest::newRow("webp") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << "image/webp";
    // RIFF is a container for several formats, so the name at offset 8 decides: WEBP is an image,
    // WAVE is not.
    QTest::newRow("riff not webp") << QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) << QString();
    QTest::newRow("bmp") << QByteArray("BM") + pad << "image/bmp";
    QTest::newRow("tiff le") << QByteArray("II*\0", 4) + pad << "image/tiff";
    QTest::newRow("tiff be") << QByteArray("MM\0*", 4) + pad << "image/tiff";
    QTest::newRow("11 bytes of png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << QString();
    QTest::newRow("text") << QByteArray("hello world, plain text") << QString();
}

void TestImageNormalizer::sniffs() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mime);
    // No recognised type becomes an empty string, which the rows express as QString().
    QCOMPARE(ImageNormalizer::sniffImageMime(bytes).value_or(QString()), mime);
}

void TestImageNormalizer::normalizes_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QSize>("size"); // of the answer; invalid when the input comes back as is

    // Eleven bytes are too few to sniff, so the declared type is all there is to report.
    QTest::newRow("11 bytes declared png") << "tiny.png" << QByteArray(11, 'x') << "image/png"
                                           << "image/png" << false << QSize();
    QTest::newRow("jpeg named png keeps its bytes, gets its true type")
        << "photo.png" << encoded(noise(300, 200), "jpeg") << "image/png"
        << "image/jpeg" << false << QSize();
    QTest::newRow("bmp becomes png") << "scan.bmp" << encoded(noise(180, 180), "bmp") << "image/bmp"
                                     << "image/png" << true << QSize(180, 180);
    // The longer side is brought to 2048 and the other follows: 3000 * 2048 / 4000 = 1536. The
    // noise covers an eighth of the area, which keeps the PNG small enough.
    QTest::newRow("big bmp scaled to 2048 wide, fits as png")
        << "wide.bmp" << encoded(noise(4000, 3000, QRect(0, 0, 1500, 1000)), "bmp") << "image/bmp"
        << "image/png" << true << QSize(2048, 1536);
    // Noise over all 2048 x 2048 pixels leaves PNG nothing to compress, which forces the JPEG.
    QTest::newRow("square noise too large for png falls back to jpeg")
        << "square.bmp" << encoded(noise(3000, 3000), "bmp") << "image/bmp"
        << "image/jpeg" << true << QSize(2048, 2048);
    // Here the height is the longer side: 800 * 2048 / 3000 = 546.13, giving 546.
    QTest::newRow("tall image scales its height")
        << "tall.bmp" << encoded(noise(800, 3000), "bmp") << "image/bmp"
        << "image/png" << true << QSize(546, 2048);
}

void TestImageNormalizer::normalizes() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, declared);
    QFETCH(QString, mime);
    QFETCH(bool, changed);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QByteArray read = viaFile(dir, fileName, bytes);

    const NormalizedImage out = ImageNormalizer::normalizeForVision(read, declared);
    QCOMPARE(out.mimeType, mime);
    QCOMPARE(out.changed, changed);
    // QSize() is invalid and marks the rows whose bytes must come back untouched, even where the
    // reported type differs from the declared one.
    if (!size.isValid()) {
        QCOMPARE(out.bytes, read);
        return;
    }
    QCOMPARE(sizeOf(out.bytes), size);
    // Sniffs the result as well, so that the reported type must agree with what was really
    // encoded.
    QCOMPARE(ImageNormalizer::sniffImageMime(out.bytes).value_or(QString()), mime);
    if (mime == QLatin1String("image/png"))
        QVERIFY(out.bytes.size() <= ImageNormalizer::kLimit);
}

void TestImageNormalizer::pngAtTheLimitStaysAndOneByteMoreIsReencoded() {
    // A small PNG padded after its end chunk: still a valid image of the same pixels.
    const QByteArray png = encoded(noise(64, 64), "png");
    // Pads to exactly kLimit, which must still count as within the limit.
    QByteArray atLimit = png + QByteArray(ImageNormalizer::kLimit - png.size(), '\0');
    QTemporaryDir dir;
    atLimit = viaFile(dir, "limit.png", atLimit);
    QCOMPARE(atLimit.size(), ImageNormalizer::kLimit);

    NormalizedImage out = ImageNormalizer::normalizeForVision(atLimit, QStringLiteral("image/png"));
    QVERIFY(!out.changed);
    QCOMPARE(out.bytes, atLimit);

    out = ImageNormalizer::normalizeForVision(atLimit + QByteArray(1, '\0'), QStringLiteral("image/png"));
    QVERIFY(out.changed);
    QCOMPARE(out.mimeType, QStringLiteral("image/png"));
    // Encoding anew keeps the pixels and drops the padding: 64 x 64 pixels of three bytes are
    // 12,288 bytes before compression.
    QVERIFY(out.bytes.size() < 100'000);
    QCOMPARE(sizeOf(out.bytes), QSize(64, 64));
}

void TestImageNormalizer::workerAnswersAndCorruptImagePassesUnchanged() {
    TestEnv env;
    QTemporaryDir dir;
    const QByteArray bmp = viaFile(dir, "a.bmp", encoded(noise(40, 30), "bmp"));
    // Even a tiny BMP is converted, so it is the format and not the size that triggers the change
    // here.
    NormalizedImage out = await(ImageNormalizer::run(NormalizeRequest{bmp, QStringLiteral("image/bmp")}));
    QVERIFY(out.changed);
    QCOMPARE(out.mimeType, QStringLiteral("image/png"));
    QCOMPARE(sizeOf(out.bytes), QSize(40, 30));

    // A TIFF header over garbage, and a BMP cut short: no codec reads them; they come back
    // as they were, with the type their leading bytes give.
    const QByteArray tiff = viaFile(dir, "bad.tif", QByteArray("II*\0", 4) + QByteArray(5000, '\xAB'));
    out = await(ImageNormalizer::run(NormalizeRequest{tiff, QStringLiteral("image/tiff")}));
    QVERIFY(!out.changed);
    QCOMPARE(out.mimeType, QStringLiteral("image/tiff"));
    QCOMPARE(out.bytes, tiff);

    // A BMP has a 14-byte file header and then an info header of 40 bytes, so 40 bytes end inside
    // the headers, before any pixel.
    const QByteArray cut = viaFile(dir, "cut.bmp", bmp.left(40));
    // Declared as PNG on purpose: the expected image/bmp can then come only from the leading
    // bytes.
    out = await(ImageNormalizer::run(NormalizeRequest{cut, QStringLiteral("image/png")}));
    QVERIFY(!out.changed);
    QCOMPARE(out.mimeType, QStringLiteral("image/bmp"));
    QCOMPARE(out.bytes, cut);
}

KS_TEST_MAIN(TestImageNormalizer)
} // namespace KS_TEST_UNIT

#include "tst_image_normalizer.moc"
