#include "shared/http/local_http_server.h"

#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/http/chunked_decoder.h"

#include <QSslServer>
#include <algorithm>

namespace ks::inline shared {

namespace {
// What Qt pulls from the kernel for one connection before we read it: a peer that sends
// faster than we read waits in its own buffers, not in ours.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

// A refused request's peer may still be sending its body. Closing with unread bytes would
// reset the connection and could drop the answer before the peer reads it, so the answer
// goes out first and the connection closes once the peer has had time to read it.
constexpr int kRejectLingerMs = 1'000;

void writeError(QTcpSocket* socket, int status) {
    const QByteArray reason = HttpResponder::reasonPhrase(status);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(reason.size()) + "\r\nConnection: close\r\n\r\n" + reason);
    socket->flush();
}

// Content-Length: decimal digits only, bounded before it can overflow.
bool parseLength(QByteArrayView text, qint64 max, qint64* out, bool* tooLarge) {
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > max) {
            *tooLarge = true;
            return true;
        }
    }
    *out = value;
    return true;
}
} // namespace

struct LocalHttpServer::Connection {
    QByteArray head;
    bool headParsed = false;
    bool dispatched = false;
    qint64 contentLength = 0;
    std::optional<ChunkedDecoder> chunked;
    HttpRequest request;
    bool rejected = false;
    KsTimer* deadline = nullptr;
    qint64 buffered = 0; // this connection's share of m_buffered
    quint64 serial = 0;  // accept order
};

// ---- HttpResponder ------------------------------------------------------------------------

HttpResponder::HttpResponder(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {
    if (socket)
        connect(socket, &QTcpSocket::disconnected, this, &HttpResponder::disconnected);
}

QByteArray HttpResponder::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void HttpResponder::writeHead(int status, const Headers& headers, qint64 contentLength) {
    if (m_headSent || !m_socket)
        return;
    m_headSent = true;
    const QByteArray reason = m_reason.isEmpty() ? reasonPhrase(status) : m_reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasType = true;
        head += name + ": " + value + "\r\n";
    }
    if (!hasType && contentLength != 0)
        head += "Content-Type: application/octet-stream\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    else
        head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
}

void HttpResponder::respond(int status, const QByteArray& body, const Headers& headers) {
    if (m_finished)
        return;
    writeHead(status, headers, body.size());
    if (m_socket && !body.isEmpty())
        m_socket->write(body);
    finish();
}

void HttpResponder::respondJson(int status, const QByteArray& json) {
    respond(status, json, {{"Content-Type", "application/json; charset=utf-8"}});
}

void HttpResponder::respondText(int status, const QString& text, const QByteArray& contentType) {
    respond(status, text.toUtf8(), {{"Content-Type", contentType}});
}

void HttpResponder::beginStream(int status, const Headers& headers) {
    writeHead(status, headers, -1);
}

void HttpResponder::write(const QByteArray& piece) {
    if (m_finished || !m_socket || piece.isEmpty())
        return;
    if (!m_headSent)
        beginStream(200);
    m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    m_socket->flush();
}

void HttpResponder::writeRaw(const QByteArray& bytes) {
    if (m_finished || !m_socket)
        return;
    if (!m_headSent)
        beginStream(200);
    m_socket->write(bytes);
    m_socket->flush();
}

void HttpResponder::end() {
    if (m_finished)
        return;
    if (!m_headSent)
        beginStream(200);
    if (m_socket)
        m_socket->write("0\r\n\r\n");
    finish();
}

void HttpResponder::beginBody(int status, const Headers& headers, qint64 length) {
    writeHead(status, headers, std::max<qint64>(length, 0));
}

void HttpResponder::finishBody() {
    if (!m_finished)
        finish();
}

void HttpResponder::abortConnection() {
    m_finished = true;
    if (m_socket)
        m_socket->abort();
    deleteLater();
}

void HttpResponder::finish() {
    m_finished = true;
    if (m_socket) {
        m_socket->flush();
        m_socket->disconnectFromHost();
    }
    deleteLater();
}

// ---- LocalHttpServer ----------------------------------------------------------------------

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {}

LocalHttpServer::~LocalHttpServer() {
    close();
}

bool LocalHttpServer::listen(const QHostAddress& address, quint16 port) {
    QTcpServer* server = nullptr;
    if (m_ssl) {
        auto* tls = new QSslServer(this);
        tls->setSslConfiguration(*m_ssl);
        server = tls;
    } else {
        server = new QTcpServer(this);
    }
    const quint16 wanted = port != 0 ? port : m_port;
    if (!server->listen(address, wanted)) {
        m_error = server->errorString();
        delete server;
        return false;
    }
    m_port = server->serverPort();
    connect(server, &QTcpServer::newConnection, this, [this, server] { onNewConnection(server); });
    // A TLS server queues a connection only once its handshake is done.
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            [this, server] { onNewConnection(server); });
    m_servers.append(server);
    return true;
}

void LocalHttpServer::close() {
    for (QTcpServer* server : std::as_const(m_servers)) {
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
    m_port = 0;
}

bool LocalHttpServer::isListening() const {
    return !m_servers.isEmpty();
}

void LocalHttpServer::setBuffered(Connection& c, qint64 bytes) {
    m_buffered += bytes - c.buffered;
    c.buffered = bytes;
}

void LocalHttpServer::onNewConnection(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (m_connections.size() >= m_limits.maxConnections && !evictLongestWaiting()) {
            // Refused at once: a flood of idle peers must not cost more than the open ones.
            if (!m_refusalLogged) {
                m_refusalLogged = true;
                DebugLog::line("[HttpServer]", QStringLiteral("Refusing connections on port %1: %2 are open")
                                                   .arg(m_port)
                                                   .arg(m_connections.size()));
            }
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Sockets live with the server object so that closing the server does not cut an
        // answer that is still being written.
        socket->setParent(this);
        socket->setReadBufferSize(kSocketReadBuffer);
        auto c = std::make_shared<Connection>();
        c->serial = ++m_accepted;
        c->request.peer = socket->peerAddress();
        c->deadline = Clock::instance().createTimer(socket);
        c->deadline->setSingleShot(true);
        connect(c->deadline, &KsTimer::timeout, this, [this, socket] { onDeadline(socket); });
        c->deadline->start(m_limits.headTimeoutMs);
        m_connections.insert(socket, c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            dropConnection(socket);
            socket->deleteLater();
        });
        // A socket deleted without a disconnect (its server's teardown) leaves the count too.
        connect(socket, &QObject::destroyed, this, [this, socket] { dropConnection(socket); });
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

bool LocalHttpServer::evictLongestWaiting() {
    QTcpSocket* oldest = nullptr;
    quint64 oldestSerial = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        const Connection& c = **it;
        // A refused request only lingers so that its peer can read the answer.
        if (c.dispatched && !c.rejected)
            continue;
        if (!oldest || c.serial < oldestSerial) {
            oldest = it.key();
            oldestSerial = c.serial;
        }
    }
    if (!oldest)
        return false;
    if (!m_evictionLogged) {
        m_evictionLogged = true;
        DebugLog::line("[HttpServer]",
                       QStringLiteral("All %1 places on port %2 are taken: closing the connections that "
                                      "waited longest for a request")
                           .arg(m_connections.size())
                           .arg(m_port));
    }
    dropConnection(oldest);
    oldest->abort();
    oldest->deleteLater();
    return true;
}

void LocalHttpServer::dropConnection(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    setBuffered(**it, 0);
    m_connections.erase(it);
    if (m_connections.size() < m_limits.maxConnections - 1) {
        m_refusalLogged = false;
        m_evictionLogged = false;
    }
}

void LocalHttpServer::onDeadline(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if ((*it)->rejected) {
        socket->disconnectFromHost();
        return;
    }
    if ((*it)->dispatched)
        return;
    DebugLog::line("[HttpServer]",
                   (*it)->headParsed
                       ? QStringLiteral("Closing a connection whose body stalled")
                       : QStringLiteral("Closing a connection that sent no complete head in time"));
    socket->abort();
}

void LocalHttpServer::reject(QTcpSocket* socket, Connection& c, int status) {
    c.dispatched = true; // what the peer still sends is read and dropped
    c.rejected = true;
    c.head.clear();
    c.request.body.clear();
    setBuffered(c, 0);
    writeError(socket, status);
    c.deadline->start(std::min(kRejectLingerMs, m_limits.headTimeoutMs));
}

bool LocalHttpServer::readHead(QTcpSocket* socket, Connection& c) {
    const qsizetype headEnd = c.head.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (c.head.size() > m_limits.maxHeadBytes)
            reject(socket, c, 431);
        return false;
    }
    if (headEnd > m_limits.maxHeadBytes) {
        reject(socket, c, 431);
        return false;
    }
    const QList<QByteArray> lines = c.head.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        reject(socket, c, 400);
        return false;
    }
    HttpRequest& r = c.request;
    r.method = requestLine[0];
    r.target = requestLine[1];
    const qsizetype q = r.target.indexOf('?');
    r.rawPath = q < 0 ? r.target : r.target.left(q);
    r.rawQuery = q < 0 ? QByteArray() : r.target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray transfer = r.header("Transfer-Encoding").trimmed().toLower();
    if (!transfer.isEmpty()) {
        if (transfer != "chunked") {
            reject(socket, c, 400);
            return false;
        }
        c.chunked.emplace(m_limits.maxBodyBytes);
    } else if (r.hasHeader("Content-Length")) {
        bool tooLarge = false;
        if (!parseLength(r.header("Content-Length"), m_limits.maxBodyBytes, &c.contentLength, &tooLarge)) {
            reject(socket, c, 400);
            return false;
        }
        if (tooLarge) {
            reject(socket, c, 413);
            return false;
        }
    }
    // What follows the head is the start of the body; the caller reads it from `head`.
    c.head.remove(0, headEnd + 4);
    c.headParsed = true;
    c.deadline->start(m_limits.bodyIdleTimeoutMs);
    return true;
}

void LocalHttpServer::onReadable(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->readAll();
        return;
    }
    const std::shared_ptr<Connection> keep = *it;
    Connection& c = *keep;
    if (c.dispatched) {
        socket->readAll(); // one request per connection; ignore anything after it
        return;
    }
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    if (m_buffered + qint64(data.size()) > m_limits.maxBufferedBytes) {
        DebugLog::line("[HttpServer]",
                       QStringLiteral("Refusing a request: %1 bytes are buffered").arg(m_buffered));
        reject(socket, c, 503);
        return;
    }

    QByteArray bodyBytes;
    if (!c.headParsed) {
        // Only the bytes that may complete the end-of-head mark are searched again.
        const qsizetype from = std::max<qsizetype>(0, c.head.size() - 3);
        c.head += data;
        setBuffered(c, c.head.size());
        if (c.head.indexOf("\r\n\r\n", from) < 0 && c.head.size() <= m_limits.maxHeadBytes)
            return;
        if (!readHead(socket, c))
            return;
        bodyBytes = std::exchange(c.head, {});
    } else {
        bodyBytes = data;
        c.deadline->start(m_limits.bodyIdleTimeoutMs);
    }

    HttpRequest& r = c.request;
    if (c.chunked) {
        switch (c.chunked->feed(bodyBytes, &r.body)) {
        case ChunkedDecoder::Result::NeedMore:
            setBuffered(c, r.body.size() + c.chunked->pendingLineBytes());
            return;
        case ChunkedDecoder::Result::Malformed:
            reject(socket, c, 400);
            return;
        case ChunkedDecoder::Result::TooLarge:
            reject(socket, c, 413);
            return;
        case ChunkedDecoder::Result::Done:
            break;
        }
    } else {
        const qint64 missing = c.contentLength - r.body.size();
        r.body.append(bodyBytes.left(missing));
        setBuffered(c, r.body.size());
        if (r.body.size() < c.contentLength)
            return;
    }
    c.dispatched = true;
    c.deadline->stop();
    setBuffered(c, 0);

    const HttpRequest request = std::move(c.request);
    c.request = HttpRequest{};
    Q_EMIT requestReceived(request);
    auto* responder = new HttpResponder(socket, socket);
    if (m_handler)
        m_handler(request, responder);
    else
        responder->respondText(404, QStringLiteral("Not Found"));
}

} // namespace ks::inline shared
