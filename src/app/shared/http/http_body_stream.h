#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace ks::inline shared {

// The body of a request that is handed on while it arrives (an upload written to disk)
// instead of being gathered whole first. The server reads from the connection only while
// fewer than `kHighWater` bytes wait here unread, so a slow reader slows the peer down and
// nothing piles up in memory.
class HttpBodyStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHighWater = 512 * 1024;

    // `expectedLength` is the announced length, or -1 for a chunked body.
    explicit HttpBodyStream(qint64 expectedLength, QObject* parent = nullptr);

    // What arrived and was not read yet. Reading lets the server take more from the peer.
    QByteArray readAll();
    qint64 bytesAvailable() const { return m_pending.size(); }
    qint64 bytesReceived() const { return m_received; }
    qint64 expectedLength() const { return m_expected; }
    // The whole body has arrived (some of it may still wait to be read).
    bool isComplete() const { return m_complete; }
    bool hasFailed() const { return m_failed; }
    QString errorString() const { return m_error; }

Q_SIGNALS:
    // New bytes wait to be read.
    void readyRead();
    // The whole body has arrived; comes after the last readyRead.
    void finished();
    // The body will not be complete: the peer went away or stalled, or the body broke the
    // framing or the size cap. Comes at most once, never after finished.
    void failed(const QString& error);

private:
    friend class LocalHttpServer;

    void append(const QByteArray& bytes);
    void complete();
    void fail(const QString& error);

    qint64 m_expected;
    qint64 m_received = 0;
    QByteArray m_pending;
    bool m_complete = false;
    bool m_failed = false;
    QString m_error;
    // Set by the server: called when a read makes room after the server stopped reading.
    std::function<void()> m_drained;
    bool m_full = false;
};

} // namespace ks::inline shared
