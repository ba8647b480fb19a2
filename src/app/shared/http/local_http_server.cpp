#include "shared/http/local_http_server.h"

#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/http/chunked_decoder.h"
#include "shared/http/http_body_stream.h"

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

// A streamed body is taken from the connection in pieces of this size.
constexpr qint64 kStreamReadPiece = 256 * 1024;
// A body being sent: the next piece is read from its source while less than this waits in the
// connection's own buffer, so the connection always has the next piece at hand.
constexpr qint64 kSendPiece = 256 * 1024;
constexpr qint64 kSendLowWater = 512 * 1024;

// A connection refused past every place and the queue stays a moment, so that its peer reads the
// answer; past this many such connections at once a refusal cuts.
constexpr int kMaxLingeringRefusals = 64;

QByteArray headerLines(const HttpResponder::Headers& headers) {
    QByteArray out;
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out;
}

void writeError(QTcpSocket* socket, int status, const HttpResponder::Headers& extra,
                const QByteArray& more = {}) {
    const QByteArray reason = HttpResponder::reasonPhrase(status);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(reason.size()) + "\r\n" + more + headerLines(extra) +
                  "Connection: close\r\n\r\n" + reason);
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

Clock& serverClock(Clock* chosen) {
    return chosen ? *chosen : Clock::instance();
}

// An answer written whole may still wait in the connection's buffer for a peer that does not
// read it; such a peer would keep its place for as long as it likes. It is cut once it has
// taken nothing for `idleMs`.
void guardAnswerDelivery(Clock& clock, QTcpSocket* socket, int idleMs) {
    if (idleMs <= 0 || socket->bytesToWrite() == 0)
        return;
    KsTimer* idle = clock.createTimer(socket);
    idle->setSingleShot(true);
    QObject::connect(idle, &KsTimer::timeout, socket, [socket] {
        DebugLog::line("[HttpServer]", QStringLiteral("Cutting an answer whose peer stopped reading"));
        socket->abort();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, idle, [socket, idle, idleMs] {
        if (socket->bytesToWrite() > 0)
            idle->start(idleMs);
        else
            idle->stop();
    });
    idle->start(idleMs);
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
    // The body is handed on while it arrives, up to this many bytes (0: gathered whole).
    qint64 streamLimit = 0;
    bool streaming = false;
    QPointer<HttpBodyStream> stream;
    QPointer<HttpResponder> responder;
    // Bytes of an answered request's body still to be read and dropped (-1: unknown).
    qint64 discardLeft = -1;
    KsTimer* deadline = nullptr;
    qint64 buffered = 0; // this connection's share of m_buffered
    quint64 serial = 0;  // accept order
    QHostAddress peer;
};

// ---- HttpResponder ------------------------------------------------------------------------

HttpResponder::HttpResponder(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {
    if (socket)
        connect(socket, &QTcpSocket::disconnected, this, &HttpResponder::disconnected);
}

HttpResponder::~HttpResponder() = default;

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
    case 507:
        return "Insufficient Storage";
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
    for (const auto& [name, value] : std::as_const(m_answerHeaders)) {
        const bool named = std::any_of(headers.cbegin(), headers.cend(), [&](const auto& given) {
            return given.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!named)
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
    m_source.reset();
    if (m_socket)
        m_socket->abort();
    deleteLater();
}

void HttpResponder::sendBody(int status, const Headers& headers, std::unique_ptr<QIODevice> source,
                             qint64 length) {
    if (m_finished || m_source)
        return;
    if (!source || !m_socket || length < 0) {
        abortConnection();
        return;
    }
    writeHead(status, headers, length);
    m_source = std::move(source);
    m_remaining = length;
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_writeIdle)
            m_writeIdle->start(m_writeIdleMs);
        pump();
    });
    if (m_writeIdleMs > 0) {
        m_writeIdle = serverClock(m_clock).createTimer(this);
        m_writeIdle->setSingleShot(true);
        connect(m_writeIdle, &KsTimer::timeout, this, [this] {
            DebugLog::line("[HttpServer]", QStringLiteral("Cutting an answer whose peer stopped reading"));
            abortConnection();
        });
        m_writeIdle->start(m_writeIdleMs);
    }
    pump();
}

void HttpResponder::pump() {
    if (!m_source || m_finished)
        return;
    if (isDisconnected()) {
        m_source.reset();
        m_finished = true;
        deleteLater();
        return;
    }
    while (m_remaining > 0 && m_socket->bytesToWrite() < kSendLowWater) {
        const qint64 want = std::min(kSendPiece, m_remaining);
        if (m_piece.size() < want)
            m_piece.resize(want);
        const qint64 got = m_source->read(m_piece.data(), want);
        if (got <= 0) {
            // What was sent still goes out; the close before the announced length tells the
            // peer that the body is short.
            DebugLog::line("[HttpServer]", QStringLiteral("Cutting an answer whose source ended early"));
            m_source.reset();
            m_finished = true;
            m_socket->disconnectFromHost();
            deleteLater();
            return;
        }
        m_socket->write(m_piece.constData(), got);
        m_remaining -= got;
    }
    if (m_remaining == 0) {
        m_source.reset();
        m_piece = QByteArray();
        if (m_writeIdle)
            m_writeIdle->stop();
        finish();
    }
}

void HttpResponder::finish() {
    m_finished = true;
    if (m_socket) {
        m_socket->flush();
        guardAnswerDelivery(serverClock(m_clock), m_socket, m_writeIdleMs);
        if (m_closeHook)
            m_closeHook();
        else
            m_socket->disconnectFromHost();
    }
    deleteLater();
}

// ---- LocalHttpServer ----------------------------------------------------------------------

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {}

LocalHttpServer::~LocalHttpServer() {
    m_queue.clear();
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
    // A burst is accepted at once and waits in our queue, not as dropped handshakes that its
    // peer retries a second later.
    if (m_limits.maxQueuedConnections > 0)
        server->setListenBacklogSize(std::max(server->listenBacklogSize(), m_limits.maxQueuedConnections));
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

void LocalHttpServer::abortAll() {
    close();
    m_queue.clear(); // the queued sockets are children too, cut below
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : sockets) {
        dropConnection(socket);
        socket->abort();
        socket->deleteLater();
    }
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
        // Before the place count: a refused peer must not evict a served one.
        if (m_peerFilter && !m_peerFilter(*socket)) {
            if (!m_peerRefusalLogged) {
                m_peerRefusalLogged = true;
                DebugLog::line("[HttpServer]", QStringLiteral("Refusing a connection on port %1 from a peer "
                                                              "that may not call it")
                                                   .arg(m_port));
            }
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const QHostAddress peer = socket->peerAddress();
        const bool peerFull =
            m_limits.maxConnectionsPerPeer > 0 && openOf(peer) >= m_limits.maxConnectionsPerPeer;
        const bool allFull = m_connections.size() >= m_limits.maxConnections;
        if (!peerFull && !allFull) {
            admit(socket);
            continue;
        }
        if (m_limits.maxQueuedConnections > 0) {
            if (!enqueue(socket, peer)) {
                refuseBusy(socket);
                continue;
            }
            if (!m_queueLogged) {
                m_queueLogged = true;
                DebugLog::line("[HttpServer]",
                               QStringLiteral("Connections on port %1 wait for a place: %2 are open")
                                   .arg(m_port)
                                   .arg(m_connections.size()));
            }
            if (!peerFull)
                makeRoomFor(peer);
            continue;
        }
        if (peerFull || !evictLongestWaiting()) {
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
        admit(socket);
    }
}

void LocalHttpServer::admit(QTcpSocket* socket) {
    // Sockets live with the server object so that closing the server does not cut an
    // answer that is still being written.
    socket->setParent(this);
    socket->setReadBufferSize(kSocketReadBuffer);
    auto c = std::make_shared<Connection>();
    c->serial = ++m_accepted;
    c->peer = socket->peerAddress();
    c->request.peer = c->peer;
    c->deadline = serverClock(m_clock).createTimer(socket);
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
    // A queued connection's request may have arrived whole while it waited.
    if (socket->bytesAvailable() > 0)
        onReadable(socket);
}

void LocalHttpServer::admitQueued() {
    if (m_admitting || m_queue.isEmpty())
        return;
    m_admitting = true;
    dropGoneFromQueue();
    while (m_connections.size() < m_limits.maxConnections) {
        QHash<QHostAddress, int> open;
        for (const auto& c : std::as_const(m_connections))
            ++open[c->peer];
        // The address holding the fewest places first; among equals, the one that waited longest.
        qsizetype best = -1;
        int bestOpen = 0;
        for (qsizetype i = 0; i < m_queue.size(); ++i) {
            const int held = open.value(m_queue[i].peer);
            if (m_limits.maxConnectionsPerPeer > 0 && held >= m_limits.maxConnectionsPerPeer)
                continue;
            if (best < 0 || held < bestOpen) {
                best = i;
                bestOpen = held;
            }
        }
        if (best < 0)
            break;
        if (QTcpSocket* socket = takeQueued(best))
            admit(socket);
    }
    m_admitting = false;
    if (m_queue.isEmpty()) {
        m_queueLogged = false;
        m_busyLogged = false;
    }
}

void LocalHttpServer::dropGoneFromQueue() {
    m_queue.removeIf(
        [](const Queued& q) { return !q.socket || q.socket->state() != QAbstractSocket::ConnectedState; });
}

bool LocalHttpServer::enqueue(QTcpSocket* socket, const QHostAddress& peer) {
    dropGoneFromQueue();
    const int mine = queuedOf(peer);
    if (m_limits.maxQueuedPerPeer > 0 && mine >= m_limits.maxQueuedPerPeer)
        return false;
    if (m_queue.size() >= m_limits.maxQueuedConnections) {
        QHash<QHostAddress, int> waiting;
        for (const Queued& q : std::as_const(m_queue))
            ++waiting[q.peer];
        const qsizetype addresses = waiting.size() + (waiting.contains(peer) ? 0 : 1);
        const int share = std::max(1, int(m_limits.maxQueuedConnections / addresses));
        if (mine >= share)
            return false;
        // The address that waits with the most connections gives up its newest.
        QHostAddress richest;
        int most = 0;
        for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
            if (it.value() > most) {
                richest = it.key();
                most = it.value();
            }
        }
        for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
            if (m_queue[i].peer == richest) {
                if (QTcpSocket* given = takeQueued(i))
                    refuseBusy(given);
                break;
            }
        }
    }
    socket->setParent(this);
    socket->setReadBufferSize(kSocketReadBuffer);
    Queued q;
    q.socket = socket;
    q.peer = peer;
    q.deadline = serverClock(m_clock).createTimer(socket);
    q.deadline->setSingleShot(true);
    connect(q.deadline, &KsTimer::timeout, this, [this, socket] { onQueueDeadline(socket); });
    q.deadline->start(m_limits.headTimeoutMs);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_queue.removeIf([socket](const Queued& e) { return e.socket == socket; });
        socket->deleteLater();
    });
    m_queue.append(q);
    return true;
}

QTcpSocket* LocalHttpServer::takeQueued(qsizetype index) {
    const Queued q = m_queue.takeAt(index);
    if (!q.socket)
        return nullptr;
    // Maybe inside its own signal: stopped now, deleted later.
    q.deadline->stop();
    q.deadline->deleteLater();
    disconnect(q.socket, &QTcpSocket::disconnected, this, nullptr);
    return q.socket;
}

void LocalHttpServer::onQueueDeadline(QTcpSocket* socket) {
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [socket](const Queued& q) { return q.socket == socket; });
    if (it == m_queue.end())
        return;
    // A whole request has arrived: it waits on, up to its bound.
    if (!it->headSeen && socket->peek(m_limits.maxHeadBytes + 4).contains("\r\n\r\n")) {
        it->headSeen = true;
        it->deadline->start(std::max(0, m_limits.maxQueueWaitMs - m_limits.headTimeoutMs));
        return;
    }
    const bool headSeen = it->headSeen;
    takeQueued(it - m_queue.begin());
    if (headSeen) {
        refuseBusy(socket);
        return;
    }
    DebugLog::line("[HttpServer]",
                   QStringLiteral("Closing a waiting connection that sent no complete head in time"));
    socket->abort();
    socket->deleteLater();
}

void LocalHttpServer::makeRoomFor(const QHostAddress& peer) {
    if (m_connections.size() < m_limits.maxConnections)
        return;
    // Per address: how many places it holds, and its oldest connection that is not being
    // answered (a refused request only lingers so that its peer can read the answer).
    struct Holder {
        int places = 0;
        QTcpSocket* oldest = nullptr;
        quint64 serial = 0;
    };
    QHash<QHostAddress, Holder> holders;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        const Connection& c = **it;
        Holder& h = holders[c.peer];
        ++h.places;
        if (c.dispatched && !c.rejected)
            continue;
        if (!h.oldest || c.serial < h.serial) {
            h.oldest = it.key();
            h.serial = c.serial;
        }
    }
    const int mine = holders.value(peer).places;
    const Holder* richest = nullptr;
    for (auto it = holders.cbegin(); it != holders.cend(); ++it)
        if (it.key() != peer && it->oldest && (!richest || it->places > richest->places))
            richest = &*it;
    if (!richest || richest->places < mine + 2)
        return;
    if (!m_evictionLogged) {
        m_evictionLogged = true;
        DebugLog::line("[HttpServer]",
                       QStringLiteral("All %1 places on port %2 are taken: an address holding more than "
                                      "others gives up a connection that waits for its request")
                           .arg(m_connections.size())
                           .arg(m_port));
    }
    QTcpSocket* socket = richest->oldest;
    dropConnection(socket);
    socket->abort();
    socket->deleteLater();
}

int LocalHttpServer::openOf(const QHostAddress& peer) const {
    int count = 0;
    for (const auto& c : m_connections)
        count += c->peer == peer ? 1 : 0;
    return count;
}

int LocalHttpServer::queuedOf(const QHostAddress& peer) const {
    int count = 0;
    for (const Queued& q : m_queue)
        count += q.peer == peer ? 1 : 0;
    return count;
}

void LocalHttpServer::refuseBusy(QTcpSocket* socket) {
    if (!m_busyLogged) {
        m_busyLogged = true;
        DebugLog::line("[HttpServer]",
                       QStringLiteral("Refusing connections on port %1: %2 are open and %3 wait")
                           .arg(m_port)
                           .arg(m_connections.size())
                           .arg(m_queue.size()));
    }
    if (m_lingeringRefusals >= kMaxLingeringRefusals) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The peer's request is read and dropped while it reads the answer: closing on unread bytes
    // would reset the connection before the answer is seen.
    socket->setParent(this);
    ++m_lingeringRefusals;
    connect(socket, &QObject::destroyed, this, [this] { --m_lingeringRefusals; });
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    KsTimer* linger = serverClock(m_clock).createTimer(socket);
    linger->setSingleShot(true);
    connect(linger, &KsTimer::timeout, socket, [socket] {
        socket->readAll();
        socket->disconnectFromHost();
    });
    linger->start(kRejectLingerMs);
    socket->readAll();
    writeError(socket, 503, m_answerHeaders, "Retry-After: 2\r\n");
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
    const std::shared_ptr<Connection> c = *it;
    setBuffered(*c, 0);
    m_connections.erase(it);
    if (c->stream)
        c->stream->fail(QStringLiteral("The connection closed before the whole body arrived"));
    if (m_connections.size() < m_limits.maxConnections - 1) {
        m_refusalLogged = false;
        m_evictionLogged = false;
    }
    admitQueued();
}

void LocalHttpServer::onDeadline(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if ((*it)->rejected) {
        socket->disconnectFromHost();
        return;
    }
    if ((*it)->streaming && (*it)->stream && !(*it)->stream->isComplete()) {
        DebugLog::line("[HttpServer]", QStringLiteral("Closing a connection whose body stalled"));
        (*it)->stream->fail(QStringLiteral("The body stalled"));
        socket->abort();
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
    writeError(socket, status, m_answerHeaders);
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
    c.streamLimit = m_streamPolicy ? std::max<qint64>(0, m_streamPolicy(r)) : 0;
    const qint64 maxBody = c.streamLimit > 0 ? c.streamLimit : m_limits.maxBodyBytes;
    const QByteArray transfer = r.header("Transfer-Encoding").trimmed().toLower();
    if (!transfer.isEmpty()) {
        if (transfer != "chunked") {
            reject(socket, c, 400);
            return false;
        }
        c.chunked.emplace(maxBody);
    } else if (r.hasHeader("Content-Length")) {
        bool tooLarge = false;
        if (!parseLength(r.header("Content-Length"), maxBody, &c.contentLength, &tooLarge)) {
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
    if (c.streaming) {
        readStream(socket, keep);
        return;
    }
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
        if (c.streamLimit > 0) {
            startStream(socket, keep, bodyBytes);
            return;
        }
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
    HttpResponder* responder = makeResponder(socket, c);
    if (m_handler)
        m_handler(request, responder);
    else
        responder->respondText(404, QStringLiteral("Not Found"));
}

HttpResponder* LocalHttpServer::makeResponder(QTcpSocket* socket, Connection& c) {
    auto* responder = new HttpResponder(socket, socket);
    responder->m_clock = m_clock;
    responder->setWriteIdleTimeout(m_limits.writeIdleTimeoutMs);
    responder->setAnswerHeaders(m_answerHeaders);
    c.responder = responder;
    if (c.streaming) {
        responder->m_closeHook = [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                closeAfterAnswer(guard);
        };
    }
    return responder;
}

void LocalHttpServer::startStream(QTcpSocket* socket, const std::shared_ptr<Connection>& keep,
                                  const QByteArray& first) {
    Connection& c = *keep;
    c.dispatched = true;
    c.streaming = true;
    setBuffered(c, 0);
    // Larger reads for a large body: fewer turns of the event loop per megabyte.
    socket->setReadBufferSize(kStreamReadPiece);
    auto* stream = new HttpBodyStream(c.chunked ? -1 : c.contentLength, socket);
    c.stream = stream;
    stream->m_drained = [this, guard = QPointer<QTcpSocket>(socket)] {
        // Read on the next turn of the event loop, not inside the reader's own call.
        QMetaObject::invokeMethod(
            this,
            [this, guard] {
                if (!guard)
                    return;
                const auto it = m_connections.find(guard);
                if (it == m_connections.end())
                    return;
                (*it)->deadline->start(m_limits.bodyIdleTimeoutMs);
                readStream(guard, *it);
            },
            Qt::QueuedConnection);
    };
    HttpRequest request = std::move(c.request);
    c.request = HttpRequest{};
    request.bodyStream = stream;
    Q_EMIT requestReceived(request);
    HttpResponder* responder = makeResponder(socket, c);
    if (m_handler)
        m_handler(request, responder);
    else
        responder->respondText(404, QStringLiteral("Not Found"));
    if (!m_connections.contains(socket))
        return;
    if (c.rejected) {
        // Answered at once: what came with the head is dropped like the rest of the body.
        discard(socket, c, first.size());
        return;
    }
    feedStream(socket, c, first);
    readStream(socket, keep);
}

void LocalHttpServer::readStream(QTcpSocket* socket, const std::shared_ptr<Connection>& keep) {
    Connection& c = *keep;
    while (m_connections.contains(socket) && socket->bytesAvailable() > 0) {
        HttpBodyStream* stream = c.stream;
        if (c.rejected) {
            discard(socket, c, 0);
            return;
        }
        if (!stream || stream->isComplete() || stream->hasFailed()) {
            socket->readAll(); // after the body
            return;
        }
        if (stream->bytesAvailable() >= HttpBodyStream::kHighWater) {
            // The reader is behind: the peer waits in its own buffers until it catches up.
            stream->m_full = true;
            c.deadline->stop();
            return;
        }
        const QByteArray data = socket->read(kStreamReadPiece);
        c.deadline->start(m_limits.bodyIdleTimeoutMs);
        feedStream(socket, c, data);
    }
}

void LocalHttpServer::feedStream(QTcpSocket* socket, Connection& c, const QByteArray& bytes) {
    HttpBodyStream* stream = c.stream;
    if (!stream)
        return;
    if (c.chunked) {
        QByteArray piece;
        switch (c.chunked->feed(bytes, &piece)) {
        case ChunkedDecoder::Result::NeedMore:
            stream->append(piece);
            return;
        case ChunkedDecoder::Result::Done:
            stream->append(piece);
            break;
        case ChunkedDecoder::Result::Malformed:
            failStream(socket, c, 400, QStringLiteral("The chunked body is malformed"));
            return;
        case ChunkedDecoder::Result::TooLarge:
            failStream(socket, c, 413, QStringLiteral("The body is larger than allowed"));
            return;
        }
    } else {
        const qint64 missing = c.contentLength - stream->bytesReceived();
        stream->append(missing < bytes.size() ? bytes.left(missing) : bytes);
        if (stream->bytesReceived() < c.contentLength)
            return;
    }
    // The reader may have answered and closed meanwhile.
    if (c.stream && !c.stream->hasFailed()) {
        c.deadline->stop();
        c.stream->complete();
    }
}

void LocalHttpServer::failStream(QTcpSocket* socket, Connection& c, int status, const QString& error) {
    if (c.stream)
        c.stream->fail(error);
    if (c.responder && !c.responder->isFinished())
        c.responder->respondText(status, QString::fromLatin1(HttpResponder::reasonPhrase(status)));
    else
        closeAfterAnswer(socket);
}

void LocalHttpServer::closeAfterAnswer(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->disconnectFromHost();
        return;
    }
    Connection& c = **it;
    if (!c.stream || c.stream->isComplete()) {
        socket->disconnectFromHost();
        return;
    }
    c.discardLeft = c.chunked ? -1 : c.contentLength - c.stream->bytesReceived();
    c.stream->fail(QStringLiteral("The request was answered before its body arrived"));
    c.rejected = true;
    c.deadline->start(std::min(kRejectLingerMs, m_limits.headTimeoutMs));
    discard(socket, c, 0);
}

void LocalHttpServer::discard(QTcpSocket* socket, Connection& c, qint64 alreadyRead) {
    const qint64 dropped = alreadyRead + socket->readAll().size();
    if (c.discardLeft < 0)
        return;
    c.discardLeft -= dropped;
    // The whole body is in: the peer is reading the answer now, and nothing is left to reset.
    if (c.discardLeft <= 0)
        socket->disconnectFromHost();
}

} // namespace ks::inline shared

#include "moc_local_http_server.cpp"
