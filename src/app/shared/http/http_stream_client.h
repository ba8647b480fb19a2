#pragma once

#include "shared/http/chunked_decoder.h"
#include "shared/http/http_call.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <optional>

namespace ks::inline shared {

// One streamed HTTP/1.1 request on a connection of its own, read as its bytes arrive. The
// reply stream needs what the platform client does not give: its chunk parser takes a broken
// size line for the last chunk, so a broken reply would end as a complete one. Here every
// framing error fails the reply. Redirects are never followed (a 3xx is a status like any
// other); TLS uses the process-wide configuration, with its trusted roots.
class HttpStreamClient : public QObject {
    Q_OBJECT
public:
    // The reply's head, without the blank line that ends it, may have this many bytes.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    explicit HttpStreamClient(QObject* parent = nullptr);
    ~HttpStreamClient() override;

    void post(const QUrl& url, const HeaderList& headers, const QByteArray& body);
    // A request without a body (an event stream).
    void get(const QUrl& url, const HeaderList& headers = {});
    void abort();
    // Fails the reply once its body passes this many bytes (none: no limit). Set before the
    // request, for a body that is not needed whole.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }

    // 0 until the head arrived.
    int status() const { return m_status; }
    // The body bytes received since the last call.
    QByteArray readAll() { return std::exchange(m_body, {}); }
    bool isFinished() const { return m_finished; }
    // Set when the reply did not end as HTTP says it ends (lost connection, broken framing).
    bool hasError() const { return !m_error.isEmpty(); }
    const QString& errorString() const { return m_error; }

Q_SIGNALS:
    void headReceived();
    void readyRead();
    // The reply ended, completely or not (`hasError`). Sent once.
    void finished();

private:
    enum class Framing { Chunked, Length, UntilClose };

    void open(const QByteArray& method, const QUrl& url, const HeaderList& headers,
              const std::optional<QByteArray>& body);
    void connectTo(bool tls, const QString& host, quint16 port);
    void onConnected();
    void onReadable();
    void onClosed();
    bool readHead();
    void readBody(QByteArrayView bytes);
    void finish(const QString& error);

    QPointer<QTcpSocket> m_socket;
    QByteArray m_request;
    QByteArray m_head;
    bool m_headRead = false;
    int m_status = 0;
    Framing m_framing = Framing::UntilClose;
    qint64 m_remaining = 0;
    std::optional<ChunkedDecoder> m_chunked;
    QByteArray m_body;
    qint64 m_bodyLimit = 0;
    qint64 m_bodyReceived = 0;
    bool m_finished = false;
    QString m_error;
};

} // namespace ks::inline shared
