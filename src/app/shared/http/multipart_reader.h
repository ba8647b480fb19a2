#pragma once

#include <QByteArray>
#include <QByteArrayMatcher>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace ks::inline shared {

// Reads a multipart/form-data body as it arrives, in pieces of any size, and hands each part's
// head and bytes on as soon as they are known: a part of any size passes through in the
// memory of one piece. A boundary split across pieces is found all the same.
class MultipartReader {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // What the parts are handed to. Any of these may throw to stop reading; the exception
    // leaves `feed` as it is.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void partBegin(const Headers& headers) = 0;
        virtual void partData(QByteArrayView bytes) = 0;
        virtual void partEnd() = 0;
    };

    enum class Result { NeedMore, Done, Malformed };

    // A part's head larger than this is malformed.
    static constexpr qsizetype kMaxPartHeadBytes = 16 * 1024;

    explicit MultipartReader(const QByteArray& boundary);

    // The boundary of a "multipart/form-data" content type, or empty when the type is another
    // or names no usable boundary.
    static QByteArray boundaryOf(const QByteArray& contentType);
    // The value of the first header of that name (case-insensitive), or empty.
    static QByteArray header(const Headers& headers, const QByteArray& name);

    // Reads the next piece. Done once the closing boundary has been read (what follows it is
    // ignored); a body that ends before that is incomplete.
    Result feed(QByteArrayView piece, Sink& sink);
    Result result() const { return m_result; }

private:
    enum class State { Preamble, AfterBoundary, PartHead, PartBody, Done, Failed };

    // Reads from `m_buffer` at `at`; false when more bytes are needed.
    bool step(qsizetype& at, Sink& sink);
    Result fail();

    QByteArray m_delimiter; // CR LF "--" boundary
    QByteArrayMatcher m_matcher;
    State m_state = State::Preamble;
    Result m_result = Result::NeedMore;
    QByteArray m_buffer;
    // Bytes of the part head being read that were searched for its end already.
    qsizetype m_headSearched = 0;
};

} // namespace ks::inline shared
