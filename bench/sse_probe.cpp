// A tool server's hostile event streams against the app's tool-server call, measured. The
// server runs in a child process with plain sockets, so the app's event loop carries only the
// client and the memory measured is the client's alone: the frames the server builds, and the
// allocator's pools its threads take, are not counted. One scenario per run:
//   sse_probe burst [MiB]    that many MiB of empty frames, then the endpoint and the reply:
//                            time to the result and the longest stall of the event loop
//                            (the largest gap between two turns of a zero-interval timer, on
//                            the wall clock and in the CPU time of the loop's thread);
//   sse_probe endless [MiB]  one frame that never ends (no blank line), up to that many MiB
//                            before the server closes: how the call ends, when, and the peak
//                            memory of the process above its start.
//   sse_probe foreign [MiB] [calls]
//                            the endpoint, then, once the request is posted, that many MiB of
//                            short message frames answering another request's id, then the
//                            reply; that many calls at once, each to a server of its own: time
//                            to the last result, the longest stall of the event loop and how
//                            many turns passed 16 ms.
//   sse_probe cap [MB] [shape]
//                            the endpoint, then one frame of that many MB (15.9 by default, just
//                            under the 16 MiB cap) of each shape in turn, each on a call and a
//                            server of its own, then the reply: a small frame alone (the
//                            baseline), another request's id at the end of a big result, the
//                            call's own id with a result that is a long list, a frame with no
//                            event line, and the call's own id with a big result object (which
//                            is the outcome): a long text, or many keys; last, an endpoint
//                            frame of that size (a long query). A shape named runs alone. For
//                            each: the longest turn of the event loop, on the wall clock and in
//                            the CPU time of its thread, the turns over 16 ms, the peak
//                            memory above the start of that call, and what the process still
//                            holds once the call has ended and its result was dropped.
#include "services/mcp_sse_call.h"
#include "shared/errors.h"
#include "thread_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace ks;
using bench::threadCpuNs;

namespace {

long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool sendAll(int fd, const char* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

// The request head and, for a POST, its body.
QByteArray readRequest(int fd) {
    QByteArray in;
    char buffer[64 * 1024];
    qsizetype searched = 0; // the head's end is looked for only in what came since
    qsizetype end = -1;
    for (;;) {
        if (end < 0)
            end = in.indexOf("\r\n\r\n", std::max<qsizetype>(0, searched - 3));
        searched = in.size();
        if (end >= 0) {
            const qsizetype lengthAt = in.toLower().indexOf("content-length:");
            const qsizetype length = lengthAt < 0
                                         ? 0
                                         : in.mid(lengthAt + 15, in.indexOf('\r', lengthAt) - lengthAt - 15)
                                               .trimmed()
                                               .toLongLong();
            if (in.size() >= end + 4 + length)
                return in;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return in;
        in.append(buffer, n);
    }
}

// One frame of about `bytes` bytes of the shape named, answering `id` (or another request).
QByteArray bigFrame(const QString& shape, const QByteArray& id, qint64 bytes) {
    const QByteArray other = QByteArray::number(id.toLongLong() + 1);
    QByteArray head;
    QByteArray tail;
    QByteArray unit = "0,";
    if (shape == QLatin1String("other-id-last")) {
        head = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"result\":{\"items\":[";
        tail = "0]},\"id\":" + other + "}\n\n";
    } else if (shape == QLatin1String("own-id-list")) {
        head = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":[";
        tail = "0]}\n\n";
    } else if (shape == QLatin1String("no-event")) {
        head = "data: [";
        tail = "0]\n\n";
    } else if (shape == QLatin1String("own-id-keys")) {
        head = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{";
        QByteArray members;
        for (qint64 i = 0; members.size() < bytes - head.size() - 8; ++i)
            members += "\"k" + QByteArray::number(i) + "\":0,";
        return head + members + "\"k\":0}}\n\n";
    } else { // own-id-object
        head = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + id +
               ",\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"";
        tail = "\"}]}}\n\n";
        unit = "ab";
    }
    const qint64 fill = std::max<qint64>(0, bytes - head.size() - tail.size());
    return head + unit.repeated(fill / unit.size()) + tail;
}

struct Server {
    QString scenario;
    QString shape; // the frame's shape in the "cap" scenario
    qint64 bytes = 0;
    int listenFd = -1;
    quint16 port = 0;
    std::atomic<bool> stop = false;
    std::mutex mutex;
    QByteArray postedId; // set by the POST, read by the stream
    std::thread acceptor;
    std::vector<std::thread> threads; // one per connection, under `mutex`

    void start() {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        acceptor = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listenFd, nullptr, nullptr);
                if (fd < 0)
                    return;
                std::lock_guard lock(mutex);
                threads.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    void finish() {
        stop = true;
        ::shutdown(listenFd, SHUT_RDWR);
        ::close(listenFd);
        acceptor.join();
        for (std::thread& t : threads)
            t.join();
    }

    void serve(int fd) {
        const QByteArray request = readRequest(fd);
        if (request.startsWith("POST ")) {
            const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
            const qsizetype at = body.indexOf("\"id\":") + 5;
            {
                std::lock_guard lock(mutex);
                postedId = body.mid(at, body.indexOf(',', at) - at);
            }
            const QByteArray answer =
                "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(fd, answer.constData(), size_t(answer.size()));
            ::close(fd);
            return;
        }
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        sendAll(fd, head.constData(), size_t(head.size()));
        const QByteArray endpoint = "event: endpoint\ndata: /message\n\n";
        const auto postedIdWhenSent = [this] {
            QByteArray id;
            while (id.isEmpty() && !stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::lock_guard lock(mutex);
                id = postedId;
            }
            return id;
        };
        // The call's reply, then the stream held open until the client drops it, as a real
        // server does.
        const auto replyAndHold = [fd](const QByteArray& id) {
            const QByteArray reply =
                "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"ok\":true}}\n\n";
            sendAll(fd, reply.constData(), size_t(reply.size()));
            char c;
            while (::recv(fd, &c, 1, 0) > 0) {
            }
        };
        if (scenario == QLatin1String("cap")) {
            // A long endpoint: the request goes to the server's own path with a long query.
            const QByteArray opening = shape == QLatin1String("endpoint")
                                           ? "event: endpoint\ndata: /message?pad=" +
                                                 QByteArray(std::max<qint64>(0, bytes - 40), 'p') + "\n\n"
                                           : endpoint;
            sendAll(fd, opening.constData(), size_t(opening.size()));
            const QByteArray id = postedIdWhenSent();
            if (shape != QLatin1String("small") && shape != QLatin1String("endpoint")) {
                const QByteArray frame = bigFrame(shape, id, bytes);
                sendAll(fd, frame.constData(), size_t(frame.size()));
            }
            replyAndHold(id);
            ::close(fd);
            return;
        }
        if (scenario == QLatin1String("foreign")) {
            sendAll(fd, endpoint.constData(), size_t(endpoint.size()));
            const QByteArray id = postedIdWhenSent();
            // Short frames for a request that is not this call's.
            const QByteArray frame = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" +
                                     QByteArray::number(id.toLongLong() + 1) + ",\"result\":{}}\n\n";
            const QByteArray piece = frame.repeated(64 * 1024 / frame.size());
            for (qint64 sent = 0; sent < bytes && !stop; sent += piece.size())
                if (!sendAll(fd, piece.constData(), size_t(piece.size())))
                    break;
            replyAndHold(id);
            ::close(fd);
            return;
        }
        const QByteArray piece(64 * 1024, scenario == QLatin1String("burst") ? '\n' : 'x');
        if (scenario != QLatin1String("burst"))
            sendAll(fd, "data: ", 6);
        qint64 sent = 0;
        while (sent < bytes && !stop) {
            if (!sendAll(fd, piece.constData(), size_t(piece.size())))
                break;
            sent += piece.size();
        }
        if (scenario == QLatin1String("burst")) {
            sendAll(fd, endpoint.constData(), size_t(endpoint.size()));
            const QByteArray id = postedIdWhenSent();
            replyAndHold(id);
        }
        ::close(fd);
    }
};

// A server in a child process of its own, forked before its call starts; it ends when told.
class ServerProcess {
public:
    bool start(const QString& scenario, const QString& shape, qint64 bytes) {
        int ports[2];
        int stop[2];
        if (::pipe(ports) != 0 || ::pipe(stop) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only its own ends: one that held a sibling's stop pipe (or a socket of the
            // parent's) would keep it from ever closing.
            const unsigned low = unsigned(std::min(ports[1], stop[0]));
            const unsigned high = unsigned(std::max(ports[1], stop[0]));
            ::close_range(3, low - 1, 0);
            ::close_range(low + 1, high - 1, 0);
            ::close_range(high + 1, ~0U, 0);
            Server server;
            server.scenario = scenario;
            server.shape = shape;
            server.bytes = bytes;
            server.start();
            const bool told = ::write(ports[1], &server.port, sizeof server.port) == sizeof server.port;
            char c;
            while (told && ::read(stop[0], &c, 1) > 0) {
            }
            server.finish();
            ::_exit(0);
        }
        ::close(ports[1]);
        ::close(stop[0]);
        m_stop = stop[1];
        const bool told = m_pid > 0 && ::read(ports[0], &port, sizeof port) == sizeof port;
        ::close(ports[0]);
        return told;
    }
    void finish() {
        ::close(m_stop);
        ::waitpid(m_pid, nullptr, 0);
    }

    quint16 port = 0;

private:
    pid_t m_pid = -1;
    int m_stop = -1;
};

// The result is kept in `kept` when one is given: what the caller later does with a big
// result, dropping it included, is not the call's reading.
QCoro::Task<void> call(QUrl url, QString* outcome, int* done, Json* kept) {
    McpSseCall::Limits limits;
    limits.replyMs = 600'000;
    limits.timeoutMessage = QStringLiteral("timed out");
    try {
        Json result = co_await McpSseCall::run(url, QStringLiteral("tools/list"), Json::object(), limits);
        // A big result is described, not written out: the dump would be the probe's own stall.
        const auto content = result.find("content");
        if (content != result.end() && content->is_array() && !content->empty() &&
            (*content)[0].is_object() && (*content)[0].contains("text"))
            *outcome = QStringLiteral("result with a text of %1 bytes")
                           .arg((*content)[0]["text"].get_ref<const std::string&>().size());
        else if (result.size() > 16)
            *outcome = QStringLiteral("result with %1 keys").arg(result.size());
        else
            *outcome = QStringLiteral("result ") + QString::fromStdString(result.dump());
        if (kept)
            *kept = std::move(result);
    } catch (const std::exception& e) {
        *outcome = QStringLiteral("failed: ") + errorText(e);
    }
    ++*done;
}

} // namespace

// The turns of the event loop, told by a zero-interval timer: the longest on the wall clock and
// in the CPU time of the loop's thread (on a busy machine the first also counts the time the
// thread waited for a core), and how many passed 16 ms on the wall clock.
struct TurnMeter {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = 0;
    qint64 longestCpu = 0;
    int over16 = 0;

    void start() {
        clock.start();
        lastCpu = threadCpuNs();
    }
    void turn() {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        over16 += now - last > 16'000'000 ? 1 : 0;
        last = now;
        lastCpu = cpu;
    }
};

// Resets the peak memory the kernel reports for this process (Linux 4.0 and later).
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Each shape on a call and a server of its own, one after another in this process.
int runCap(QCoreApplication& app, double megabytes, const QString& only) {
    QStringList shapes{QStringLiteral("small"),         QStringLiteral("other-id-last"),
                       QStringLiteral("own-id-list"),   QStringLiteral("no-event"),
                       QStringLiteral("own-id-object"), QStringLiteral("own-id-keys"),
                       QStringLiteral("endpoint")};
    if (!only.isEmpty())
        shapes = QStringList{only};
    std::printf("scenario: cap, frames of %.1f MB (the cap is 16 MiB)\n", megabytes);
    // What the process still holds after each call, its result dropped, above what it held
    // before the first: memory a call leaves behind, in the allocator's pools included.
    std::printf("%-14s %9s %13s %12s %10s %10s %10s  %s\n", "shape", "ended (s)", "longest (ms)",
                "longest CPU", "over 16 ms", "peak (MiB)", "held (MiB)", "outcome");
    const long startKiB = statusKiB("VmRSS:");
    for (const QString& shape : shapes) {
        ServerProcess server;
        if (!server.start(QStringLiteral("cap"), shape, qint64(megabytes * 1e6))) {
            std::printf("could not start the server\n");
            return 1;
        }
        resetPeak();
        const long baseKiB = statusKiB("VmRSS:");
        QString outcome;
        int done = 0;
        TurnMeter turns;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            turns.turn();
            if (done == 1)
                app.quit();
        });
        turns.start();
        tick.start(0);
        Json kept;
        call(QUrl(QStringLiteral("http://127.0.0.1:%1/sse").arg(server.port)), &outcome, &done, &kept);
        app.exec();
        tick.stop();
        const double seconds = double(turns.clock.nsecsElapsed()) / 1e9;
        const long peakKiB = statusKiB("VmHWM:");
        server.finish();
        QElapsedTimer dropping;
        dropping.start();
        kept = Json();
        const double droppedMs = double(dropping.nsecsElapsed()) / 1e6;
        const long heldKiB = statusKiB("VmRSS:") - startKiB;
        std::printf("%-14s %9.3f %13.1f %12.1f %10d %10.1f %10.1f  %s (dropped in %.1f ms)\n",
                    qPrintable(shape), seconds, double(turns.longest) / 1e6, double(turns.longestCpu) / 1e6,
                    turns.over16, double(peakKiB - baseKiB) / 1024.0, double(heldKiB) / 1024.0,
                    qPrintable(outcome.left(60)), droppedMs);
    }
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString scenario = args.value(1, QStringLiteral("burst"));
    if (scenario == QLatin1String("cap"))
        return runCap(app, args.value(2, QStringLiteral("15.9")).toDouble(), args.value(3));
    const QString defaultMib = scenario == QLatin1String("burst")     ? QStringLiteral("20")
                               : scenario == QLatin1String("foreign") ? QStringLiteral("60")
                                                                      : QStringLiteral("256");
    const qint64 mib = args.value(2, defaultMib).toLongLong();
    const int calls =
        scenario == QLatin1String("foreign") ? std::max(1, args.value(3, QStringLiteral("1")).toInt()) : 1;
    const long baseKiB = statusKiB("VmRSS:");

    std::vector<ServerProcess> servers(static_cast<size_t>(calls));
    for (ServerProcess& server : servers) {
        if (!server.start(scenario, QString(), mib * 1024 * 1024)) {
            std::printf("could not start a server\n");
            return 1;
        }
    }

    std::vector<QString> outcomes(static_cast<size_t>(calls));
    int done = 0;
    TurnMeter turns;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        turns.turn();
        if (done == calls)
            app.quit();
    });
    turns.start();
    tick.start(0);
    for (int i = 0; i < calls; ++i)
        call(QUrl(QStringLiteral("http://127.0.0.1:%1/sse").arg(servers[size_t(i)].port)),
             &outcomes[size_t(i)], &done, nullptr);
    app.exec();
    const double seconds = double(turns.clock.nsecsElapsed()) / 1e9;
    for (ServerProcess& server : servers)
        server.finish();

    std::printf("scenario: %s, %lld MiB, %d call(s)\n", qPrintable(scenario), static_cast<long long>(mib),
                calls);
    for (const QString& outcome : outcomes)
        std::printf("outcome: %s\n", qPrintable(outcome.left(200)));
    std::printf("ended after: %.3f s\n", seconds);
    std::printf(
        "longest event-loop stall: %.1f ms (%.1f ms of its thread's CPU time); turns over 16 ms: %d\n",
        double(turns.longest) / 1e6, double(turns.longestCpu) / 1e6, turns.over16);
    std::printf("peak memory above start: %.1f MiB (peak %ld KiB, start %ld KiB)\n",
                double(statusKiB("VmHWM:") - baseKiB) / 1024.0, statusKiB("VmHWM:"), baseKiB);
    return 0;
}
