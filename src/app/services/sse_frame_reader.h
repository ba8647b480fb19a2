#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <vector>

namespace ks::inline services {

// Splits a tool server's event stream into frames (text before a blank line written as two
// line feeds; carriage returns are not separators) as its bytes arrive. One pass over each
// piece: frames inside a piece are handed on as views into it, and only the unfinished tail
// is kept, so a burst of tiny frames costs no copying of what follows them. Both what is
// kept and the whole stream have a cap, since a server may never end a frame or a stream.
class SseFrameReader {
public:
    struct Limits {
        // One frame, finished or not.
        qsizetype maxFrameBytes = 16 * 1024 * 1024;
        // Everything the stream sent.
        qint64 maxStreamBytes = 64 * 1024 * 1024;
    };
    enum class Outcome { more, stopped, invalidUtf8, frameTooLarge, streamTooLarge };
    // Given each finished frame that is not empty; false stops the reading (the rest of the
    // piece is dropped).
    using FrameSink = std::function<bool(QByteArrayView frame)>;

    SseFrameReader() = default;
    explicit SseFrameReader(Limits limits) : m_limits(limits) {}

    // Reads one piece. After a failure or a stop, every later piece gives the same outcome.
    Outcome feed(QByteArrayView piece, const FrameSink& onFrame);
    // The same; frames that lie in this piece have it for their holder.
    Outcome feed(const QByteArray& piece, const FrameSink& onFrame);
    // While a frame is handed on, bytes that hold it, to share instead of copying it when it
    // must outlive the call: the frame's own when it came in more than one piece, the piece's
    // when that was given as a QByteArray; otherwise empty.
    const QByteArray& frameHolder() const;
    const Limits& limits() const { return m_limits; }
    qsizetype pendingBytes() const { return m_pending.size(); }

    // The first "data:" line of a frame without its prefix, trimmed; empty when it has none.
    static QString frameData(QByteArrayView frame);
    // The same text as bytes, without decoding it: trimmed of the same white space.
    static QByteArrayView trimmedFrameData(QByteArrayView frame);
    // The same line's bytes as they came, not trimmed.
    static QByteArrayView rawFrameData(QByteArrayView frame);
    static bool isEndpointFrame(QByteArrayView frame);
    static bool isMessageFrame(QByteArrayView frame);

private:
    // Whether an unfinished frame of this many bytes, kept so far, is past the cap.
    bool pastCap(qsizetype unfinished, bool endsWithFeed) const;
    bool emitFrame(QByteArrayView frame, const QByteArray* holder, const FrameSink& onFrame);
    Outcome end(Outcome outcome) { return m_ended = outcome; }

    Limits m_limits;
    QByteArray m_pending;
    qint64 m_total = 0;
    bool m_first = true;
    Outcome m_ended = Outcome::more;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    std::vector<QChar> m_scratch;
    const QByteArray* m_piece = nullptr;  // the piece being read, when given as a QByteArray
    const QByteArray* m_holder = nullptr; // while a frame is handed on
};

} // namespace ks::inline services
