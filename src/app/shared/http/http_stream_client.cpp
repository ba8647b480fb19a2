/*
 * Sends one HTTP/1.1 request over a plain or TLS socket and hands the reply on as it arrives. The
 * request text is built whole first, then held until the socket is connected or encrypted.
 * Incoming bytes gather as the head until its blank line; from then on they pass through one of
 * three framings into a body buffer that the reader drains. Errors and complete replies meet in
 * one ending step, guarded by a flag that late socket events also check. Nothing resets this
 * state, so an object serves a single request.
 */
#include "shared/http/http_stream_client.h"

#include "shared/http/trust_gate.h"

#include <QSslSocket>
#include <limits>

namespace ks::inline shared {

namespace {
// A stream has no total size; the bound only keeps chunk sizes from overflowing.
constexpr qint64 kMaxChunked = std::numeric_limits<qint64>::max() / 32;
// What one turn of the event loop takes from the connection: a server that sends faster than
// its reader keeps up waits in the connection's buffers, and no turn reads megabytes at once.
constexpr qint64 kReadPiece = 64 * 1024;

// Returns the first match, its name compared without regard to case. An absent header and one with
// an empty value look the same to the caller.
QByteArray headerValue(const QList<QByteArray>& lines, const QByteArray& name) {
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}
} // namespace

HttpStreamClient::HttpStreamClient(QObject* parent) : QObject(parent) {}

HttpStreamClient::~HttpStreamClient() {
    if (m_socket) {
        // Disconnected first, or the abort could call back into this object and emit `finished`
        // while it is being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void HttpStreamClient::post(const QUrl& url, const HeaderList& headers, const QByteArray& body) {
    open("POST", url, headers, body);
}

void HttpStreamClient::get(const QUrl& url, const HeaderList& headers) {
    open("GET", url, headers, std::nullopt);
}

// A null `body` and an empty one differ: `get` sends no Content-Length, while an empty `post`
// announces a length of 0.
void HttpStreamClient::open(const QByteArray& method, const QUrl& url, const HeaderList& headers,
                            const std::optional<QByteArray>& body) {
    const bool tls = url.scheme() == QLatin1String("https");
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // QUrl gives an IPv6 address without its brackets, which the Host header needs: "::1" becomes
    // "[::1]".
    if (host.contains(':'))
        host = '[' + host + ']';
    // The port is named only when the URL names one; the scheme's default is left out.
    if (url.port() > 0)
        host += ':' + QByteArray::number(url.port());
    m_request = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers)
        m_request += name + ": " + value + "\r\n";
    if (body)
        m_request += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    m_request += "Connection: close\r\n\r\n";
    if (body)
        m_request += *body;

    // The socket takes the process's TLS configuration when made: an HTTPS stream is not made
    // before the roots are in.
    if (tls)
        TrustGate::whenOpen(this, [this, host = url.host(), port] { connectTo(true, host, port); });
    else
        connectTo(false, url.host(), port);
}

void HttpStreamClient::connectTo(bool tls, const QString& host, quint16 port) {
    // An abort may have come while the request waited for the trust gate; no socket is made then.
    if (m_finished)
        return;
    if (tls) {
        auto* socket = new QSslSocket(this);
        socket->setReadBufferSize(kReadPiece);
        m_socket = socket;
        // `encrypted`, not `connected`: the request must not be written before the handshake has
        // succeeded.
        connect(socket, &QSslSocket::encrypted, this, &HttpStreamClient::onConnected);
        connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            finish(errors.isEmpty() ? QStringLiteral("TLS handshake failed") : errors.first().errorString());
        });
        socket->connectToHostEncrypted(host, port);
    } else {
        m_socket = new QTcpSocket(this);
        m_socket->setReadBufferSize(kReadPiece);
        connect(m_socket, &QTcpSocket::connected, this, &HttpStreamClient::onConnected);
        m_socket->connectToHost(host, port);
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpStreamClient::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpStreamClient::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the server can be the proper end of a reply without a length, so `onClosed`
        // decides whether it is an error.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onClosed();
            return;
        }
        finish(m_socket ? m_socket->errorString() : QStringLiteral("Connection failed"));
    });
}

// Ends without emitting `finished` or setting an error. Body bytes already received stay readable.
void HttpStreamClient::abort() {
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_finished = true;
}

void HttpStreamClient::onConnected() {
    if (m_socket && !m_finished)
        m_socket->write(std::exchange(m_request, {}));
}

void HttpStreamClient::onReadable() {
    if (m_finished || !m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    if (!m_headRead) {
        // The blank line may be split between reads. With 100 bytes held that end in "\r\n\r", the
        // search starts at 97 and finds the mark once "\n" arrives.
        const qsizetype from = std::max<qsizetype>(0, m_head.size() - 3);
        m_head += data;
        const qsizetype end = m_head.indexOf("\r\n\r\n", from);
        // The cap holds for the head however its bytes arrive: one read may bring all of it.
        // Unfinished, the head is at least its bytes but the three of a blank line still to
        // come.
        if (end < 0 ? m_head.size() - 3 > kMaxHeadBytes : end > kMaxHeadBytes) {
            finish(QStringLiteral("The reply's head is too large"));
            return;
        }
        if (end < 0)
            return;
        const QByteArray rest = m_head.mid(end + 4);
        m_head.truncate(end);
        if (!readHead())
            return;
        Q_EMIT headReceived();
        // A receiver of `headReceived` may have aborted, for instance because of the status.
        if (m_finished)
            return;
        // Called even when `rest` is empty: a Content-Length of 0 has to finish here, as no
        // further bytes will come.
        readBody(rest);
        return;
    }
    readBody(data);
}

bool HttpStreamClient::readHead() {
    const QList<QByteArray> lines = m_head.split('\n');
    // Splitting at "\n" leaves a "\r" on the line, hence the trim. `value()` gives an empty item
    // where a part is absent, so a short status line fails the checks below.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int status = statusLine.value(1).toInt(&ok);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        finish(QStringLiteral("The reply's head is malformed"));
        return false;
    }
    m_status = status;
    m_headRead = true;
    const QByteArray transfer = headerValue(lines, "Transfer-Encoding").toLower();
    const QByteArray length = headerValue(lines, "Content-Length");
    // Chunked framing wins over a Content-Length. With neither header, the framing stays
    // `UntilClose`.
    if (transfer.contains("chunked")) {
        m_framing = Framing::Chunked;
        m_chunked.emplace(kMaxChunked);
    } else if (!length.isEmpty()) {
        m_framing = Framing::Length;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            finish(QStringLiteral("The reply's length is malformed"));
            return false;
        }
    }
    m_head.clear();
    return true;
}

void HttpStreamClient::readBody(QByteArrayView bytes) {
    if (m_finished)
        return;
    bool done = false;
    // The reader may not have drained earlier bytes, so only the growth from here counts towards
    // the limit.
    const qsizetype before = m_body.size();
    switch (m_framing) {
    case Framing::Chunked:
        switch (m_chunked->feed(bytes, &m_body)) {
        case ChunkedDecoder::Result::NeedMore:
            break;
        case ChunkedDecoder::Result::Done:
            done = true;
            break;
        case ChunkedDecoder::Result::Malformed:
        case ChunkedDecoder::Result::TooLarge:
            // Bytes decoded before the break are still offered to the reader ahead of the error.
            if (!m_body.isEmpty())
                Q_EMIT readyRead();
            finish(QStringLiteral("The reply's chunk framing is broken"));
            return;
        }
        break;
    case Framing::Length: {
        // Bytes past the announced length are dropped: with 10 remaining and 25 arriving, 10 are
        // kept and the reply is done.
        const qint64 take = std::min<qint64>(m_remaining, bytes.size());
        m_body.append(bytes.first(take));
        m_remaining -= take;
        done = m_remaining == 0;
        break;
    }
    case Framing::UntilClose:
        m_body.append(bytes);
        break;
    }
    m_bodyReceived += m_body.size() - before;
    // Counts body bytes without chunk framing. A limit of 100 lets exactly 100 through; the piece
    // that passes it is not announced with `readyRead`.
    if (m_bodyLimit > 0 && m_bodyReceived > m_bodyLimit) {
        finish(QStringLiteral("The reply passed its limit of %1 bytes").arg(m_bodyLimit));
        return;
    }
    if (!m_body.isEmpty())
        Q_EMIT readyRead();
    // Comes after `readyRead`, so the reader can take the last bytes before `finished`. If it
    // aborted there, `finish` does nothing.
    if (done)
        finish(QString());
}

void HttpStreamClient::onClosed() {
    if (m_finished)
        return;
    // Bytes can still wait in the socket when it closes. They may complete the reply, so the flag
    // is checked again afterwards.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadable();
    if (m_finished)
        return;
    // A complete reply with a length or chunks has finished by now; closing here means it was cut
    // short.
    if (m_headRead && m_framing == Framing::UntilClose)
        finish(QString());
    else
        finish(QStringLiteral("Connection closed"));
}

void HttpStreamClient::finish(const QString& error) {
    if (m_finished)
        return;
    // The flag and the error are set before the signal, so receivers see the final state and a
    // second call returns early.
    m_finished = true;
    m_error = error;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    Q_EMIT finished();
}

} // namespace ks::inline shared

#include "moc_http_stream_client.cpp"
