// What the local HTTP layer withstands, measured: a LocalHttpServer with the limits every
// local server gets (the sign-in listener, the callback server) on loopback, attacked by a
// client thread with plain sockets in bounded loops. Prints one line per figure.
//   1. an idle-connection flood: how many stay open, how many are refused, the server's CPU
//      while they idle, and whether a real request is still answered;
//   2. how long a connection that sends no complete head stays open;
//   3. unfinished large bodies on many connections: memory held and the answers;
//   4. a chunked body in 1-byte chunks: server CPU per MiB of body (linear decoding);
//   5. the desktop bridge's callback server as the app runs it (its own caps and gate): an
//      idle flood with the bridge's call behind it, half a head, oversized heads and bodies,
//      and unfinished bodies on many connections.
#include "services/project_ui_callback_server.h"
#include "shared/http/local_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ks;

namespace {
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

// The status of the answer, 0 when the server closed without one, -1 on a time-out.
int readStatus(int fd) {
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0)
        return -1;
    if (n < 12)
        return 0;
    return QByteArray(buffer + 9, 3).toInt();
}

// True when the peer closed the connection (a read returns 0 or reset) within `ms`.
bool closedWithin(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    for (;;) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
}

// CPU time of the thread that runs the server (the client has a thread of its own).
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs the server's event loop, sleeping between events, until `until` holds or `maxMs` passed.
void serveUntil(const std::function<bool()>& until, int maxMs) {
    QEventLoop loop;
    QTimer check;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (until() || elapsed.elapsed() >= maxMs)
            loop.quit();
    });
    check.start(5);
    loop.exec();
}

// Runs `client` on its own thread while the server's event loop runs here.
void runClient(const std::function<void()>& client) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        client();
        done = true;
    });
    serveUntil([&] { return done.load(); }, 600'000);
    worker.join();
}

QByteArray post(const QByteArray& headers) {
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// The status each open connection answers with (read off the server's thread), then closes them.
QList<int> answersThenClose(const std::vector<int>& fds) {
    QList<int> statuses;
    runClient([&] {
        for (int fd : fds)
            if (fd >= 0)
                statuses.append(readStatus(fd));
    });
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    return statuses;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Enough descriptors for the flood itself: the server must stay below its cap anyway.
    rlimit files{4096, 4096};
    ::setrlimit(RLIMIT_NOFILE, &files);

    LocalHttpServer server;
    server.setHandler([](const HttpRequest& r, HttpResponder* responder) {
        responder->respondText(200, QString::number(r.body.size()));
    });
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.port();
    const LocalHttpServer::Limits limits = server.limits();
    std::printf(
        "limits: %d connections, head %d ms, body idle %d ms, head %lld B, body %lld B, buffered %lld B\n",
        limits.maxConnections, limits.headTimeoutMs, limits.bodyIdleTimeoutMs, qint64(limits.maxHeadBytes),
        qint64(limits.maxBodyBytes), qint64(limits.maxBufferedBytes));

    // 1. Idle flood.
    {
        constexpr int kFlood = 3000;
        std::vector<int> fds;
        int refused = 0;
        int served = 0;
        double cpuIdle = 0;
        int peakOpen = 0;
        runClient([&] {
            for (int i = 0; i < kFlood; ++i) {
                const int fd = connectTo(port);
                if (fd >= 0)
                    fds.push_back(fd);
            }
        });
        serveUntil([] { return false; }, 300);
        peakOpen = server.openConnectionCount();
        const double before = cpuSeconds();
        serveUntil([] { return false; }, 2000);
        cpuIdle = cpuSeconds() - before;
        runClient([&] {
            for (int fd : fds) {
                timeval tv{0, 1000};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char c;
                if (::recv(fd, &c, 1, 0) == 0)
                    ++refused;
            }
        });
        // While the held connections idle, a real request takes the place of the one that
        // waited longest.
        QElapsedTimer wait;
        wait.start();
        runClient([&] {
            for (int attempt = 0; attempt < 200 && served == 0; ++attempt) {
                const int fd = connectTo(port);
                if (fd >= 0 && sendAll(fd, post("Content-Length: 2\r\n") + "ok") && readStatus(fd) == 200)
                    served = 1;
                if (fd >= 0)
                    ::close(fd);
                if (!served)
                    ::usleep(50'000);
            }
        });
        std::printf(
            "idle flood: %d connections opened, %d held open by the server (cap %d), %d closed at once; "
            "server CPU over 2 s of idling: %.3f s; a real request answered after %lld ms\n",
            int(fds.size()), peakOpen, limits.maxConnections, refused, cpuIdle,
            served ? qint64(wait.elapsed()) : -1LL);
        for (int fd : fds)
            ::close(fd);
        serveUntil([&] { return server.openConnectionCount() == 0; }, 15000);
    }

    // 2. Idle time of a connection that never completes its head.
    {
        QElapsedTimer t;
        bool closed = false;
        runClient([&] {
            const int fd = connectTo(port);
            sendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
            t.start();
            closed = closedWithin(fd, 30000);
            ::close(fd);
        });
        std::printf("half a head: closed by the server after %lld ms (%s)\n", qint64(t.elapsed()),
                    closed ? "closed" : "still open");
    }

    // 3. Unfinished large bodies on many connections: with the default body cap, and with a
    //    64 MiB body cap where only the shared budget stands in the way.
    for (const qint64 bodyCap : {limits.maxBodyBytes, qint64(64) * 1024 * 1024}) {
        LocalHttpServer::Limits withCap = limits;
        withCap.maxBodyBytes = bodyCap;
        server.setLimits(withCap);
        constexpr int kConnections = 20;
        constexpr qint64 kBody = 63LL * 1024 * 1024;
        const long rssBefore = rssKiB();
        long rssPeak = rssBefore;
        qint64 bufferedPeak = 0;
        std::atomic<bool> sending = true;
        std::vector<int> fds;
        std::thread client([&] {
            const QByteArray piece(256 * 1024, 'x');
            for (int i = 0; i < kConnections; ++i) {
                const int fd = connectTo(port);
                fds.push_back(fd);
                if (fd < 0)
                    continue;
                // Sends until the server stops taking bytes or 4 MiB went (it answers long before).
                sendAll(fd, post("Content-Length: " + QByteArray::number(kBody) + "\r\n"));
                for (int k = 0; k < 16 && sendAll(fd, piece); ++k) {
                }
            }
            sending = false;
        });
        serveUntil(
            [&] {
                rssPeak = std::max(rssPeak, rssKiB());
                bufferedPeak = std::max(bufferedPeak, server.bufferedBytes());
                return !sending.load();
            },
            600'000);
        client.join();
        const QList<int> statuses = answersThenClose(fds);
        std::printf("%d unfinished %lld MiB bodies: peak buffered %lld B, RSS +%ld KiB; answers:",
                    kConnections, kBody >> 20, bufferedPeak, rssPeak - rssBefore);
        for (int s : statuses)
            std::printf(" %d", s);
        std::printf("\n");
        serveUntil([&] { return server.openConnectionCount() == 0; }, 15000);
    }

    // 4. Chunked bodies in 1-byte chunks, at the default cap and at a 4 MiB cap.
    for (const qint64 bodyBytes : {qint64(60 * 1024), qint64(4 * 1024 * 1024)}) {
        LocalHttpServer::Limits big = limits;
        big.maxBodyBytes = bodyBytes + 1;
        big.maxBufferedBytes = bodyBytes + 1024 * 1024;
        server.setLimits(big);
        QByteArray wire = post("Transfer-Encoding: chunked\r\n");
        wire.reserve(bodyBytes * 6);
        for (qint64 i = 0; i < bodyBytes; ++i)
            wire += "1\r\nz\r\n";
        wire += "0\r\n\r\n";
        int status = 0;
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        double clientCpu = 0;
        runClient([&] {
            const int fd = connectTo(port);
            sendAll(fd, wire);
            status = readStatus(fd);
            ::close(fd);
        });
        clientCpu = 0;
        const double cpu = cpuSeconds() - before - clientCpu;
        std::printf(
            "chunked body of %lld B in 1-byte chunks (%lld B on the wire): answer %d, process CPU %.3f s "
            "(%.3f s per MiB of body), wall %lld ms\n",
            bodyBytes, qint64(wire.size()), status, cpu, cpu / (double(bodyBytes) / (1024 * 1024)),
            qint64(wall.elapsed()));
    }

    // 5. The callback server.
    {
        ProjectUiCallbackServer& callbacks = ProjectUiCallbackServer::instance();
        QCoro::Task<void> started = callbacks.start();
        serveUntil([&] { return callbacks.isListening(); }, 5000);
        const quint16 cport = quint16(callbacks.port());
        const QByteArray bridgeCall = "GET /active-project HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::printf("callback server: head %lld B, body %lld B\n", ProjectUiCallbackServer::kMaxHeadBytes,
                    ProjectUiCallbackServer::kMaxBodyBytes);

        std::vector<int> fds;
        int status = 0;
        qint64 answeredMs = -1;
        runClient([&] {
            for (int i = 0; i < 3000; ++i) {
                const int fd = connectTo(cport);
                if (fd >= 0)
                    fds.push_back(fd);
            }
        });
        serveUntil([] { return false; }, 300);
        QElapsedTimer wait;
        wait.start();
        runClient([&] {
            const int fd = connectTo(cport);
            if (fd >= 0 && sendAll(fd, bridgeCall))
                status = readStatus(fd);
            if (fd >= 0)
                ::close(fd);
        });
        answeredMs = wait.elapsed();
        int closed = 0;
        runClient([&] {
            for (int fd : fds)
                if (closedWithin(fd, 1))
                    ++closed;
        });
        std::printf("callback server, %d idle connections: %d closed by the server so far; the bridge's call "
                    "answered %d after %lld ms\n",
                    int(fds.size()), closed, status, answeredMs);
        for (int fd : fds)
            ::close(fd);
        fds.clear();

        QElapsedTimer t;
        bool halfClosed = false;
        runClient([&] {
            const int fd = connectTo(cport);
            sendAll(fd, "GET /bridge-token HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            t.start();
            halfClosed = closedWithin(fd, 30000);
            ::close(fd);
        });
        std::printf("callback server, half a head: closed after %lld ms (%s)\n", qint64(t.elapsed()),
                    halfClosed ? "closed" : "still open");

        int headStatus = 0;
        int bodyStatus = 0;
        runClient([&] {
            int fd = connectTo(cport);
            sendAll(fd, "GET /bridge-token HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                            QByteArray(32 * 1024, 'a') + "\r\n\r\n");
            headStatus = readStatus(fd);
            ::close(fd);
            fd = connectTo(cport);
            sendAll(fd,
                    "POST /bridge-status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n{");
            bodyStatus = readStatus(fd);
            ::close(fd);
        });
        std::printf("callback server, 32 KiB head: answer %d; 1 MiB body announced: answer %d\n", headStatus,
                    bodyStatus);

        const long rssBefore = rssKiB();
        long rssPeak = rssBefore;
        std::atomic<bool> sending = true;
        std::thread client([&] {
            const QByteArray piece(64 * 1024, 'x');
            for (int i = 0; i < 40; ++i) {
                const int fd = connectTo(cport);
                fds.push_back(fd);
                if (fd < 0)
                    continue;
                sendAll(fd, "POST /render-mermaid HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                QByteArray::number(250 * 1024) + "\r\n\r\n");
                for (int k = 0; k < 3 && sendAll(fd, piece); ++k) {
                }
            }
            sending = false;
        });
        serveUntil(
            [&] {
                rssPeak = std::max(rssPeak, rssKiB());
                return !sending.load();
            },
            600'000);
        client.join();
        const QList<int> statuses = answersThenClose(fds);
        std::printf("callback server, 40 connections each stalling after 192 KiB of a 250 KiB body: "
                    "RSS +%ld KiB; answers:",
                    rssPeak - rssBefore);
        for (int s : statuses)
            std::printf(" %d", s);
        std::printf("\n");
    }
    return 0;
}
