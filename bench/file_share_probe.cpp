// Throughput and memory of the local-network file share, measured against plain static servers
// in the same run: curl downloads a 1 GiB file from the share and from each baseline server, and
// uploads it to the share (a multipart form, as the phone's page sends it) and to each baseline
// (a plain PUT written to disk). Prints one line per transfer, the ratios of the share's time to
// each baseline's, and how far the probe's resident memory (the share runs in this process)
// rose above its level before the transfers.
//
// Baselines: nginx (sendfile, DAV PUT) when it is installed, and Python's http.server with a
// small PUT handler. Each transfer runs three times, the servers taking turns, and the median
// counts; written files are removed and flushed to disk before every transfer, so that no run
// pays for the write-back of another. Run: file_share_probe [size in MiB, default 1024] [work
// folder].
//
// Burst: file_share_probe burst [downloads, default 200] [slow readers, default 0]. One curl
// process opens that many downloads of a 64 KiB file at once (a phone opening a folder of
// thumbnails), optionally while another peer's curl holds downloads of a large file that it reads
// at 1 KiB/s; prints how many were served whole, how many answered otherwise, how many ended
// with no answer (a reset), and the time the burst took.
//
// Floods: file_share_probe flood [idle|fill|slowloris|all] [phone requests, default 5]. Other
// addresses of this machine (127.0.0.2 and up) hold connections to the share, each reopened as
// soon as the share cuts it: "idle" 4 addresses x 140 that send nothing, "fill" 5 x 400 that
// send nothing, "slowloris" 5 x 400 that send one byte of an endless head every second. After a
// few seconds of flood, a phone with the token on an address of its own (127.0.0.50) asks for
// the listing that many times, one request after another; prints each request's status and
// latency, and the slowest.
#include "file_share_state/lan_file_share_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ks;

namespace {
long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Highest resident size seen while the event loop ran.
long g_peakKiB = 0;

// Runs a program to its end while the event loop (and with it the share) runs; gives seconds,
// or -1 when it failed.
double timed(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [] { g_peakKiB = std::max(g_peakKiB, rssKiB()); });
    sampler.start(20);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const QByteArray out = process.readAllStandardOutput().trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::printf("  %s failed (exit %d): %s\n", qPrintable(program), process.exitCode(), out.constData());
        return -1;
    }
    return seconds;
}

// A child server that stays up for the probe's run.
struct Child {
    QProcess process;
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

bool waitForPort(quint16 port) {
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QEventLoop loop;
        QTimer::singleShot(25, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

const char* kPythonServer = R"PY(
import http.server, os, shutil, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k): super().__init__(*a, directory=root, **k)
    def log_message(self, *a): pass
    def do_PUT(self):
        left = int(self.headers['Content-Length'])
        with open(os.path.join(root, 'put', os.path.basename(self.path)), 'wb') as out:
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk: break
                out.write(chunk); left -= len(chunk)
        self.send_response(201); self.send_header('Content-Length', '0'); self.end_headers()
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

struct Result {
    QString name;
    double download = -1;
    double upload = -1;
};
} // namespace

// A curl configuration that fetches `url` `count` times in parallel, printing each transfer's
// status and size.
QString parallelConfig(const QString& folder, const QString& url, int count) {
    const QString path = folder + QStringLiteral("/burst.curl");
    QFile config(path);
    if (!config.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < count; ++i)
        config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
    return path;
}

int burst(int count, int slowReaders) {
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/fsburst-XXXXXX"));
    const QString shared = scratch.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    {
        QFile small(shared + QStringLiteral("/thumb.jpg"));
        QFile big(shared + QStringLiteral("/big.bin"));
        if (!small.open(QIODevice::WriteOnly) || !big.open(QIODevice::WriteOnly))
            return 1;
        small.write(QByteArray(64 * 1024, 't'));
        for (int i = 0; i < 64; ++i)
            big.write(QByteArray(1 << 20, 'b'));
    }
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::printf("curl is needed\n");
        return 1;
    }
    LanFileShareServer share;
    share.start(shared, QStringLiteral("127.0.0.1"));
    const QString token = share.shareUrlFor(QStringLiteral("127.0.0.1"))->section(QStringLiteral("?t="), 1);
    const QString base =
        QStringLiteral("http://127.0.0.1:%1/download?t=%2&path=").arg(share.port()).arg(token);
    std::printf("file share burst: %d downloads of 64 KiB at once, %d slow readers of another peer\n", count,
                slowReaders);

    Child slow;
    if (slowReaders > 0) {
        QDir().mkpath(scratch.filePath(QStringLiteral("slow")));
        const QString config = parallelConfig(scratch.filePath(QStringLiteral("slow")),
                                              base + QStringLiteral("big.bin"), slowReaders);
        slow.process.start(curl, {QStringLiteral("-sS"), QStringLiteral("--parallel"),
                                  QStringLiteral("--parallel-immediate"), QStringLiteral("--parallel-max"),
                                  QString::number(slowReaders), QStringLiteral("--limit-rate"),
                                  QStringLiteral("1K"), QStringLiteral("--interface"),
                                  QStringLiteral("127.0.0.2"), QStringLiteral("-K"), config});
        // Until every slow download has its place.
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    const QString config = parallelConfig(scratch.path(), base + QStringLiteral("thumb.jpg"), count);
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(curl,
                  {QStringLiteral("-s"), QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate"),
                   QStringLiteral("--parallel-max"), QString::number(count), QStringLiteral("-w"),
                   QStringLiteral("%{http_code} %{size_download}\\n"), QStringLiteral("-K"), config});
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    int served = 0;
    int answered = 0;
    int unanswered = 0;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        if (fields[0] == "200" && fields[1] == QByteArray::number(64 * 1024))
            ++served;
        else if (fields[0] == "000")
            ++unanswered;
        else
            ++answered;
    }
    std::printf("  served whole %d of %d, answered otherwise %d, no answer (reset) %d, in %.2f s\n", served,
                count, answered, unanswered, seconds);
    return served == count ? 0 : 2;
}

namespace {
// A TCP connection from `from` to 127.0.0.1:port, not blocking; -1 when it cannot be made.
int openFrom(quint32 from, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct FloodPlan {
    const char* name;
    int addresses;
    int perAddress;
    bool slowloris;
};

// Holds the flood's connections until `stop`, reopening each one the share cuts.
void runFlood(const FloodPlan& plan, quint16 port, const std::atomic<bool>& stop,
              std::atomic<long>& reopened) {
    using Clock = std::chrono::steady_clock;
    struct Held {
        int fd = -1;
        quint32 from = 0;
        int sent = 0;
        Clock::time_point reopenAt{};
    };
    std::vector<Held> held;
    for (int a = 0; a < plan.addresses; ++a)
        for (int i = 0; i < plan.perAddress; ++i)
            held.push_back({openFrom(0x7f000002u + quint32(a), port), 0x7f000002u + quint32(a), 0, {}});
    const QByteArray head = "GET /list HTTP/1.1\r\nHost: share\r\nX-Pad: ";
    auto lastTrickle = Clock::now();
    std::vector<pollfd> fds(held.size());
    char sink[4096];
    while (!stop) {
        for (size_t i = 0; i < held.size(); ++i)
            fds[i] = {held[i].fd, POLLIN, 0};
        ::poll(fds.data(), fds.size(), 20);
        const auto now = Clock::now();
        for (size_t i = 0; i < held.size(); ++i) {
            Held& h = held[i];
            if (h.fd < 0) {
                if (now >= h.reopenAt) {
                    h.fd = openFrom(h.from, port);
                    ++reopened;
                }
                continue;
            }
            bool closed = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!closed && (fds[i].revents & POLLIN)) {
                const ssize_t n = ::recv(h.fd, sink, sizeof sink, 0);
                closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (closed) {
                // Back a moment later, as a script that notices the cut.
                ::close(h.fd);
                h.fd = -1;
                h.sent = 0;
                h.reopenAt = now + std::chrono::milliseconds(100);
            }
        }
        if (plan.slowloris && now - lastTrickle >= std::chrono::seconds(1)) {
            lastTrickle = now;
            for (Held& h : held) {
                if (h.fd < 0)
                    continue;
                const char byte = h.sent < head.size() ? head[h.sent] : 'a';
                if (::send(h.fd, &byte, 1, MSG_NOSIGNAL) == 1)
                    ++h.sent;
            }
        }
    }
    for (const Held& h : held)
        if (h.fd >= 0)
            ::close(h.fd);
}

// One request of the phone, on a connection of its own: the answer's status (0: none) and the
// seconds from connecting to the end of the answer.
std::pair<int, double> phoneAsks(quint16 port, const QByteArray& target) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7f000032u); // 127.0.0.50
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{90, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QByteArray answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: share\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0, seconds};
}
} // namespace

int flood(const QString& which, int requests) {
    const FloodPlan plans[] = {{"idle", 4, 140, false}, {"fill", 5, 400, false}, {"slowloris", 5, 400, true}};
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/fsflood-XXXXXX"));
    const QString shared = scratch.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    for (int i = 0; i < 20; ++i) {
        QFile file(shared + QStringLiteral("/photo-%1.jpg").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray(4096, 'p'));
    }
    int status = 0;
    for (const FloodPlan& plan : plans) {
        if (which != QLatin1String("all") && which != QLatin1String(plan.name))
            continue;
        LanFileShareServer share;
        share.start(shared, QStringLiteral("127.0.0.1"));
        const quint16 port = quint16(share.port());
        const QByteArray token =
            share.shareUrlFor(QStringLiteral("127.0.0.1"))->section(QStringLiteral("?t="), 1).toLatin1();
        std::printf("flood %s: %d addresses x %d connections%s, reopened when cut\n", plan.name,
                    plan.addresses, plan.perAddress,
                    plan.slowloris ? " sending a byte of a head each second" : " sending nothing");
        std::atomic<bool> stop = false;
        std::atomic<bool> phoneDone = false;
        std::atomic<long> reopened = 0;
        std::vector<std::pair<int, double>> answers;
        std::thread attacker([&] { runFlood(plan, port, stop, reopened); });
        std::thread phone([&] {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            for (int i = 0; i < requests; ++i) {
                answers.push_back(phoneAsks(port, "/list?t=" + token + "&path="));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            phoneDone = true;
        });
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (phoneDone)
                loop.quit();
        });
        watch.start(20);
        loop.exec();
        stop = true;
        phone.join();
        attacker.join();
        double slowest = 0;
        for (const auto& [code, seconds] : answers) {
            std::printf("  phone: %d in %.3f s\n", code, seconds);
            slowest = std::max(slowest, seconds);
            if (code != 200)
                status = 2;
        }
        std::printf("  slowest phone request: %.3f s; flood connections reopened: %ld\n", slowest,
                    reopened.load());
        share.stop();
    }
    return status;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "flood")
        return flood(argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("all"),
                     argc > 3 ? QByteArray(argv[3]).toInt() : 5);
    if (argc > 1 && QByteArray(argv[1]) == "burst")
        return burst(argc > 2 ? QByteArray(argv[2]).toInt() : 200,
                     argc > 3 ? QByteArray(argv[3]).toInt() : 0);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir scratch(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/fsprobe-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/fsprobe-XXXXXX"));
    const QString shared = scratch.filePath(QStringLiteral("shared"));
    const QString source = scratch.filePath(QStringLiteral("upload.bin"));
    QDir().mkpath(shared + QStringLiteral("/put"));
    QDir().mkpath(shared + QStringLiteral("/in"));
    QDir().mkpath(scratch.filePath(QStringLiteral("nginx")));
    {
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 9));
        QFile big(shared + QStringLiteral("/big.bin"));
        QFile up(source);
        if (!big.open(QIODevice::WriteOnly) || !up.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 i = 0; i < mib; ++i) {
            block[0] = char(i);
            big.write(block);
            up.write(block);
        }
    }
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::printf("curl is needed\n");
        return 1;
    }
    const QStringList quiet{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-o"),
                            QStringLiteral("/dev/null")};
    std::printf("file share probe: %lld MiB\n", mib);

    // The servers under test: a name, the download URL, and the upload command's arguments.
    struct Server {
        QString name;
        QString download;
        QStringList upload;
        QString uploaded; // the file an upload leaves
        QList<double> downloads;
        QList<double> uploads;
    };
    QList<Server> servers;

    // Baseline: nginx, sending with sendfile and storing PUT bodies with its DAV module.
    const QString nginx =
        QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/local/sbin"});
    Child nginxChild;
    if (!nginx.isEmpty()) {
        const quint16 port = freePort();
        const QString dir = scratch.filePath(QStringLiteral("nginx"));
        QFile conf(dir + QStringLiteral("/nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(
            QStringLiteral("daemon off; master_process off; worker_processes 1; user root;\n"
                           "error_log %1/error.log; pid %1/nginx.pid;\n"
                           "events { worker_connections 64; }\n"
                           "http { access_log off; sendfile on; tcp_nopush on;\n"
                           " client_body_temp_path %1/body; proxy_temp_path %1/proxy;\n"
                           " fastcgi_temp_path %1/fcgi; uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
                           " server { listen 127.0.0.1:%2; root %3;\n"
                           "  location /put/ { dav_methods PUT; client_max_body_size 0; } } }\n")
                .arg(dir)
                .arg(port)
                .arg(shared)
                .toUtf8());
        conf.close();
        nginxChild.process.start(nginx, {QStringLiteral("-c"), conf.fileName()});
        if (waitForPort(port)) {
            const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
            servers.append({QStringLiteral("nginx"),
                            base + QStringLiteral("/big.bin"),
                            {QStringLiteral("-T"), source, base + QStringLiteral("/put/upload.bin")},
                            shared + QStringLiteral("/put/upload.bin"),
                            {},
                            {}});
        } else {
            std::printf("  nginx did not start\n");
        }
    }
    // Baseline: Python's http.server.
    Child pythonChild;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty()) {
        const quint16 port = freePort();
        pythonChild.process.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPythonServer), shared,
                                           QString::number(port)});
        if (waitForPort(port)) {
            const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
            servers.append({QStringLiteral("python http.server"),
                            base + QStringLiteral("/big.bin"),
                            {QStringLiteral("-T"), source, base + QStringLiteral("/put/upload.bin")},
                            shared + QStringLiteral("/put/upload.bin"),
                            {},
                            {}});
        }
    }

    // The share, in this process.
    LanFileShareServer share;
    share.start(shared, QStringLiteral("127.0.0.1"));
    const QString link = *share.shareUrlFor(QStringLiteral("127.0.0.1"));
    const QString token = link.section(QStringLiteral("?t="), 1);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(share.port());
    servers.append({QStringLiteral("file share"),
                    base + QStringLiteral("/download?t=%1&path=big.bin").arg(token),
                    {QStringLiteral("-F"), QStringLiteral("file=@") + source,
                     base + QStringLiteral("/upload?t=%1&path=in").arg(token)},
                    shared + QStringLiteral("/in/upload.bin"),
                    {},
                    {}});

    const long before = rssKiB();
    g_peakKiB = before;
    bool stored = true;
    for (int round = 0; round < 3; ++round) {
        for (Server& server : servers) {
            ::sync();
            server.downloads.append(timed(curl, quiet + QStringList{server.download}));
            QFile::remove(server.uploaded);
            ::sync();
            server.uploads.append(timed(curl, quiet + server.upload));
            stored = stored && QFileInfo(server.uploaded).size() == mib << 20;
            QFile::remove(server.uploaded);
        }
    }
    const long peak = g_peakKiB;
    const auto median = [](QList<double> runs) {
        std::sort(runs.begin(), runs.end());
        return runs.value(runs.size() / 2, -1);
    };
    QList<Result> results;
    for (const Server& server : servers)
        results.append({server.name, median(server.downloads), median(server.uploads)});
    const Result ours = results.takeLast();

    const auto rate = [mib](double s) { return s > 0 ? double(mib) / s : 0.0; };
    for (const Result& r : results + QList<Result>{ours})
        std::printf("  %-20s download %6.2f s (%7.0f MiB/s)   upload %6.2f s (%7.0f MiB/s)\n",
                    qPrintable(r.name), r.download, rate(r.download), r.upload, rate(r.upload));
    for (const Result& r : results)
        std::printf("  share / %-20s download x%.2f   upload x%.2f\n", qPrintable(r.name),
                    ours.download / r.download, ours.upload / r.upload);
    std::printf("  uploads stored whole: %s\n", stored ? "yes" : "NO");
    // The baselines run in their own processes: what this process gains is the share's.
    std::printf(
        "  resident memory of the share's process: %ld KiB before, peak +%ld KiB over every transfer\n",
        before, peak - before);
    return stored ? 0 : 2;
}
