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
// Floods: file_share_probe flood [plan|all] [seconds, default 15]. Another process (this program
// run as "attack") holds connections to the share from other loopback addresses and reopens each
// one the instant the share cuts it, as a real attacker does (thousands of times a second):
//   calm       no flood: the baseline of the same run
//   idle       4 addresses x 140 connections that send nothing
//   fill       5 x 400 that send nothing
//   slowloris  5 x 400 that send one byte of an endless head each second
//   wide       15 x 400 that send nothing
//   trickle    48 addresses x 1 whose head announces a 64 KiB body, then a byte of it every 4 s
//   pairs      50 x 2 that send nothing
//   singles    200 x 1 that send nothing
//   sixty      60 x 1 that send nothing
//   own40      40 that send nothing, on the phone's own address
//   own400     400 that send nothing, on the phone's own address
// From 2 s into the flood until its end, a phone with the token (127.0.0.50, in a process of its
// own as another machine would be) asks for the listing every half second, while the share's
// process opens a file and starts a thread every half second, as the rest of the application
// does. Prints per plan how the phone was answered (by status, how many 200s came within 1 s,
// the median and slowest, how many waited a second or more for the system to take their
// connection), the longest turn of the share's event loop (this program's main thread) during
// the flood and in the 10 s after it, in wall time and in the thread's own time (wall time counts
// what the system gave other programs on a busy machine), the attacker's reconnections and the
// connections the system dropped because the share's listening queue was full, how many of the
// application's own file opens failed, and the resident memory of the share's process before, at
// its peak, 10 s after the flood and after the share stopped. Exits 2 when a goal is missed:
// every phone request answered 200 within 1 s, no turn over 16 ms of the share's own time, memory
// back within 50 MiB, no file open failed.
//
// Few descriptors: file_share_probe flood-limit [plan, default slowloris] [seconds, default 15]
// [limit, default 256] [runs, default 9]. Runs the flood in a process of its own once without a
// limit, then `runs` times in processes whose descriptor limit is lowered (the attacker's and the
// phone's are not), and prints per run whether the share's process lived and how the phone was
// answered, then for each side how many runs died and the phone's median and slowest answer over
// the runs that lived. Exits 2 when a run died or a phone request was not answered 200 within
// 1 s. With KS_PROBE_QUIET_APP set, the share's process does nothing but share (no file opens or
// threads of its own).
#include "file_share_state/lan_file_share_server.h"
#include "thread_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ks;
using bench::threadCpuNs;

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
// A TCP connection from `from` to 127.0.0.1:port, not blocking; -1 when it cannot be made. The
// system picks the source port when it connects, so that ports in TIME_WAIT towards the share
// are not picked again.
int openFrom(quint32 from, quint16 port, bool blocking = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (blocking) {
        timeval tv{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr quint32 kFirstAttacker = 0x7f000002u; // 127.0.0.2
constexpr quint32 kPhone = 0x7f000032u;         // 127.0.0.50

enum class Sends { Nothing, HeadByteEachSecond, BodyByteEvery4s };

struct FloodPlan {
    const char* name;
    int addresses;
    int perAddress;
    Sends sends;
    bool onPhoneAddress;
};

const FloodPlan kPlans[] = {
    {"calm", 0, 0, Sends::Nothing, false},    {"idle", 4, 140, Sends::Nothing, false},
    {"fill", 5, 400, Sends::Nothing, false},  {"slowloris", 5, 400, Sends::HeadByteEachSecond, false},
    {"wide", 15, 400, Sends::Nothing, false}, {"trickle", 48, 1, Sends::BodyByteEvery4s, false},
    {"pairs", 50, 2, Sends::Nothing, false},  {"singles", 200, 1, Sends::Nothing, false},
    {"sixty", 60, 1, Sends::Nothing, false},  {"own40", 1, 40, Sends::Nothing, true},
    {"own400", 1, 400, Sends::Nothing, true},
};

const FloodPlan* planNamed(const QByteArray& name) {
    for (const FloodPlan& plan : kPlans)
        if (name == plan.name)
            return &plan;
    return nullptr;
}

// The attacker, in a process of its own (so that its descriptors do not count against the
// share's): holds the plan's connections for `seconds`, reopening each one the instant it is
// cut. Prints how many times it reconnected.
int attack(const FloodPlan& plan, quint16 port, int seconds) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    using Clock = std::chrono::steady_clock;
    struct Held {
        int fd = -1;
        quint32 from = 0;
        bool connected = false;
        int sent = 0;
    };
    const QByteArray endlessHead = "GET /list HTTP/1.1\r\nHost: share\r\nX-Pad: ";
    const QByteArray bodyHead = "GET /list?t=x HTTP/1.1\r\nHost: share\r\nContent-Length: 65536\r\n\r\n";
    std::vector<Held> held;
    for (int a = 0; a < plan.addresses; ++a)
        for (int i = 0; i < plan.perAddress; ++i)
            held.push_back({-1, plan.onPhoneAddress ? kPhone : kFirstAttacker + quint32(a), false, 0});
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<size_t> closed;
    long reconnections = 0;
    const auto open = [&](size_t i) {
        Held& h = held[i];
        h.fd = openFrom(h.from, port);
        h.connected = false;
        h.sent = 0;
        if (h.fd < 0) {
            closed.push_back(i);
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        event.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, h.fd, &event);
    };
    const auto cut = [&](size_t i) {
        ::close(held[i].fd);
        held[i].fd = -1;
        ++reconnections;
        open(i); // at once
    };
    for (size_t i = 0; i < held.size(); ++i)
        open(i);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto lastSend = Clock::now();
    std::vector<epoll_event> events(4096);
    char sink[4096];
    while (Clock::now() < end) {
        const int n = ::epoll_wait(ep, events.data(), int(events.size()), 20);
        for (int e = 0; e < n; ++e) {
            const size_t i = events[e].data.u64;
            Held& h = held[i];
            if (h.fd < 0)
                continue;
            bool gone = (events[e].events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0;
            if (!gone && (events[e].events & EPOLLIN)) {
                const ssize_t got = ::recv(h.fd, sink, sizeof sink, 0);
                gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (gone) {
                cut(i);
                continue;
            }
            if (!h.connected && (events[e].events & EPOLLOUT)) {
                h.connected = true;
                epoll_event event{};
                event.events = EPOLLIN | EPOLLRDHUP;
                event.data.u64 = i;
                ::epoll_ctl(ep, EPOLL_CTL_MOD, h.fd, &event);
                if (plan.sends == Sends::BodyByteEvery4s)
                    ::send(h.fd, bodyHead.constData(), size_t(bodyHead.size()), MSG_NOSIGNAL);
            }
        }
        // Addresses out of ports, or a connection refused outright: tried again on the next turn.
        std::vector<size_t> retry;
        retry.swap(closed);
        for (size_t i : retry)
            open(i);
        const auto now = Clock::now();
        const auto every =
            plan.sends == Sends::BodyByteEvery4s ? std::chrono::seconds(4) : std::chrono::seconds(1);
        if (plan.sends != Sends::Nothing && now - lastSend >= every) {
            lastSend = now;
            for (Held& h : held) {
                if (h.fd < 0 || !h.connected)
                    continue;
                const char byte = plan.sends == Sends::HeadByteEachSecond && h.sent < endlessHead.size()
                                      ? endlessHead[h.sent]
                                      : 'a';
                if (::send(h.fd, &byte, 1, MSG_NOSIGNAL) == 1)
                    ++h.sent;
            }
        }
    }
    for (const Held& h : held)
        if (h.fd >= 0)
            ::close(h.fd);
    std::printf("reconnections %ld\n", reconnections);
    return 0;
}

struct PhoneAnswer {
    int status = 0;     // 0: none
    double seconds = 0; // from connecting to the end of the answer
    double connectSeconds = 0;
};

// One request of the phone, on a connection of its own.
PhoneAnswer phoneAsks(quint16 port, const QByteArray& target) {
    const auto start = std::chrono::steady_clock::now();
    QByteArray answer;
    const int fd = openFrom(kPhone, port, true);
    const double connected = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (fd >= 0) {
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: share\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0, seconds, connected};
}

// The phone, in a process of its own: from 2 s after it starts (the flood first takes its hold)
// until `seconds`, asks for the listing every half second; prints "answer <status> <seconds>
// <seconds to connect>" for each request.
int phone(quint16 port, const QByteArray& token, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    while (std::chrono::steady_clock::now() < end) {
        const PhoneAnswer a = phoneAsks(port, "/list?t=" + token + "&path=");
        std::printf("answer %d %.4f %.4f\n", a.status, a.seconds, a.connectSeconds);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return 0;
}

// The longest gap between two ticks of a 1 ms timer on this thread, the share's: how long the
// event loop went without a turn, in the machine's time (which counts time the system gave to
// other programs) and in this thread's own time (what the share spent).
class TurnWatch {
public:
    TurnWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            m_longest = std::max(m_longest, now - m_last);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = threadCpuNs();
        m_timer.start(1);
    }
    // The longest gaps since the last call, in milliseconds: wall, then this thread's time.
    std::pair<double, double> take() {
        const std::pair<double, double> ms{double(m_longest) / 1e6, double(m_longestCpu) / 1e6};
        m_longest = 0;
        m_longestCpu = 0;
        return ms;
    }
    // The share of the machine's time this thread has used since the last call.
    double busy() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const double share = double(cpu - m_busyCpu) / double(std::max<qint64>(1, now - m_busyWall));
        m_busyWall = now;
        m_busyCpu = cpu;
        return share;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
    qint64 m_busyWall = 0;
    qint64 m_busyCpu = 0;
};

// The system's count of connections dropped because a listening socket's queue was full.
long listenOverflows() {
    QFile netstat(QStringLiteral("/proc/net/netstat"));
    if (!netstat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:") || !lines[i + 1].startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("ListenOverflows");
        return at < 0 ? -1 : values.value(at).toLong();
    }
    return -1;
}

// Runs the event loop for `ms`, sampling the resident memory's peak.
void runFor(int ms, long* peakKiB) {
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [peakKiB] { *peakKiB = std::max(*peakKiB, rssKiB()); });
    sampler.start(100);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The attacker and the phone end with the share's process, also when it dies.
void endWithParent() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// What the rest of the application does while the share is flooded: every half second it opens
// a file and starts a thread.
class OwnWork {
public:
    OwnWork(const QString& path, bool on) : m_path(path) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { once(); });
        if (on)
            m_timer.start(500);
    }
    void stop() { m_timer.stop(); }
    int tries() const { return m_tries; }
    int failedOpens() const { return m_failedOpens; }
    int threadsRun() const { return m_threadsRun; }

private:
    void once() {
        ++m_tries;
        QFile file(m_path);
        m_failedOpens += file.open(QIODevice::WriteOnly) ? 0 : 1;
        // The system ends the whole process when the thread's event loop finds no descriptor.
        QThread* thread = QThread::create([] {});
        QObject::connect(thread, &QThread::finished, thread, [this, thread] {
            ++m_threadsRun;
            thread->deleteLater();
        });
        thread->start();
    }

    QString m_path;
    QTimer m_timer;
    int m_tries = 0;
    int m_failedOpens = 0;
    int m_threadsRun = 0;
};
} // namespace

int flood(const QString& which, int seconds, const QString& self) {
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
    for (const FloodPlan& plan : kPlans) {
        if (which != QLatin1String("all") && which != QLatin1String(plan.name))
            continue;
        LanFileShareServer share;
        share.start(shared, QStringLiteral("127.0.0.1"));
        const quint16 port = quint16(share.port());
        const QByteArray token =
            share.shareUrlFor(QStringLiteral("127.0.0.1"))->section(QStringLiteral("?t="), 1).toLatin1();
        std::printf("flood %s: %d address%s x %d connection%s%s, %s, reopened the instant they are cut, "
                    "for %d s\n",
                    plan.name, plan.addresses, plan.addresses == 1 ? "" : "es", plan.perAddress,
                    plan.perAddress == 1 ? "" : "s", plan.onPhoneAddress ? " on the phone's own address" : "",
                    plan.sends == Sends::Nothing ? "sending nothing"
                    : plan.sends == Sends::HeadByteEachSecond
                        ? "sending a byte of an endless head each second"
                        : "announcing a 64 KiB body, a byte every 4 s",
                    seconds);
        // Whole lines before the share's log lines, which go to the other stream.
        std::fflush(stdout);
        TurnWatch turns;
        runFor(500, &g_peakKiB);
        turns.take();
        turns.busy();
        const long before = rssKiB();
        const long overflowsBefore = listenOverflows();
        long peak = before;

        QProcess attacker;
        attacker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        attacker.setChildProcessModifier(endWithParent);
        attacker.start(self, {QStringLiteral("attack"), QString::fromLatin1(plan.name), QString::number(port),
                              QString::number(seconds)});
        // The phone is another machine: its descriptors are not the share's.
        QProcess phone;
        phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        phone.setChildProcessModifier(endWithParent);
        phone.start(self, {QStringLiteral("phone"), QString::number(port), QString::fromLatin1(token),
                           QString::number(seconds)});
        QEventLoop loop;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, rssKiB()); });
        sampler.start(100);
        // What the rest of the application does meanwhile: it opens files and starts threads,
        // each of which needs a descriptor of its own.
        OwnWork own(scratch.filePath(QStringLiteral("own.txt")),
                    !qEnvironmentVariableIsSet("KS_PROBE_QUIET_APP"));
        QObject::connect(&attacker, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&attacker, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        loop.exec();
        const auto [duringMs, duringCpuMs] = turns.take();
        const double duringBusy = turns.busy();
        const long overflows = listenOverflows() - overflowsBefore;
        own.stop();
        // The phone's last request may still wait: the share runs until it is answered.
        if (phone.state() != QProcess::NotRunning) {
            QEventLoop phoneLoop;
            QObject::connect(&phone, &QProcess::finished, &phoneLoop, &QEventLoop::quit);
            phoneLoop.exec();
        }
        std::vector<PhoneAnswer> answers;
        for (const QByteArray& line : phone.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 4 && fields[0] == "answer")
                answers.push_back({fields[1].toInt(), fields[2].toDouble(), fields[3].toDouble()});
        }
        // After the flood: the share lets go of what it held.
        runFor(10'000, &peak);
        const auto [afterMs, afterCpuMs] = turns.take();
        const long after = rssKiB();
        share.stop();
        runFor(200, &peak);
        const long stopped = rssKiB();

        const QByteArray reconnections = attacker.readAllStandardOutput().trimmed();
        int within1s = 0;
        int slowConnects = 0;
        double slowest = 0;
        QMap<int, int> byStatus;
        std::vector<double> times;
        for (const PhoneAnswer& a : answers) {
            ++byStatus[a.status];
            within1s += a.status == 200 && a.seconds <= 1.0 ? 1 : 0;
            slowConnects += a.connectSeconds >= 1.0 ? 1 : 0;
            slowest = std::max(slowest, a.seconds);
            times.push_back(a.seconds);
        }
        std::sort(times.begin(), times.end());
        QStringList statuses;
        for (auto it = byStatus.cbegin(); it != byStatus.cend(); ++it)
            statuses << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
        const long count = reconnections.split(' ').value(1).toLong();
        std::printf("  phone: %zu requests (%s), %d answered 200 within 1 s; median %.3f s, slowest %.3f s; "
                    "%d waited 1 s or more for the system to take its connection\n",
                    answers.size(), qPrintable(statuses.join(QStringLiteral(", "))), within1s,
                    times.empty() ? 0.0 : times[times.size() / 2], slowest, slowConnects);
        std::printf("  longest event-loop turn: %.1f ms during the flood (%.1f ms of the share's own time), "
                    "%.1f ms in the 10 s after (%.1f ms); the share's thread was busy %.0f%% of the flood\n",
                    duringMs, duringCpuMs, afterMs, afterCpuMs, duringBusy * 100);
        std::printf("  attacker: %ld reconnections (%.0f a second); connections the system dropped for a "
                    "full listening queue: %ld\n",
                    count, double(count) / seconds, overflows);
        std::printf(
            "  the application's own work during the flood: %d of %d file opens failed, %d of %d threads "
            "ran\n",
            own.failedOpens(), own.tries(), own.threadsRun(), own.tries());
        if (qEnvironmentVariableIsSet("KS_PROBE_PHONE_TIMES")) {
            QByteArray line = "  phone-times";
            for (const PhoneAnswer& a : answers)
                line += ' ' + QByteArray::number(a.status) + ':' + QByteArray::number(a.seconds, 'f', 4);
            std::printf("%s\n", line.constData());
        }
        std::printf(
            "  resident memory: %ld MiB before, peak %ld MiB, %ld MiB 10 s after the flood (%+ld MiB), "
            "%ld MiB after the share stopped\n",
            before / 1024, peak / 1024, after / 1024, (after - before) / 1024, stopped / 1024);
        std::fflush(stdout);
        if (answers.empty() || within1s != int(answers.size()) || duringCpuMs > 16 || afterCpuMs > 16 ||
            after - before > 50 * 1024 || own.failedOpens() > 0)
            status = 2;
    }
    return status;
}

namespace {
// One flood of a plan in a process of its own (this program, "flood"), its descriptors limited
// to `limit` (0: as this process has them).
struct FloodRun {
    bool died = false;
    QByteArray death;          // what the process said last when it died
    std::vector<double> times; // the phone's answers, in seconds
    int requests = 0;
    int within1s = 0; // answered 200 within 1 s
    int failedOpens = 0;
};

FloodRun runFlood(const QString& self, const QString& plan, int seconds, int limit) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KS_PROBE_PHONE_TIMES"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    if (limit > 0)
        child.setChildProcessModifier([limit] {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = rlim_t(limit);
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
    child.start(self, {QStringLiteral("flood"), plan, QString::number(seconds)});
    child.waitForFinished(-1);
    FloodRun run;
    run.died = child.exitStatus() == QProcess::CrashExit;
    const QList<QByteArray> errors = child.readAllStandardError().trimmed().split('\n');
    for (auto it = errors.crbegin(); run.died && it != errors.crend() && run.death.isEmpty(); ++it)
        run.death = it->trimmed();
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("phone-times")) {
            for (const QByteArray& field : text.split(' ').mid(1)) {
                const QList<QByteArray> parts = field.split(':');
                const int status = parts.value(0).toInt();
                const double secs = parts.value(1).toDouble();
                ++run.requests;
                run.times.push_back(secs);
                run.within1s += status == 200 && secs <= 1.0 ? 1 : 0;
            }
        } else if (text.startsWith("the application's own work")) {
            run.failedOpens = text.split(' ').value(7).toInt();
        }
    }
    return run;
}

double medianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The phone's answers and the share's process under a lowered descriptor limit, against the
// same flood without one in the same run.
int floodUnderLimit(const QString& self, const QString& plan, int seconds, int limit, int runs) {
    std::printf("file share flood %s for %d s in a process limited to %d descriptors, %d runs, against "
                "one run without a limit\n",
                qPrintable(plan), seconds, limit, runs);
    std::fflush(stdout);
    const auto report = [](const char* label, const std::vector<FloodRun>& all) {
        std::vector<double> times;
        int requests = 0;
        int within = 0;
        int deaths = 0;
        int failedOpens = 0;
        for (const FloodRun& r : all) {
            deaths += r.died ? 1 : 0;
            if (r.died)
                continue;
            times.insert(times.end(), r.times.begin(), r.times.end());
            requests += r.requests;
            within += r.within1s;
            failedOpens += r.failedOpens;
        }
        std::printf(
            "  %s: %d of %zu runs died; phone (runs that lived): %d requests, %d answered 200 within 1 s, "
            "median %.3f s, slowest %.3f s; the application's own file opens that failed: %d\n",
            label, deaths, all.size(), requests, within, medianOf(times),
            times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), failedOpens);
        std::fflush(stdout);
        return deaths == 0 && within == requests && requests > 0 && failedOpens == 0;
    };
    const bool baseline = report("no limit", {runFlood(self, plan, seconds, 0)});
    std::vector<FloodRun> limited;
    for (int i = 0; i < runs; ++i) {
        limited.push_back(runFlood(self, plan, seconds, limit));
        const FloodRun& r = limited.back();
        std::printf(
            "    run %d: %s; phone median %.3f s, slowest %.3f s, %d of %d within 1 s\n", i + 1,
            r.died ? qPrintable(QStringLiteral("died (%1)").arg(QString::fromUtf8(r.death))) : "lived",
            medianOf(r.times), r.times.empty() ? 0.0 : *std::max_element(r.times.begin(), r.times.end()),
            r.within1s, r.requests);
        std::fflush(stdout);
    }
    const bool underLimit = report(qPrintable(QStringLiteral("limit %1").arg(limit)), limited);
    return baseline && underLimit ? 0 : 2;
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 4 && QByteArray(argv[1]) == "attack") {
        const FloodPlan* plan = planNamed(argv[2]);
        return plan ? attack(*plan, quint16(QByteArray(argv[3]).toUInt()), QByteArray(argv[4]).toInt()) : 1;
    }
    if (argc > 4 && QByteArray(argv[1]) == "phone")
        return phone(quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]), QByteArray(argv[4]).toInt());
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "flood")
        return flood(argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("all"),
                     argc > 3 ? QByteArray(argv[3]).toInt() : 15, QCoreApplication::applicationFilePath());
    if (argc > 1 && QByteArray(argv[1]) == "flood-limit")
        return floodUnderLimit(QCoreApplication::applicationFilePath(),
                               argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("slowloris"),
                               argc > 3 ? QByteArray(argv[3]).toInt() : 15,
                               argc > 4 ? QByteArray(argv[4]).toInt() : 256,
                               argc > 5 ? QByteArray(argv[5]).toInt() : 9);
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
