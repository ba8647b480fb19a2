/*
 * Feeds multipart bodies to MultipartReader cut at many different places, and expects the same
 * parts whatever the cut. readAll slices a body, gives the slices to a fresh reader and collects
 * what a Recorder heard; framing compares that with the events written in its data rows. The
 * builders part and closing put the bodies together, so rows need to spell out raw bytes just for
 * unusual framing. The reading of the boundary from a Content-Type value is checked separately,
 * without a body.
 */
#include "shared/http/multipart_reader.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Records what the reader hands on: one line per part head, the part's bytes, its end.
struct Recorder : MultipartReader::Sink {
    QList<QByteArray> events;
    void partBegin(const MultipartReader::Headers& headers) override {
        QByteArray line = "begin";
        for (const auto& [name, value] : headers)
            line += " " + name + "=" + value;
        events.append(line);
        // An empty entry opened for the data. partData appends to the last entry, so "hello" comes
        // out as one event whether it arrives in one call or in five, and an empty part still
        // shows as "". This relies on partBegin coming before the first partData.
        events.append(QByteArray());
    }
    void partData(QByteArrayView bytes) override { events.last().append(bytes.data(), bytes.size()); }
    void partEnd() override { events.append("end"); }
};

const QByteArray kBoundary = "----KsBoundary7MA4YWxkTrZu0gW";

QByteArray part(const QByteArray& disposition, const QByteArray& data) {
    // The CR LF after the data belongs to the boundary that follows, not to the data. A body made
    // of parts therefore needs a closing() or another part after it to be complete.
    return "--" + kBoundary + "\r\nContent-Disposition: " + disposition +
           "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

QByteArray closing() {
    // Has no CR LF in front, because part() already ends with one; used alone, it is a body that
    // starts directly with the final boundary.
    return "--" + kBoundary + "--\r\n";
}

// Feeds the body in pieces of `piece` bytes (0: whole) and gives the events and the result.
MultipartReader::Result readAll(const QByteArray& body, qsizetype piece, QList<QByteArray>* events) {
    MultipartReader reader(kBoundary);
    Recorder recorder;
    MultipartReader::Result result = MultipartReader::Result::NeedMore;
    // The step is at least 1, so the loop moves forward even when a whole body of size 0 is asked
    // for.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, body.size());
    // Stops at the first result other than NeedMore, so nothing is fed after Done or Malformed.
    // With small pieces most of an epilogue is therefore not fed, while a whole body brings it
    // along in the same call.
    for (qsizetype at = 0; at < body.size() && result == MultipartReader::Result::NeedMore; at += step)
        result = reader.feed(QByteArrayView(body).sliced(at, std::min(step, body.size() - at)), recorder);
    *events = recorder.events;
    return result;
}
} // namespace

class TstMultipartReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every body is read in pieces of many sizes, so that a boundary, a part head or the CR LF
    // before a boundary falls across two pieces somewhere: the parts must come out the same.
    void framing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<QByteArray>>("events");
        const QByteArray file = "form-data; name=\"file\"; filename=\"a.txt\"";
        const QByteArray head =
            "begin Content-Disposition=" + file + " Content-Type=application/octet-stream";
        const auto done = int(MultipartReader::Result::Done);
        const auto malformed = int(MultipartReader::Result::Malformed);
        const auto needMore = int(MultipartReader::Result::NeedMore);

        QTest::newRow("one part") << part(file, "hello") + closing() << done
                                  << QList<QByteArray>{head, "hello", "end"};
        QTest::newRow("two parts, the second without a file name")
            << part(file, "one") + part("form-data; name=\"note\"", "two") + closing() << done
            << QList<QByteArray>{head,
                                 "one",
                                 "end",
                                 "begin Content-Disposition=form-data; name=\"note\" "
                                 "Content-Type=application/octet-stream",
                                 "two",
                                 "end"};
        // Bytes that look like the start of a boundary but are not one stay in the data.
        const QByteArray nearly = "a\r\n--" + kBoundary.left(10) + "b\r\n-\r\n--x\r\n\r\n";
        // The data follows the boundary for its first ten characters, "----KsBoun", and then has
        // "b" where the boundary has "d". Bytes held back as a possible match must be given out
        // again, in order.
        QTest::newRow("data with a boundary's beginning")
            << part(file, nearly) + closing() << done << QList<QByteArray>{head, nearly, "end"};
        QTest::newRow("empty part") << part(file, "") + closing() << done
                                    << QList<QByteArray>{head, "", "end"};
        // The length 6 is given explicitly because the data starts with a zero byte, which would
        // otherwise end the literal at once. The doubled CR checks that a CR followed by something
        // other than LF is kept.
        QTest::newRow("binary data") << part(file, QByteArray("\0\r\r\n\xff-", 6)) + closing() << done
                                     << QList<QByteArray>{head, QByteArray("\0\r\r\n\xff-", 6), "end"};
        QTest::newRow("preamble, padding after the boundary, epilogue")
            << "preamble text\r\n--" + kBoundary + "  \t\r\nContent-Disposition: " + file + "\r\n\r\nx\r\n" +
                   closing() + "epilogue"
            << done << QList<QByteArray>{"begin Content-Disposition=" + file, "x", "end"};
        // The blank line comes right after the boundary line, so the header list is empty and the
        // Recorder writes a bare "begin".
        QTest::newRow("a part without a head") << "--" + kBoundary + "\r\n\r\nbare\r\n" + closing() << done
                                               << QList<QByteArray>{"begin", "bare", "end"};
        QTest::newRow("no parts at all") << closing() << done << QList<QByteArray>{};
        QTest::newRow("garbage after a boundary")
            << "--" + kBoundary + "xyz\r\n\r\ndata\r\n" + closing() << malformed << QList<QByteArray>{};
        // No line end ever comes, so the reader has to give up by size; answering NeedMore here
        // would let a head grow without bound.
        QTest::newRow("a part head that never ends")
            << "--" + kBoundary + "\r\nX: " + QByteArray(MultipartReader::kMaxPartHeadBytes + 10, 'h')
            << malformed << QList<QByteArray>{};
        // Cut off inside a part: not Done, so the caller knows the part is not whole.
        QTest::newRow("body that ends inside a part")
            << part(file, "whole").left(part(file, "whole").size() - 4) << needMore
            << QList<QByteArray>{head};
    }
    void framing() {
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        QFETCH(QList<QByteArray>, events);
        // Size 1 puts a cut between every two bytes; 0 gives the whole body in one call.
        for (qsizetype piece : {0, 1, 2, 3, 5, 7, 31, 64, 1000}) {
            QList<QByteArray> got;
            const auto r = readAll(body, piece, &got);
            QVERIFY2(int(r) == result, qPrintable(QStringLiteral("piece size %1").arg(piece)));
            // Events are compared in full for Done rows. For Malformed rows the result alone
            // counts, so the empty lists there say nothing about what was handed on before the
            // error.
            if (result != int(MultipartReader::Result::Malformed) &&
                result != int(MultipartReader::Result::NeedMore))
                QCOMPARE(got, events);
            // The row cuts "le" and CR LF off the end, leaving "who" as data. The reader may still
            // be holding some of it back, so a shorter prefix passes too, and value() gives an
            // empty array if no entry exists.
            if (result == int(MultipartReader::Result::NeedMore)) {
                // What was handed on is a prefix of the part: never a byte of the boundary.
                QCOMPARE(got.value(0), events.value(0));
                QVERIFY(QByteArray("whole").startsWith(got.value(1)));
            }
        }
    }

    void boundaryOf_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("plain") << QByteArray("multipart/form-data; boundary=abc") << QByteArray("abc");
        // The type and the parameter name match in any letter case, other parameters are passed
        // over, and the quotes go while the space and colon inside them stay.
        QTest::newRow("quoted, other letter case")
            << QByteArray("Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b:c\"") << QByteArray("a b:c");
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
        QTest::newRow("another type") << QByteArray("application/json; boundary=abc") << QByteArray();
        // 71 characters is one more than the 70 MIME allows for a boundary.
        QTest::newRow("boundary too long")
            << QByteArray("multipart/form-data; boundary=" + QByteArray(71, 'b')) << QByteArray();
    }
    void boundaryOf() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, boundary);
        // An empty array is the answer for every refusal: no boundary, another type, or one too
        // long.
        QCOMPARE(MultipartReader::boundaryOf(contentType), boundary);
    }
};

KS_TEST_MAIN(TstMultipartReader)
} // namespace KS_TEST_UNIT

#include "tst_multipart_reader.moc"
