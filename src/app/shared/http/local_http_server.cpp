#include "shared/http/local_http_server.h"

#include <QHash>
#include <QSslServer>

namespace {
struct Connection {
    QByteArray buffer;
    bool headParsed = false;
    bool chunked = false;
    qint64 contentLength = 0;
    bool dispatched = false;
    HttpRequest request;
};

QHash<QTcpSocket*, Connection>& connections() {
    static QHash<QTcpSocket*, Connection> map;
    return map;
}

// Decodes a complete chunked body; returns false while more bytes are needed.
bool decodeChunked(const QByteArray& data, QByteArray* out, bool* malformed) {
    out->clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        const qsizetype semi = sizeText.indexOf(';');
        if (semi >= 0)
            sizeText.truncate(semi);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            *malformed = true;
            return true;
        }
        pos = lineEnd + 2;
        if (size == 0)
            return data.indexOf("\r\n", pos) >= 0;
        if (data.size() < pos + size + 2)
            return false;
        out->append(data.mid(pos, size));
        pos += size + 2;
    }
}

void sendErrorAndClose(QTcpSocket* socket, int status) {
    auto* responder = new HttpResponder(socket, socket);
    responder->respondText(status, QString::fromLatin1(HttpResponder::reasonPhrase(status)));
}
} // namespace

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

void HttpResponder::beginStream(int status, const Headers& headers) { writeHead(status, headers, -1); }

void HttpResponder::write(const QByteArray& piece) {
    if (m_finished || !m_socket || piece.isEmpty())
        return;
    if (!m_headSent)
        beginStream(200);
    m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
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

LocalHttpServer::~LocalHttpServer() { close(); }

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
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { onNewConnection(server); });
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

bool LocalHttpServer::isListening() const { return !m_servers.isEmpty(); }

void LocalHttpServer::onNewConnection(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Sockets live with the server object so that closing the server does not cut an
        // answer that is still being written.
        socket->setParent(this);
        connections().insert(socket, Connection{});
        connections()[socket].request.peer = socket->peerAddress();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [socket] {
            connections().remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void LocalHttpServer::onReadable(QTcpSocket* socket) {
    auto it = connections().find(socket);
    if (it == connections().end())
        return;
    Connection& c = *it;
    if (c.dispatched) {
        socket->readAll(); // one request per connection; ignore anything after it
        return;
    }
    c.buffer += socket->readAll();

    if (!c.headParsed) {
        const qsizetype headEnd = c.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (c.buffer.size() > m_maxHead) {
                c.dispatched = true;
                sendErrorAndClose(socket, 431);
            }
            return;
        }
        if (headEnd > m_maxHead) {
            c.dispatched = true;
            sendErrorAndClose(socket, 431);
            return;
        }
        const QList<QByteArray> lines = c.buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            c.dispatched = true;
            sendErrorAndClose(socket, 400);
            return;
        }
        c.request.method = requestLine[0];
        c.request.target = requestLine[1];
        const qsizetype q = c.request.target.indexOf('?');
        c.request.rawPath = q < 0 ? c.request.target : c.request.target.left(q);
        c.request.rawQuery = q < 0 ? QByteArray() : c.request.target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            c.request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        c.chunked = c.request.header("Transfer-Encoding").toLower().contains("chunked");
        bool ok = true;
        const QByteArray lengthText = c.request.header("Content-Length");
        c.contentLength = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || c.contentLength < 0) {
            c.dispatched = true;
            sendErrorAndClose(socket, 400);
            return;
        }
        if (c.contentLength > m_maxBody) {
            c.dispatched = true;
            sendErrorAndClose(socket, 413);
            return;
        }
        c.buffer.remove(0, headEnd + 4);
        c.headParsed = true;
    }

    if (c.chunked) {
        bool malformed = false;
        QByteArray body;
        if (c.buffer.size() > m_maxBody + 1024) {
            c.dispatched = true;
            sendErrorAndClose(socket, 413);
            return;
        }
        if (!decodeChunked(c.buffer, &body, &malformed))
            return;
        if (malformed) {
            c.dispatched = true;
            sendErrorAndClose(socket, 400);
            return;
        }
        c.request.body = body;
    } else {
        if (c.buffer.size() < c.contentLength)
            return;
        c.request.body = c.buffer.left(c.contentLength);
    }
    c.dispatched = true;
    c.buffer.clear();

    const HttpRequest request = c.request;
    Q_EMIT requestReceived(request);
    auto* responder = new HttpResponder(socket, socket);
    if (m_handler)
        m_handler(request, responder);
    else
        responder->respondText(404, QStringLiteral("Not Found"));
}
