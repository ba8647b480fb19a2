#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ks::inline shared {

// Decodes a chunked request body as its bytes arrive, in time linear in the bytes: each byte
// is looked at once, whatever the sizes of the pieces and chunks. Chunk sizes are read with an
// explicit bound, so no size line can overflow or ask for more than the body may hold.
class ChunkedDecoder {
public:
    enum class Result { NeedMore, Done, Malformed, TooLarge };

    explicit ChunkedDecoder(qint64 maxBodyBytes) : m_maxBody(maxBodyBytes) {}

    // Appends the decoded bytes of `in` to `body`. The cap counts every byte decoded so far, so a
    // caller that hands each piece on may pass an empty `body` every time. After Done, the bytes
    // that follow the body are not read; after Malformed or TooLarge nothing more is.
    Result feed(QByteArrayView in, QByteArray* body);

    // Bytes held for an unfinished size or trailer line (never more than a small bound).
    qsizetype pendingLineBytes() const { return m_line.size(); }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };

    // Reads the gathered size line: hex digits, optionally ";extensions".
    Result readSizeLine(QByteArrayView line);
    Result fail(Result why);

    qint64 m_maxBody;
    State m_state = State::SizeLine;
    qint64 m_remaining = 0;
    qint64 m_decoded = 0;
    qint64 m_trailerBytes = 0;
    bool m_sawCr = false;
    QByteArray m_line;
};

} // namespace ks::inline shared
