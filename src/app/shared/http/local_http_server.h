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
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

class QSocketNotifier;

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
// each connection must finish its head within a deadline and a body gathered whole within
// another, the number of connections is capped, and the bytes buffered for requests not yet
// answered are capped across all connections, so no peer can hold memory, file descriptors or
// the event loop. A peer that is cut may come back at once, thousands of times a second: a
// connection taken or cut costs the same however many others are held (no connection is the
// child of a shared object, the deadlines share one timer, the holders are ranked as they
// change), and connections are taken from the system a bounded number per turn of the event
// loop.
//
// Every connection's request is read as soon as it comes. A place is what a request being
// answered holds; a connection still sending its request holds none, so idle or slow peers
// cannot keep a whole request out. When no more connections may be held, the address that holds
// the most that have not sent a whole request gives up the oldest of them (the newcomer's own
// address too, so that a peer's idle connections cannot keep out its own request); when every
// connection held is being answered, the new one is refused at once.
//
// A server whose peers open many connections at once (a phone's browser loading a folder of
// pictures) gives each peer a cap of places of its own and lets whole requests past the caps
// wait, in a bounded number of held connections, until a place frees: a burst is served in
// turn. A place that frees goes to the waiting address that holds the fewest. Only when every
// connection held has a whole request waiting is a connection refused, with a 503 answer rather
// than a reset, and a newcomer within its share takes the place of the newest waiting request of
// the address that holds the most. A waiting request has a deadline too.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponder*)>;

    struct Limits {
        // Requests being answered at once; without waiting requests (below), every connection.
        int maxConnections = 32;
        // From accept to the end of the head; then between two reads of the body, and for a body
        // gathered whole, from the end of the head to the end of the body.
        int headTimeoutMs = 5'000;
        int bodyIdleTimeoutMs = 10'000;
        int bodyTimeoutMs = 10'000;
        qint64 maxHeadBytes = 16 * 1024;
        // The local servers take small JSON or nothing; a server with uploads raises it.
        qint64 maxBodyBytes = 64 * 1024;
        // Across every connection whose request is still being read.
        qint64 maxBufferedBytes = 4 * 1024 * 1024;
        // An answer being sent, or written whole and waiting for its peer to read it, whose
        // peer takes nothing for this long is cut.
        int writeIdleTimeoutMs = 30'000;
        // Requests of one peer address answered at once (0: only the overall cap).
        int maxConnectionsPerPeer = 0;
        // Connections held besides those being answered (sending their request, or waiting
        // with a whole one for a place), in all and of one peer. 0: requests do not wait, and
        // `maxConnections` caps every connection.
        int maxQueuedConnections = 0;
        int maxQueuedPerPeer = 0;
        // A whole request that has waited this long since its connection was accepted is
        // answered 503.
        int maxQueueWaitMs = 30'000;
        // Every connection held, whatever it is doing, refusals that linger included (0: only the
        // caps above). Each holds a file descriptor, which the rest of the process needs as much:
        // past it, a connection that has not sent a whole request gives way first, then the
        // newest waiting request of the address holding the most, else the newcomer.
        int maxOpenConnections = 0;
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

    // Every connection the server holds, whatever it is doing.
    int openConnectionCount() const { return int(m_connections.size()); }
    // Connections whose request is being answered.
    int answeringConnectionCount() const { return m_answering; }
    // Connections held besides those: sending their request, or waiting with a whole one.
    int queuedConnectionCount() const { return m_held; }
    qint64 bufferedBytes() const { return m_buffered; }

Q_SIGNALS:
    void requestReceived(const HttpRequest& request);

private:
    struct Connection;
    struct Peer;
    enum class Stage { Reading, Waiting, Answering, Closing };
    // An address's rank among those holding connections: by how many, then a tie-breaker.
    using Rank = std::tuple<int, quint64, Peer*>;

    // Takes the connections the system accepted, a bounded number per turn.
    void takePending();
    // Accepts from the listening socket of `server` itself, a bounded number per turn. Qt's own
    // accepting keeps the first error its socket met: once the system has had no connection
    // waiting (every batch ends so), a lack of descriptors reads as that passing error, and Qt
    // tries again at once for as long as it lasts, without a word.
    void acceptFrom(QTcpServer* server);
    // The system had no descriptor for a new connection: one held that has not sent a whole
    // request is let go and accepting goes on; with none to let go, it waits a moment.
    void acceptFailed(const QString& error);
    void setAccepting(bool on);
    void take(QTcpSocket* socket);
    // Brings the connections held back within the caps once one of `address` was added.
    void enforceCaps(const QHostAddress& address);
    // The oldest connection of the address still sending its request, when it was taken before
    // this turn; of the address holding the most such connections.
    Connection* oldestIdle(const Peer& p) const;
    Connection* oldestIdleOfRichest() const;
    // Holds a new connection and reads its request.
    void admit(QTcpSocket* socket, const QHostAddress& address);
    // The request is whole (or its head, for a streamed body): answered now or it waits.
    void requestReady(QTcpSocket* socket, const std::shared_ptr<Connection>& keep);
    void dispatch(QTcpSocket* socket, const std::shared_ptr<Connection>& keep);
    // Gives the request to the handler with a responder for its connection.
    void handOver(QTcpSocket* socket, Connection& c, const HttpRequest& request);
    bool hasPlaceFor(const Peer& peer) const;
    // Gives free places to waiting requests, each to the waiting address that holds the fewest.
    void fillPlaces();

    // Stage bookkeeping: the peer's lists and counts, and the ranks.
    Peer& peerFor(const QHostAddress& address);
    void forgetIfIdle(Peer* p);
    void enter(Connection& c, Stage stage);
    void leave(Connection& c);
    void rerank(Peer& p);

    // Deadlines: one ordered schedule and one timer for the whole server.
    void setDue(Connection& c, qint64 atMs);
    void clearDue(Connection& c);
    void onDue();
    void expire(QTcpSocket* socket);
    qint64 nowMs() const;

    // Cuts the connection at once.
    void cut(QTcpSocket* socket);
    // Answers 503 to a connection that finds no room to wait, or that waited too long.
    void refuseBusy(QTcpSocket* socket);
    // Keeps a refused connection a moment, reading and dropping what its peer still sends, so
    // that the peer reads the answer; past a bound of such connections, cuts it.
    void linger(QTcpSocket* socket, Connection& c);
    void onReadable(QTcpSocket* socket);
    void dropConnection(QTcpSocket* socket);
    // Answers `status` and stops reading the connection.
    void reject(QTcpSocket* socket, Connection& c, int status);
    bool readHead(QTcpSocket* socket, Connection& c);
    void setBuffered(Connection& c, qint64 bytes);
    void trackHolding(Connection& c);
    void unhold(Connection& c);
    void rerankHolding(Peer& p);
    // Cuts connections still sending their request, of the addresses buffering the most, until
    // `incoming` more bytes for `reader` fit the budget; false when they do not.
    bool makeBufferRoom(const Connection& reader, qint64 incoming);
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
    void quietLogsWhenCalm();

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
    QHash<QHostAddress, std::shared_ptr<Peer>> m_peers;
    std::set<Rank> m_readingRank; // by connections still sending their request
    std::set<Rank> m_heldRank;    // by connections held, reading or waiting
    // Addresses by the bytes their connections still sending a request hold.
    std::set<std::pair<qint64, Peer*>> m_holdingRank;
    std::multimap<qint64, Connection*> m_due;
    KsTimer* m_dueTimer = nullptr;
    qint64 m_armedMs = 0;
    bool m_takePosted = false;
    // The servers whose connections are accepted here rather than by Qt, with their notifiers.
    QHash<QTcpServer*, QSocketNotifier*> m_acceptors;
    // Accepting stopped for want of descriptors: it starts again once a connection goes.
    bool m_acceptPaused = false;
    bool m_resumePosted = false;
    KsTimer* m_acceptRetry = nullptr;
    bool m_duePosted = false;
    bool m_filling = false;
    int m_held = 0; // reading and waiting
    int m_waiting = 0;
    int m_answering = 0; // being answered
    int m_closing = 0;   // refused, lingering
    qint64 m_buffered = 0;
    quint64 m_accepted = 0;
    quint64 m_generation = 0; // turns in which connections were taken
    bool m_refusalLogged = false;
    bool m_evictionLogged = false;
    bool m_peerRefusalLogged = false;
    bool m_queueLogged = false;
    bool m_busyLogged = false;
    bool m_expiryLogged = false;
    bool m_acceptErrorLogged = false;
};

} // namespace ks::inline shared
