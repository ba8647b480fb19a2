#include "shared/http/local_http_server.h"

#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/http/chunked_decoder.h"
#include "shared/http/http_body_stream.h"

#include <QSocketNotifier>
#include <QSslServer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

// A refused connection stays a moment, so that its peer reads the answer; past this many such
// connections at once a refusal cuts.
constexpr int kMaxLingeringRefusals = 64;

// The system shortens a listening queue to its own bound (somaxconn on Linux).
constexpr int kMaxListenBacklog = 65535;
// Connections taken from the system per turn of the event loop: a flood of them waits in the
// system's queue, not in one long turn.
constexpr int kAcceptBatch = 32;
// Deadlines that fall due together are handled this many per turn.
constexpr int kDueBatch = 32;
// Accepting again after the system ran out of descriptors with nothing to let go.
constexpr int kAcceptRetryMs = 200;
// What a request waiting for a place may hold unread; more of it waits in the system.
constexpr qint64 kWaitingReadBuffer = 4 * 1024;

// Each accepted connection is taken without a parent. A QObject's children are a list that every
// deletion searches and closes up: connections that shared a parent would each cost in
// proportion to how many are held, and a flood of refused ones in proportion to its square.
QTcpSocket* socketFor(qintptr descriptor) {
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return nullptr;
    }
    return socket;
}

#ifdef Q_OS_UNIX
// The next connection the system holds for `listener`: its descriptor, or -1 with errno set.
int acceptConnection(int listener) {
#ifdef Q_OS_LINUX
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
    const int descriptor = ::accept(listener, nullptr, nullptr);
    if (descriptor >= 0)
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return descriptor;
#endif
}
#else
// Where connections are accepted by Qt: without a parent too.
class PlainServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (QTcpSocket* socket = socketFor(descriptor))
            addPendingConnection(socket);
    }
};
#endif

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
    QTcpSocket* socket = nullptr;
    Peer* peer = nullptr; // while reading, waiting or being answered
    Stage stage = Stage::Reading;
    std::list<Connection*>::iterator place; // in its peer's reading or waiting list
    // While it reads its request with bytes buffered: its place in its peer's list of such
    // connections, and the bytes counted there.
    std::list<Connection*>::iterator holding;
    bool isHolding = false;
    qint64 heldBytes = 0;
    std::multimap<qint64, Connection*>::iterator due;
    bool hasDue = false;
    qint64 acceptedMs = 0;
    qint64 bodyDueMs = 0; // a body gathered whole is in by then
    bool lingered = false;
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
    qint64 buffered = 0;    // this connection's share of m_buffered
    quint64 serial = 0;     // accept order
    quint64 generation = 0; // the turn it was taken in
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

struct LocalHttpServer::Peer {
    QHostAddress address;
    std::list<Connection*> reading; // oldest first
    std::list<Connection*> waiting; // oldest first
    int answering = 0;
    std::optional<Rank> readingRank;
    std::optional<Rank> heldRank;
    // Its reading connections that hold buffered bytes, oldest first, and how many they hold.
    std::list<Connection*> holding;
    qint64 holdingBytes = 0;
    std::optional<std::pair<qint64, Peer*>> holdingRank;
    int held() const { return int(reading.size() + waiting.size()); }
};

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {}

LocalHttpServer::~LocalHttpServer() {
    close();
    // The sockets have no parent (see `PlainServer`): they go with the server.
    const auto connections = std::exchange(m_connections, {});
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        QTcpSocket* socket = it.key();
        socket->disconnect(this);
        delete socket;
    }
}

bool LocalHttpServer::listen(const QHostAddress& address, quint16 port) {
    QTcpServer* server = nullptr;
    if (m_ssl) {
        auto* tls = new QSslServer(this);
        tls->setSslConfiguration(*m_ssl);
        server = tls;
    } else {
#ifdef Q_OS_UNIX
        server = new QTcpServer(this);
#else
        server = new PlainServer(this);
#endif
    }
    const quint16 wanted = port != 0 ? port : m_port;
    // A burst is accepted at once and waits with us, not as dropped handshakes that its peer
    // retries a second later. The system's own queue is as long as it allows: a flood that
    // fills it makes every other peer's handshake wait for a retry.
    if (m_limits.maxQueuedConnections > 0)
        server->setListenBacklogSize(kMaxListenBacklog);
    // The system accepts no more than this until they are taken: a flood of connections is
    // taken a batch per turn of the event loop.
    server->setMaxPendingConnections(kAcceptBatch);
    if (!server->listen(address, wanted)) {
        m_error = server->errorString();
        delete server;
        return false;
    }
    m_port = server->serverPort();
#ifdef TCP_DEFER_ACCEPT
    if (m_limits.maxQueuedConnections > 0) {
        // A connection that has sent nothing is handed over only once it sends, or after a
        // moment: a flood of idle connections waits among the system's handshakes, not in the
        // queue of connections ready to be taken, where every other peer's would wait behind it
        // or be dropped.
        const int seconds = 1;
        ::setsockopt(int(server->socketDescriptor()), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds,
                     sizeof seconds);
    }
#endif
    m_servers.append(server);
#ifdef Q_OS_UNIX
    if (!m_ssl) {
        // Qt's notifier stays off; this one takes the connections instead.
        server->pauseAccepting();
        auto* notifier = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, server);
        notifier->setEnabled(!m_acceptPaused);
        connect(notifier, &QSocketNotifier::activated, this, [this, server] { acceptFrom(server); });
        m_acceptors.insert(server, notifier);
        return true;
    }
#endif
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        if (m_takePosted)
            return;
        m_takePosted = true;
        QMetaObject::invokeMethod(this, &LocalHttpServer::takePending, Qt::QueuedConnection);
    });
    connect(server, &QTcpServer::acceptError, this,
            [this, server](QAbstractSocket::SocketError) { acceptFailed(server->errorString()); });
    return true;
}

void LocalHttpServer::close() {
    for (QTcpServer* server : std::as_const(m_servers)) {
        // Before the descriptor it watches is closed.
        delete m_acceptors.take(server);
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
    m_port = 0;
}

void LocalHttpServer::abortAll() {
    close();
    // No waiting request is answered in a place that a cut frees: it goes too.
    const bool filling = std::exchange(m_filling, true);
    const QList<QTcpSocket*> sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets)
        cut(socket);
    m_filling = filling;
}

bool LocalHttpServer::isListening() const {
    return !m_servers.isEmpty();
}

qint64 LocalHttpServer::nowMs() const {
    return serverClock(m_clock).nowMs();
}

void LocalHttpServer::setBuffered(Connection& c, qint64 bytes) {
    m_buffered += bytes - c.buffered;
    c.buffered = bytes;
    trackHolding(c);
}

void LocalHttpServer::trackHolding(Connection& c) {
    const qint64 bytes = c.stage == Stage::Reading && c.peer ? c.buffered : 0;
    if (bytes == 0) {
        unhold(c);
        return;
    }
    Peer& p = *c.peer;
    if (!c.isHolding) {
        c.holding = p.holding.insert(p.holding.end(), &c);
        c.isHolding = true;
        c.heldBytes = 0;
    }
    if (bytes == c.heldBytes)
        return;
    p.holdingBytes += bytes - c.heldBytes;
    c.heldBytes = bytes;
    rerankHolding(p);
}

void LocalHttpServer::unhold(Connection& c) {
    if (!c.isHolding)
        return;
    Peer& p = *c.peer;
    p.holding.erase(c.holding);
    p.holdingBytes -= c.heldBytes;
    c.isHolding = false;
    c.heldBytes = 0;
    rerankHolding(p);
}

void LocalHttpServer::rerankHolding(Peer& p) {
    if (p.holdingRank)
        m_holdingRank.erase(*p.holdingRank);
    p.holdingRank.reset();
    if (p.holdingBytes > 0) {
        p.holdingRank = std::pair<qint64, Peer*>{p.holdingBytes, &p};
        m_holdingRank.insert(*p.holdingRank);
    }
}

bool LocalHttpServer::makeBufferRoom(const Connection& reader, qint64 incoming) {
    while (m_buffered + incoming > m_limits.maxBufferedBytes) {
        // The address holding the most gives way, its oldest first; when that is the reader's
        // own, the reader is refused: an address cannot grow its part at the expense of others.
        if (m_holdingRank.empty())
            return false;
        Peer* richest = m_holdingRank.rbegin()->second;
        if (richest == reader.peer)
            return false;
        cut(richest->holding.front()->socket);
    }
    return true;
}

// ---- Taking connections

void LocalHttpServer::takePending() {
    m_takePosted = false;
    // Connections taken before this turn have had a turn of the event loop to be read.
    ++m_generation;
    for (QTcpServer* server : std::as_const(m_servers)) {
        // At most the server's pending bound: taking them lets it accept the next batch.
        for (int i = 0; i < kAcceptBatch; ++i) {
            QTcpSocket* socket = server->nextPendingConnection();
            if (!socket)
                break;
            // A TLS server hands over a socket of its own (it ran the handshake).
            if (socket->parent())
                socket->setParent(nullptr);
            take(socket);
        }
    }
}

void LocalHttpServer::acceptFrom(QTcpServer* server) {
#ifdef Q_OS_UNIX
    // Connections taken before this turn have had a turn of the event loop to be read.
    ++m_generation;
    const QPointer<QTcpServer> guard(server);
    for (int i = 0; i < kAcceptBatch; ++i) {
        const int descriptor = acceptConnection(int(server->socketDescriptor()));
        if (descriptor < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // The system is out of descriptors or memory for it; anything else is this one
            // connection's own failure (its peer gone, its network down), and the next may be fine.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                acceptFailed(QString::fromLocal8Bit(std::strerror(error)));
                return;
            }
            continue;
        }
        QTcpSocket* socket = socketFor(descriptor);
        if (!socket) {
            ::close(descriptor);
            continue;
        }
        take(socket);
        // A handler may have stopped the server.
        if (!guard || !m_acceptors.contains(server))
            return;
    }
    // More may wait: the notifier, which the system keeps raised while they do, brings this back
    // on the next turn.
#else
    Q_UNUSED(server);
#endif
}

void LocalHttpServer::acceptFailed(const QString& error) {
    if (!m_acceptErrorLogged) {
        m_acceptErrorLogged = true;
        DebugLog::line("[HttpServer]",
                       QStringLiteral("Accepting on port %1 failed: %2").arg(m_port).arg(error));
    }
    setAccepting(false);
    // Cutting one resumes accepting on the next turn.
    if (Connection* idle = oldestIdleOfRichest()) {
        cut(idle->socket);
        return;
    }
    if (!m_acceptRetry) {
        m_acceptRetry = serverClock(m_clock).createPause(this);
        m_acceptRetry->setSingleShot(true);
        connect(m_acceptRetry, &KsTimer::timeout, this, [this] { setAccepting(true); });
    }
    m_acceptRetry->start(kAcceptRetryMs);
}

void LocalHttpServer::setAccepting(bool on) {
    m_acceptPaused = !on;
    if (on && m_acceptRetry)
        m_acceptRetry->stop();
    for (QTcpServer* server : std::as_const(m_servers)) {
        if (QSocketNotifier* notifier = m_acceptors.value(server))
            notifier->setEnabled(on);
        else if (on)
            server->resumeAccepting();
        else
            server->pauseAccepting();
    }
}

void LocalHttpServer::take(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    // Before the count: a refused peer must not evict a served one.
    if (m_peerFilter && !m_peerFilter(*socket)) {
        if (!m_peerRefusalLogged) {
            m_peerRefusalLogged = true;
            DebugLog::line("[HttpServer]",
                           QStringLiteral("Refusing a connection on port %1 from a peer that may not call it")
                               .arg(m_port));
        }
        socket->abort();
        socket->deleteLater();
        return;
    }
    const QHostAddress address = socket->peerAddress();
    admit(socket, address);
    enforceCaps(address);
}

LocalHttpServer::Connection* LocalHttpServer::oldestIdle(const Peer& p) const {
    // Only one taken before this turn: one just taken may have sent its request already.
    if (p.reading.empty() || p.reading.front()->generation == m_generation)
        return nullptr;
    return p.reading.front();
}

LocalHttpServer::Connection* LocalHttpServer::oldestIdleOfRichest() const {
    // Addresses whose every such connection is new this turn are passed over: they are few, as
    // few connections are taken in one turn.
    for (auto it = m_readingRank.crbegin(); it != m_readingRank.crend(); ++it)
        if (Connection* idle = oldestIdle(*std::get<2>(*it)))
            return idle;
    return nullptr;
}

void LocalHttpServer::enforceCaps(const QHostAddress& address) {
    const bool queues = m_limits.maxQueuedConnections > 0;
    for (;;) {
        Peer* peer = m_peers.value(address).get();
        const bool ownShareOver =
            peer && (queues ? m_limits.maxQueuedPerPeer > 0 && peer->held() > m_limits.maxQueuedPerPeer
                            : m_limits.maxConnectionsPerPeer > 0 &&
                                  peer->held() + peer->answering > m_limits.maxConnectionsPerPeer);
        const bool openOver =
            m_limits.maxOpenConnections > 0 && m_connections.size() > m_limits.maxOpenConnections;
        const bool allOver = openOver || (queues ? m_held > m_limits.maxQueuedConnections
                                                 : m_held + m_answering > m_limits.maxConnections);
        // Only connections being answered or lingering are left: the newcomer, answered already,
        // is the one over, by one, until its answer ends.
        if ((!ownShareOver && !allOver) || m_heldRank.empty())
            return;
        // A connection that has not sent a whole request gives way: the oldest of the address over
        // its share, else of the address holding the most of them.
        if (Connection* idle = ownShareOver ? oldestIdle(*peer) : oldestIdleOfRichest()) {
            if (!m_evictionLogged) {
                m_evictionLogged = true;
                DebugLog::line("[HttpServer]",
                               QStringLiteral("No more connections may be held on port %1: the ones that "
                                              "waited longest for a whole request give way, of the "
                                              "addresses holding the most")
                                   .arg(m_port));
            }
            cut(idle->socket);
            continue;
        }
        // Else the address holding the most gives up its newest: with a 503 answer where requests
        // may wait, at once where they may not.
        Peer* richest = ownShareOver ? peer : std::get<2>(*m_heldRank.rbegin());
        QTcpSocket* newest =
            (richest->reading.empty() ? richest->waiting.back() : richest->reading.back())->socket;
        // Past the descriptors, a refusal would hold one more while it lingers.
        if (queues && !openOver) {
            refuseBusy(newest);
            continue;
        }
        // Refused at once: a flood of idle peers must not cost more than the open ones.
        if (!m_refusalLogged) {
            m_refusalLogged = true;
            DebugLog::line("[HttpServer]", QStringLiteral("Refusing connections on port %1: %2 are open")
                                               .arg(m_port)
                                               .arg(m_connections.size()));
        }
        cut(newest);
    }
}

void LocalHttpServer::admit(QTcpSocket* socket, const QHostAddress& address) {
    socket->setReadBufferSize(kSocketReadBuffer);
    auto keep = std::make_shared<Connection>();
    Connection& c = *keep;
    c.socket = socket;
    c.serial = ++m_accepted;
    c.generation = m_generation;
    c.acceptedMs = nowMs();
    c.request.peer = address;
    c.peer = &peerFor(address);
    m_connections.insert(socket, keep);
    enter(c, Stage::Reading);
    setDue(c, c.acceptedMs + m_limits.headTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        dropConnection(socket);
        socket->deleteLater();
    });
    // A socket deleted without a disconnect leaves the count too.
    connect(socket, &QObject::destroyed, this, [this, socket] { dropConnection(socket); });
    if (socket->bytesAvailable() > 0)
        onReadable(socket);
}

// ---- Stages

LocalHttpServer::Peer& LocalHttpServer::peerFor(const QHostAddress& address) {
    std::shared_ptr<Peer>& slot = m_peers[address];
    if (!slot) {
        slot = std::make_shared<Peer>();
        slot->address = address;
    }
    return *slot;
}

void LocalHttpServer::forgetIfIdle(Peer* p) {
    if (p && p->held() == 0 && p->answering == 0)
        m_peers.remove(p->address);
}

void LocalHttpServer::rerank(Peer& p) {
    const auto place = [](std::set<Rank>& ranks, std::optional<Rank>& rank, Peer& peer,
                          const std::list<Connection*>& list) {
        if (rank)
            ranks.erase(*rank);
        rank.reset();
        if (list.empty())
            return;
        // Among equals the address whose oldest connection is oldest ranks higher.
        rank = Rank{int(list.size()), ~list.front()->serial, &peer};
        ranks.insert(*rank);
    };
    place(m_readingRank, p.readingRank, p, p.reading);
    if (p.heldRank)
        m_heldRank.erase(*p.heldRank);
    p.heldRank.reset();
    if (p.held() > 0) {
        // Among equals the address with the newest connection ranks higher.
        const Connection* newest = p.reading.empty() ? p.waiting.back() : p.reading.back();
        p.heldRank = Rank{p.held(), newest->serial, &p};
        m_heldRank.insert(*p.heldRank);
    }
}

void LocalHttpServer::enter(Connection& c, Stage stage) {
    c.stage = stage;
    Peer* p = c.peer;
    switch (stage) {
    case Stage::Reading:
    case Stage::Waiting: {
        std::list<Connection*>& list = stage == Stage::Reading ? p->reading : p->waiting;
        c.place = list.insert(list.end(), &c);
        ++m_held;
        m_waiting += stage == Stage::Waiting ? 1 : 0;
        rerank(*p);
        break;
    }
    case Stage::Answering:
        ++p->answering;
        ++m_answering;
        break;
    case Stage::Closing:
        ++m_closing;
        break;
    }
    setBuffered(c, c.buffered);
}

void LocalHttpServer::leave(Connection& c) {
    Peer* p = c.peer;
    switch (c.stage) {
    case Stage::Reading:
    case Stage::Waiting:
        (c.stage == Stage::Reading ? p->reading : p->waiting).erase(c.place);
        --m_held;
        m_waiting -= c.stage == Stage::Waiting ? 1 : 0;
        rerank(*p);
        break;
    case Stage::Answering:
        --p->answering;
        --m_answering;
        break;
    case Stage::Closing:
        --m_closing;
        break;
    }
    unhold(c);
}

// ---- Deadlines

void LocalHttpServer::setDue(Connection& c, qint64 atMs) {
    clearDue(c);
    c.due = m_due.emplace(atMs, &c);
    c.hasDue = true;
    if (!m_dueTimer) {
        m_dueTimer = serverClock(m_clock).createTimer(this);
        m_dueTimer->setSingleShot(true);
        connect(m_dueTimer, &KsTimer::timeout, this, &LocalHttpServer::onDue);
    }
    // Later deadlines than the one armed wait for it: a timer restarted for every connection
    // would cost as much as the connections.
    if (!m_dueTimer->isActive() || atMs < m_armedMs) {
        m_armedMs = atMs;
        m_dueTimer->start(int(std::clamp<qint64>(atMs - nowMs(), 0, std::numeric_limits<int>::max())));
    }
}

void LocalHttpServer::clearDue(Connection& c) {
    if (!c.hasDue)
        return;
    m_due.erase(c.due);
    c.hasDue = false;
}

void LocalHttpServer::onDue() {
    m_duePosted = false;
    const qint64 now = nowMs();
    for (int handled = 0; !m_due.empty() && m_due.begin()->first <= now; ++handled) {
        if (handled == kDueBatch) {
            // The rest on the next turn: many deadlines can fall due at once.
            if (!m_duePosted) {
                m_duePosted = true;
                QMetaObject::invokeMethod(this, &LocalHttpServer::onDue, Qt::QueuedConnection);
            }
            return;
        }
        Connection& c = *m_due.begin()->second;
        clearDue(c);
        expire(c.socket);
    }
    if (!m_due.empty()) {
        m_armedMs = m_due.begin()->first;
        m_dueTimer->start(int(std::clamp<qint64>(m_armedMs - now, 0, std::numeric_limits<int>::max())));
    }
}

void LocalHttpServer::expire(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> keep = *it;
    Connection& c = *keep;
    switch (c.stage) {
    case Stage::Reading:
        // Once while connections keep coming: a flood of them would log a line each.
        if (!m_expiryLogged) {
            m_expiryLogged = true;
            DebugLog::line("[HttpServer]",
                           c.headParsed
                               ? QStringLiteral("Closing a connection whose body stalled")
                               : QStringLiteral("Closing a connection that sent no complete head in time"));
        }
        cut(socket);
        return;
    case Stage::Waiting:
        refuseBusy(socket);
        return;
    case Stage::Answering:
        if (c.rejected) {
            socket->disconnectFromHost();
            return;
        }
        if (c.streaming && c.stream && !c.stream->isComplete()) {
            DebugLog::line("[HttpServer]", QStringLiteral("Closing a connection whose body stalled"));
            c.stream->fail(QStringLiteral("The body stalled"));
            cut(socket);
        }
        return;
    case Stage::Closing:
        if (c.lingered) {
            cut(socket);
            return;
        }
        // Time for the peer to read what it was told; then a moment more to close in order.
        c.lingered = true;
        socket->readAll();
        setDue(c, nowMs() + kRejectLingerMs);
        socket->disconnectFromHost();
        return;
    }
}

// ---- Refusing and cutting

void LocalHttpServer::cut(QTcpSocket* socket) {
    dropConnection(socket);
    // Its own signals are not needed any more: the connection is forgotten already.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LocalHttpServer::refuseBusy(QTcpSocket* socket) {
    if (!m_busyLogged) {
        m_busyLogged = true;
        DebugLog::line("[HttpServer]",
                       QStringLiteral("Refusing connections on port %1: %2 are being answered and %3 wait")
                           .arg(m_port)
                           .arg(m_answering)
                           .arg(m_held));
    }
    const std::shared_ptr<Connection> keep = m_connections.value(socket);
    if (!keep)
        return;
    writeError(socket, 503, m_answerHeaders, "Retry-After: 2\r\n");
    linger(socket, *keep);
}

void LocalHttpServer::linger(QTcpSocket* socket, Connection& c) {
    if (c.stage != Stage::Closing) {
        leave(c);
        forgetIfIdle(std::exchange(c.peer, nullptr));
        enter(c, Stage::Closing);
    }
    c.rejected = true;
    c.dispatched = true;
    c.head.clear();
    c.request = HttpRequest{};
    setBuffered(c, 0);
    // Within a bound on every connection, refusals keep no more than a part of it, so that they
    // cannot crowd out the connections that give way to newcomers.
    const int lingering = m_limits.maxOpenConnections > 0
                              ? std::min(kMaxLingeringRefusals, m_limits.maxOpenConnections / 4)
                              : kMaxLingeringRefusals;
    if (m_closing > lingering) {
        cut(socket);
        return;
    }
    // The peer's request is read and dropped while it reads the answer: closing on unread bytes
    // would reset the connection before the answer is seen.
    socket->readAll();
    setDue(c, nowMs() + std::min(kRejectLingerMs, m_limits.headTimeoutMs));
}

void LocalHttpServer::dropConnection(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> keep = *it;
    Connection& c = *keep;
    m_connections.erase(it);
    clearDue(c);
    setBuffered(c, 0);
    const bool placeFreed = c.stage == Stage::Answering;
    leave(c);
    forgetIfIdle(std::exchange(c.peer, nullptr));
    if (c.stream)
        c.stream->fail(QStringLiteral("The connection closed before the whole body arrived"));
    quietLogsWhenCalm();
    if (m_acceptPaused && !m_resumePosted) {
        // A descriptor is free again: accepting goes on, on the next turn (not inside a cut that
        // a newcomer's own admission made).
        m_resumePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resumePosted = false;
                if (m_acceptPaused)
                    setAccepting(true);
            },
            Qt::QueuedConnection);
    }
    if (placeFreed)
        fillPlaces();
}

void LocalHttpServer::quietLogsWhenCalm() {
    // One line per flood: they are logged again once the server has been calm.
    if (m_held == 0 && m_closing == 0 && m_answering < m_limits.maxConnections) {
        m_refusalLogged = false;
        m_evictionLogged = false;
        m_queueLogged = false;
        m_busyLogged = false;
        m_expiryLogged = false;
        m_acceptErrorLogged = false;
    }
}

void LocalHttpServer::reject(QTcpSocket* socket, Connection& c, int status) {
    writeError(socket, status, m_answerHeaders);
    linger(socket, c);
}

// ---- Places

bool LocalHttpServer::hasPlaceFor(const Peer& peer) const {
    return m_answering < m_limits.maxConnections &&
           (m_limits.maxConnectionsPerPeer <= 0 || peer.answering < m_limits.maxConnectionsPerPeer);
}

void LocalHttpServer::requestReady(QTcpSocket* socket, const std::shared_ptr<Connection>& keep) {
    Connection& c = *keep;
    clearDue(c);
    if (hasPlaceFor(*c.peer)) {
        dispatch(socket, keep);
        return;
    }
    if (!m_queueLogged) {
        m_queueLogged = true;
        DebugLog::line("[HttpServer]",
                       QStringLiteral("Requests on port %1 wait for a place: %2 are being answered")
                           .arg(m_port)
                           .arg(m_answering));
    }
    leave(c);
    enter(c, Stage::Waiting);
    // Unread until its turn: what its peer sends on (a body) waits in the system.
    socket->setReadBufferSize(kWaitingReadBuffer);
    setDue(c, std::max(nowMs(), c.acceptedMs + m_limits.maxQueueWaitMs));
}

void LocalHttpServer::fillPlaces() {
    if (m_filling)
        return;
    m_filling = true;
    while (m_answering < m_limits.maxConnections && m_waiting > 0) {
        // The address holding the fewest places first; among equals, the one that waited longest.
        Peer* best = nullptr;
        for (const Rank& rank : m_heldRank) {
            Peer* p = std::get<2>(rank);
            if (p->waiting.empty() || !hasPlaceFor(*p))
                continue;
            if (!best || p->answering < best->answering ||
                (p->answering == best->answering &&
                 p->waiting.front()->serial < best->waiting.front()->serial))
                best = p;
        }
        if (!best)
            break;
        QTcpSocket* socket = best->waiting.front()->socket;
        socket->setReadBufferSize(kSocketReadBuffer);
        dispatch(socket, m_connections.value(socket));
    }
    m_filling = false;
}

void LocalHttpServer::dispatch(QTcpSocket* socket, const std::shared_ptr<Connection>& keep) {
    Connection& c = *keep;
    clearDue(c);
    leave(c);
    enter(c, Stage::Answering);
    if (c.streamLimit > 0) {
        startStream(socket, keep, std::exchange(c.head, {}));
        return;
    }
    c.dispatched = true;
    setBuffered(c, 0);
    handOver(socket, c, std::exchange(c.request, HttpRequest{}));
}

void LocalHttpServer::handOver(QTcpSocket* socket, Connection& c, const HttpRequest& request) {
    Q_EMIT requestReceived(request);
    HttpResponder* responder = makeResponder(socket, c);
    if (m_handler)
        m_handler(request, responder);
    else
        responder->respondText(404, QStringLiteral("Not Found"));
}

// ---- Reading requests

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
    // A body gathered whole has a deadline of its own, as the head has: sent a byte at a time
    // it would otherwise hold its connection for as long as its peer likes.
    const qint64 now = nowMs();
    c.bodyDueMs = now + m_limits.bodyTimeoutMs;
    setDue(c, std::min(now + m_limits.bodyIdleTimeoutMs, c.bodyDueMs));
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
    if (c.stage == Stage::Waiting)
        return; // read when its turn comes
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
    if (!makeBufferRoom(c, data.size())) {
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
        if (c.streamLimit > 0) {
            // Dispatched at the end of its head; what came with it is the body's start.
            setBuffered(c, c.head.size());
            requestReady(socket, keep);
            return;
        }
        bodyBytes = std::exchange(c.head, {});
    } else {
        bodyBytes = data;
        setDue(c, std::min(nowMs() + m_limits.bodyIdleTimeoutMs, c.bodyDueMs));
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
    requestReady(socket, keep);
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
    setDue(c, nowMs() + m_limits.bodyIdleTimeoutMs);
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
                setDue(**it, nowMs() + m_limits.bodyIdleTimeoutMs);
                readStream(guard, *it);
            },
            Qt::QueuedConnection);
    };
    HttpRequest request = std::exchange(c.request, HttpRequest{});
    request.bodyStream = stream;
    handOver(socket, c, request);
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
            clearDue(c);
            return;
        }
        const QByteArray data = socket->read(kStreamReadPiece);
        setDue(c, nowMs() + m_limits.bodyIdleTimeoutMs);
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
        clearDue(c);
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
    setDue(c, nowMs() + std::min(kRejectLingerMs, m_limits.headTimeoutMs));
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
