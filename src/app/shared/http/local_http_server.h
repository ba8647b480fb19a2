#pragma once

#include "shared/http/http_request.h"

#include <QHash>
#include <QHostAddress>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <optional>

namespace ks::inline shared {

class Clock;
class KsTimer;

// The answer to one request. Either `respond` once, or `beginStream`, any number of
// `write`s and `end`. Every answer closes the connection afterwards: our servers talk to
// one local peer at a time and never need keep-alive.
class HttpResponder : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpResponder(QTcpSocket* socket, QObject* parent = nullptr);
    ~HttpResponder() override;

    static QByteArray reasonPhrase(int status);
    // A status text of the server's own in place of the standard one, for peers that
    // expect fixed answer bytes.
    void setReasonPhrase(const QByteArray& reason) { m_reason = reason; }

    void respond(int status, const QByteArray& body = {}, const Headers& headers = {});
    void respondJson(int status, const QByteArray& json);
    void respondText(int status, const QString& text,
                     const QByteArray& contentType = "text/plain; charset=utf-8");

    // Chunked transfer: the head now, body pieces as they come.
    void beginStream(int status, const Headers& headers = {});
    void write(const QByteArray& piece);
    // Bytes as they are, without chunk framing: for a peer that plays a broken server.
    void writeRaw(const QByteArray& bytes);
    void end();
    // Drops the connection without finishing the answer (a failed stream for the peer).
    void abortConnection();

    // Answers with the first `length` bytes of `source`, read as the connection takes them:
    // the next piece is read only once little is left to send, so a file of any size goes out
    // in constant memory. A source that ends early closes the connection after what it gave:
    // the peer sees a short body, never a complete-looking wrong one.
    void sendBody(int status, const Headers& headers, std::unique_ptr<QIODevice> source, qint64 length);
    // An answer whose peer takes nothing for this long is cut (0: never).
    void setWriteIdleTimeout(int msecs) { m_writeIdleMs = msecs; }
    // A body of a declared length sent in pieces (a paced download): the head now, the pieces
    // with `writeRaw`, then `finishBody`.
    void beginBody(int status, const Headers& headers, qint64 length);
    void finishBody();

    // Headers every answer carries after its own, unless it names them itself.
    void setAnswerHeaders(const Headers& headers) { m_answerHeaders = headers; }

    bool isFinished() const { return m_finished; }
    // The peer went away before the answer finished.
    bool isDisconnected() const {
        return m_socket.isNull() || m_socket->state() != QAbstractSocket::ConnectedState;
    }

Q_SIGNALS:
    void disconnected();

private:
    friend class LocalHttpServer;

    void writeHead(int status, const Headers& headers, qint64 contentLength);
    void finish();
    void pump();

    QPointer<QTcpSocket> m_socket;
    QByteArray m_reason;
    Headers m_answerHeaders;
    bool m_headSent = false;
    bool m_finished = false;
    // Set by the server for a request whose body may still be arriving: it closes the
    // connection in place of the answer's own close.
    std::function<void()> m_closeHook;
    std::unique_ptr<QIODevice> m_source;
    qint64 m_remaining = 0;
    QByteArray m_piece;
    int m_writeIdleMs = 0;
    KsTimer* m_writeIdle = nullptr;
    // The server's clock; the application's when none is set.
    Clock* m_clock = nullptr;
};

// A small HTTP/1.1 server on a TCP listening socket. The layer fixes what our services
// need and QHttpServer does not let us control: exact heads, body limits, streamed answers
// and bodies, and closing.
//
// Every server is reachable by any local program, and through DNS rebinding by web pages:
// each connection must finish its head within a deadline, the number of open connections is
// capped, and the bytes buffered for requests not yet answered are capped across all
// connections, so no peer can hold memory, file descriptors or the event loop. When every
// place is taken, the connection that has waited longest for a whole request gives its place
// to the new one, so idle or slow peers cannot keep a real caller out; when every open
// connection is being answered, the new one is refused at once.
//
// A server whose peers open many connections at once (a phone's browser loading a folder of
// pictures) gives each peer a cap of its own and lets connections past the caps wait in a
// bounded queue, unread, until a place frees: a burst is served in turn. Only past the queue's
// bound is a connection refused, with a 503 answer rather than a reset. Places and the queue
// are shared by peer address, so that the idle connections of a few addresses cannot keep
// another out: a place that frees goes to the waiting address that holds the fewest; a new
// address finds a place at once while another holds two more that are not being answered; and
// when the queue is full, a newcomer within its share takes the place of the newest waiting
// connection of the address that holds the most. A queued connection has a deadline too.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponder*)>;

    struct Limits {
        int maxConnections = 32;
        // From accept to the end of the head; then between two reads of the body.
        int headTimeoutMs = 5'000;
        int bodyIdleTimeoutMs = 10'000;
        qint64 maxHeadBytes = 16 * 1024;
        // The local servers take small JSON or nothing; a server with uploads raises it.
        qint64 maxBodyBytes = 64 * 1024;
        // Across every connection whose request is still being read.
        qint64 maxBufferedBytes = 4 * 1024 * 1024;
        // An answer being sent, or written whole and waiting for its peer to read it, whose
        // peer takes nothing for this long is cut.
        int writeIdleTimeoutMs = 30'000;
        // Open connections of one peer address (0: only the overall cap).
        int maxConnectionsPerPeer = 0;
        // Connections waiting for a place, in all and of one peer (0: none wait; a connection
        // past the caps is cut at once).
        int maxQueuedConnections = 0;
        int maxQueuedPerPeer = 0;
        // A waiting connection that has not sent its whole head within the head time-out of
        // its accept is cut, as an open one is; one that has is answered 503 once it has
        // waited this long.
        int maxQueueWaitMs = 30'000;
    };

    // Decides from a request's head whether its body is handed on while it arrives
    // (`HttpRequest::bodyStream`, the request dispatched as soon as its head is read) and how
    // large that body may be; 0 gathers the body whole under `Limits::maxBodyBytes`.
    using BodyStreamPolicy = std::function<qint64(const HttpRequest& head)>;

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listens on one address; call again to add another (for example 127.0.0.1 and ::1 on
    // the same port). Port 0 picks a free port on the first listen.
    bool listen(const QHostAddress& address, quint16 port = 0);
    // Stops listening; answers under way go on.
    void close();
    // Stops listening and cuts every open connection at once, answers under way included.
    void abortAll();
    bool isListening() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Serves HTTPS on the listens that follow: each connection's TLS handshake completes
    // before its request is read.
    void setSslConfiguration(const QSslConfiguration& config) { m_ssl = config; }
    // Requests whose head or body exceed these sizes get 413 (body) or 431 (head).
    void setMaxBodyBytes(qint64 bytes) { m_limits.maxBodyBytes = bytes; }
    void setMaxHeadBytes(qint64 bytes) { m_limits.maxHeadBytes = bytes; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    void setBodyStreamPolicy(BodyStreamPolicy policy) { m_streamPolicy = std::move(policy); }
    // Decides from a new connection alone whether it is served; a refused one is cut before it
    // takes a place or a byte is read from it.
    using PeerFilter = std::function<bool(const QTcpSocket& connection)>;
    void setPeerFilter(PeerFilter filter) { m_peerFilter = std::move(filter); }
    // Headers every answer carries, the server's own refusals included.
    void setAnswerHeaders(const HttpResponder::Headers& headers) { m_answerHeaders = headers; }
    // The clock the connections' deadlines run on, kept alive by the caller; the application's
    // by default. A server that stands in for another machine keeps real time even where the
    // application's time is a test's.
    void setClock(Clock* clock) { m_clock = clock; }
    const Limits& limits() const { return m_limits; }

    int openConnectionCount() const { return int(m_connections.size()); }
    int queuedConnectionCount() const { return int(m_queue.size()); }
    qint64 bufferedBytes() const { return m_buffered; }

Q_SIGNALS:
    void requestReceived(const HttpRequest& request);

private:
    struct Connection;
    struct Queued {
        QPointer<QTcpSocket> socket;
        QHostAddress peer;
        KsTimer* deadline = nullptr; // the socket's child
        bool headSeen = false;
    };

    void onNewConnection(QTcpServer* server);
    // Gives the connection a place: its head is read from now on.
    void admit(QTcpSocket* socket);
    // Fills free places from the queue, each to the waiting address that holds the fewest.
    void admitQueued();
    // Puts the connection in the queue, making room by the queue's shares; false when the
    // peer has its share already.
    bool enqueue(QTcpSocket* socket, const QHostAddress& peer);
    // Forgets queued connections that closed or went.
    void dropGoneFromQueue();
    // Takes the connection out of the queue; its deadline goes.
    QTcpSocket* takeQueued(qsizetype index);
    void onQueueDeadline(QTcpSocket* socket);
    // All places taken and `peer` waiting: the address holding at least two places more than
    // `peer` gives up its oldest connection that is not being answered.
    void makeRoomFor(const QHostAddress& peer);
    int openOf(const QHostAddress& peer) const;
    int queuedOf(const QHostAddress& peer) const;
    // Answers 503 to a connection that finds no place and no room to wait.
    void refuseBusy(QTcpSocket* socket);
    void onReadable(QTcpSocket* socket);
    void onDeadline(QTcpSocket* socket);
    void dropConnection(QTcpSocket* socket);
    // Closes the connection that has waited longest without a whole request; false when
    // every open connection is being answered.
    bool evictLongestWaiting();
    // Answers `status` and stops reading the connection.
    void reject(QTcpSocket* socket, Connection& c, int status);
    bool readHead(QTcpSocket* socket, Connection& c);
    void setBuffered(Connection& c, qint64 bytes);
    HttpResponder* makeResponder(QTcpSocket* socket, Connection& c);
    // Streamed bodies: dispatch at the end of the head, then hand each piece on.
    void startStream(QTcpSocket* socket, const std::shared_ptr<Connection>& keep, const QByteArray& first);
    void readStream(QTcpSocket* socket, const std::shared_ptr<Connection>& keep);
    void feedStream(QTcpSocket* socket, Connection& c, const QByteArray& bytes);
    void failStream(QTcpSocket* socket, Connection& c, int status, const QString& error);
    // After the answer: the rest of a body that is still arriving is read and dropped for a
    // moment, so that the peer can read the answer before the connection closes.
    void closeAfterAnswer(QTcpSocket* socket);
    void discard(QTcpSocket* socket, Connection& c, qint64 alreadyRead);

    QList<QTcpServer*> m_servers;
    quint16 m_port = 0;
    QString m_error;
    Handler m_handler;
    BodyStreamPolicy m_streamPolicy;
    PeerFilter m_peerFilter;
    std::optional<QSslConfiguration> m_ssl;
    Limits m_limits;
    HttpResponder::Headers m_answerHeaders;
    Clock* m_clock = nullptr;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> m_connections;
    QList<Queued> m_queue; // oldest first
    bool m_admitting = false;
    int m_lingeringRefusals = 0;
    qint64 m_buffered = 0;
    quint64 m_accepted = 0;
    bool m_refusalLogged = false;
    bool m_evictionLogged = false;
    bool m_peerRefusalLogged = false;
    bool m_queueLogged = false;
    bool m_busyLogged = false;
};

} // namespace ks::inline shared
