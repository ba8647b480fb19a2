/*
 * Feeds a byte stream to SseFrameReader in chosen pieces and checks which frames reach the sink
 * and which outcome comes back. The data rows pair a frame of 64 or 65 bytes with the offsets
 * where the stream is cut. The test then builds the stream, cuts it there and stops at the first
 * outcome other than more.
 */
#include "services/sse_frame_reader.h"

#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

class TstSseFrameReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A frame at the cap is read and one a byte longer is refused, wherever the pieces of the
    // stream fall: between the separator's two line feeds too.
    void frameCap_data() {
        QTest::addColumn<int>("size");          // of the long frame
        QTest::addColumn<QList<int>>("splits"); // where the stream's pieces begin
        QTest::addColumn<bool>("read");

        constexpr int cap = 64;
        for (const int size : {cap, cap + 1}) {
            const bool read = size == cap;
            const QByteArray at = read ? "at the cap" : "a byte over the cap";
            QTest::newRow(at + ", in one piece") << size << QList<int>{} << read;
            QTest::newRow(at + ", split inside the frame") << size << QList<int>{size - 1} << read;
            QTest::newRow(at + ", split before the separator") << size << QList<int>{size} << read;
            QTest::newRow(at + ", split between the line feeds") << size << QList<int>{size + 1} << read;
            QTest::newRow(at + ", split inside the frame and between the line feeds")
                << size << QList<int>{size - 1, size + 1} << read;
        }
    }
    void frameCap() {
        QFETCH(int, size);
        QFETCH(QList<int>, splits);
        QFETCH(bool, read);
        SseFrameReader::Limits limits;
        // Has to equal cap in frameCap_data, or the rows no longer sit on either side of the
        // limit.
        limits.maxFrameBytes = 64;
        SseFrameReader reader(limits);
        // The prefix takes 6 bytes, so 58 letters make a frame of 64 and 59 make one of 65. The
        // separator is not part of the count.
        const QByteArray frame = "data: " + QByteArray(size - 6, 'x');
        const QByteArray stream = frame + "\n\ndata: after\n\n";
        QList<QByteArray> frames;
        // The frame comes as a view, so it is copied to outlast the call.
        const auto sink = [&](QByteArrayView f) {
            frames << f.toByteArray();
            return true;
        };
        SseFrameReader::Outcome outcome = SseFrameReader::Outcome::more;
        qsizetype from = 0;
        // The stream's length is added as the last offset so that the tail is fed too. With size
        // 64 and splits {63, 65} the pieces are bytes 0 to 62, 63 to 64, and 65 onwards, the last
        // one starting with the second line feed.
        for (const int split : splits + QList<int>{int(stream.size())}) {
            // A refusal may come before the last piece, and feeding on would overwrite the outcome
            // checked below.
            if (outcome != SseFrameReader::Outcome::more)
                break;
            outcome = reader.feed(stream.mid(from, split - from), sink);
            from = split;
        }
        if (read) {
            QCOMPARE(outcome, SseFrameReader::Outcome::more);
            QCOMPARE(frames, (QList<QByteArray>{frame, "data: after"}));
        } else {
            QCOMPARE(outcome, SseFrameReader::Outcome::frameTooLarge);
            QVERIFY(frames.isEmpty());
        }
    }
};

KS_TEST_MAIN(TstSseFrameReader)
} // namespace KS_TEST_UNIT

#include "tst_sse_frame_reader.moc"
