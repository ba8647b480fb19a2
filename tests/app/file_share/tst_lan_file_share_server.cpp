#include "file_share_state/lan_file_share_server.h"
#include "file_share_state/share_error.h"
#include "file_share_state/share_upload.h"
#include "shared/clock.h"
#include "shared/errors.h"
#include "shared/http/local_http_server.h"
#include "shared/json.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    Json json() const { return json::parse(body); }
};

// A chunked body put together; what does not parse is left as it came.
QByteArray unchunk(const QByteArray& raw) {
    QByteArray out;
    qsizetype at = 0;
    while (at < raw.size()) {
        const qsizetype eol = raw.indexOf("\r\n", at);
        if (eol < 0)
            return raw;
        bool ok = false;
        const qsizetype size = raw.mid(at, eol - at).toLongLong(&ok, 16);
        if (!ok)
            return raw;
        if (size == 0)
            return out;
        out += raw.mid(eol + 2, size);
        at = eol + 2 + size + 2;
    }
    return raw;
}

Answer parseAnswer(const QByteArray& raw) {
    Answer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (raw.size() < 12 || end < 0)
        return a;
    a.status = raw.mid(9, 3).toInt();
    a.head = raw.left(end);
    a.body = raw.mid(end + 4);
    if (a.header("Transfer-Encoding") == "chunked")
        a.body = unchunk(a.body);
    return a;
}

// Sends raw bytes, reads until the server closes, and splits the answer.
Answer exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray raw;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { raw += socket.readAll(); });
    socket.write(request);
    for (int i = 0; i < 1000 && socket.state() != QAbstractSocket::UnconnectedState; ++i)
        QTest::qWait(10);
    raw += socket.readAll();
    return parseAnswer(raw);
}

QByteArray enc(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

Answer get(quint16 port, const QByteArray& target) {
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

const QByteArray kBoundary = "----phoneFormBoundary3xq";

QByteArray filePart(const QByteArray& filename, const QByteArray& data) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

QByteArray form(const QList<QByteArray>& parts) {
    QByteArray out;
    for (const QByteArray& p : parts)
        out += p;
    return out + "--" + kBoundary + "--\r\n";
}

QByteArray uploadRequest(const QByteArray& target, const QByteArray& body,
                         const QByteArray& type = "multipart/form-data; boundary=" + kBoundary) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Everything in a folder, hidden files included: what an upload left behind.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A shared folder laid out for the route table:
//   base/Share/photos/a.jpg, base/Share/notes.txt, base/Share/日本語.txt, base/Share/empty/
//   base/secret/key.txt and base/share/leak.txt (outside), reached by links inside the share:
//   Share/out -> ../secret, Share/caseout -> ../share (another folder whose name differs only in
//   case), Share/link.txt -> ../secret/key.txt.
struct Fixture {
    QTemporaryDir base;
    QString root;
    LanFileShareServer server;

    Fixture() {
        root = base.path() + "/Share";
        writeFile(root + "/photos/a.jpg", "jpeg bytes");
        writeFile(root + "/notes.txt", "some notes");
        writeFile(root + QString::fromUtf8("/日本語.txt"), "nihongo");
        QDir().mkpath(root + "/empty");
        writeFile(base.path() + "/secret/key.txt", "secret");
        writeFile(base.path() + "/share/leak.txt", "leak");
        QFile::link(base.path() + "/secret", root + "/out");
        QFile::link(base.path() + "/share", root + "/caseout");
        QFile::link(base.path() + "/secret/key.txt", root + "/link.txt");
        server.start(root, QStringLiteral("127.0.0.1"));
    }
    quint16 port() const { return quint16(server.port()); }
    QByteArray token() const {
        const QString url = server.shareUrlFor(QStringLiteral("127.0.0.1")).value_or(QString());
        return url.section(QStringLiteral("?t="), 1).toLatin1();
    }
    QByteArray t() const { return "t=" + token(); }
};

// Downloads of big.bin from another peer (127.0.0.2) that read nothing: each holds its place.
std::vector<std::unique_ptr<QTcpSocket>> openSlowDownloads(const Fixture& f, int count) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(4096);
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        socket->connectToHost(QHostAddress::LocalHost, f.port());
        socket->write("GET /download?" + f.t() + "&path=big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

// `count` downloads of notes.txt opened at once; each ends with the server's close or an error.
struct Burst {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> raw;
    std::vector<Answer> answers;
    int finished = 0;

    Burst(const Fixture& f, const QHostAddress& from, int count) : raw(count), answers(count) {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* s = socket.get();
            s->bind(from);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, i] { raw[i] += s->readAll(); });
            // The server's close and a reset alike: a reset leaves no whole answer.
            QObject::connect(s, &QTcpSocket::errorOccurred, s, [this, s, i] {
                raw[i] += s->readAll();
                answers[i] = parseAnswer(raw[i]);
                ++finished;
                s->disconnect();
            });
            socket->connectToHost(QHostAddress::LocalHost, f.port());
            socket->write("GET /download?" + f.t() + "&path=notes.txt HTTP/1.1\r\nHost: x\r\n\r\n");
            sockets.push_back(std::move(socket));
        }
    }
    int served() const {
        return int(std::count_if(answers.cbegin(), answers.cend(),
                                 [](const Answer& a) { return a.status == 200 && a.body == "some notes"; }));
    }
};

// Connections from one address that send `opening` (nothing, or half a head) and wait; each
// comes back when the server cuts it, `reopens` times in all so that the test ends (-1: for as
// long as the flood lasts).
struct Flood {
    Flood(quint16 port, const QHostAddress& from, int count, QByteArray opening)
        : Flood(port, from, count, std::move(opening), count) {}
    Flood(quint16 port, const QHostAddress& from, int count, QByteArray opening, int reopens)
        : m_port(port), m_from(from), m_opening(std::move(opening)), m_reopens(reopens) {
        for (int i = 0; i < count; ++i)
            open();
    }
    ~Flood() {
        // Closed with the flood, they come back no more.
        for (QTcpSocket* s : m_context.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            s->disconnect();
    }
    // How many of its connections the server has cut.
    int cuts() const { return m_cuts; }

private:
    void open() {
        // A child of the flood, deleted once cut: an endless flood holds only what is open.
        auto* s = new QTcpSocket(&m_context);
        s->bind(m_from);
        QObject::connect(s, &QTcpSocket::connected, s, [this, s] { s->write(m_opening); });
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
            ++m_cuts;
            s->deleteLater();
            if (m_reopens < 0 || m_reopens-- > 0)
                QTimer::singleShot(0, &m_context, [this] { open(); });
        });
        s->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QHostAddress m_from;
    QByteArray m_opening;
    int m_reopens;
    int m_cuts = 0;
    QObject m_context;
};

// The share's server layer, the one listening now (a stopped share's goes later).
const LocalHttpServer* listening(const LanFileShareServer& share) {
    for (const LocalHttpServer* http : share.findChildren<LocalHttpServer*>())
        if (http->isListening())
            return http;
    return nullptr;
}

// One request from an address of its own; the answer once the server has closed.
Answer askFrom(const QHostAddress& from, quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.bind(from);
    QByteArray raw;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { raw += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    for (int i = 0; i < 2000 && socket.state() != QAbstractSocket::UnconnectedState; ++i)
        QTest::qWait(10);
    return parseAnswer(raw + socket.readAll());
}

// A share in a process of this program whose descriptors are few, for a test to flood.
const char* const kDescriptorLimitEnv = "KS_SHARE_DESCRIPTOR_LIMIT";
constexpr int kDescriptorLimit = 256;

// Its clock stands still, so that no deadline frees a descriptor. Says "port <port> <token>"
// once it shares, then answers a line for each command: "connections" (how many the share
// holds), "probe" (opens a file and runs a thread), "exhaust" (holds every descriptor left),
// "release" (lets them go) and "quit" (stops sharing and ends).
int runLimitedShare(int limit) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = rlim_t(limit);
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return 3;
    int argc = 1;
    char name[] = "limited-share";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Clock::setInstance(std::make_unique<VirtualClock>());
    Fixture f;
    const auto say = [](const QByteArray& line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };
    say("port " + QByteArray::number(f.port()) + ' ' + f.token());
    std::vector<int> held;
    const auto run = [&](const QByteArray& command) {
        if (command == "connections") {
            const LocalHttpServer* http = listening(f.server);
            say("connections " + QByteArray::number(http ? http->openConnectionCount() : -1));
        } else if (command == "probe") {
            QFile file(f.root + "/notes.txt");
            const QByteArray opened = file.open(QIODevice::ReadOnly)
                                          ? QByteArray("file opened")
                                          : "file failed: " + file.errorString().toUtf8();
            QThread* thread = QThread::create([] {});
            QObject::connect(thread, &QThread::finished, thread, [thread, opened, say] {
                say("probe: " + opened + ", thread ran");
                thread->deleteLater();
            });
            thread->start();
        } else if (command == "exhaust") {
            for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
                 fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
                held.push_back(fd);
            say("exhausted");
        } else if (command == "release") {
            for (int fd : std::exchange(held, {}))
                ::close(fd);
            say("released");
        } else if (command == "quit") {
            f.server.stop();
            app.quit();
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.exit(4); // the test has gone
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            run(command);
        }
    });
    return app.exec();
}

// `runLimitedShare` in a child process of this test.
struct LimitedShare {
    QProcess child;
    quint16 port = 0;
    QByteArray t;

    LimitedShare() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kDescriptorLimitEnv, QString::number(kDescriptorLimit));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QCoreApplication::applicationName()});
        const QList<QByteArray> shared = nextLine().split(' ');
        if (shared.value(0) == "port") {
            port = quint16(shared.value(1).toUInt());
            t = "t=" + shared.value(2);
        }
    }
    // The child's next line; empty once it has ended.
    QByteArray nextLine() {
        if (!QTest::qWaitFor([this] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                             30'000))
            return {};
        return child.readLine().trimmed();
    }
    QByteArray ask(const QByteArray& command) {
        child.write(command + '\n');
        return nextLine();
    }
    int openDescriptors() const {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(child.processId()))
                       .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                       .size());
    }
    // Whether it stopped sharing and ended well when told.
    bool quit() {
        child.write("quit\n");
        return child.waitForFinished(30'000) && child.exitStatus() == QProcess::NormalExit &&
               child.exitCode() == 0;
    }
};

} // namespace

class TstLanFileShareServer : public QObject {
    Q_OBJECT
public:
    // This program runs again as the limited share (`descriptorsLeftUnderFlood`).
    static void initMain() {
        if (const int limit = qEnvironmentVariableIntValue(kDescriptorLimitEnv); limit > 0)
            std::exit(runLimitedShare(limit));
    }

private Q_SLOTS:
    void cleanup() { Clock::setInstance(nullptr); }

    void tokenGuardsEveryRoute_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        for (const char* target : {"/", "/list", "/download?path=notes.txt", "/nowhere"}) {
            QTest::newRow(QByteArray("GET ") + target + " without token")
                << QByteArray("GET") << QByteArray(target);
            QTest::newRow(QByteArray("GET ") + target + " wrong token")
                << QByteArray("GET")
                << QByteArray(target) + (QByteArray(target).contains('?') ? "&" : "?") +
                       "t=00000000-0000-4000-8000-000000000000";
        }
        QTest::newRow("POST /upload without token") << QByteArray("POST") << QByteArray("/upload");
    }
    void tokenGuardsEveryRoute() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        Fixture f;
        const Answer a = method == "POST"
                             ? exchange(f.port(), uploadRequest(target, form({filePart("x.txt", "x")})))
                             : get(f.port(), target);
        QCOMPARE(a.status, 403);
        QCOMPARE(a.body, QByteArray("Forbidden"));
        QCOMPARE(a.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        QVERIFY(!QFile::exists(f.root + "/x.txt"));
    }

    // The token is a fresh UUID v4 per share; the link of a stopped share leads nowhere, and its
    // token is refused by the next share.
    void eachShareHasItsOwnLink() {
        Fixture f;
        const QByteArray first = f.token();
        QVERIFY(QRegularExpression(
                    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(QString::fromLatin1(first))
                    .hasMatch());
        const quint16 oldPort = f.port();
        QCOMPARE(get(oldPort, "/?t=" + first).status, 200);
        f.server.stop();
        QVERIFY(!f.server.isSharing());
        QVERIFY(!f.server.shareUrlFor(QStringLiteral("127.0.0.1")));
        QCOMPARE(get(oldPort, "/?t=" + first).status, 0); // nothing listens there any more
        f.server.start(f.root, QStringLiteral("127.0.0.1"));
        QVERIFY(f.token() != first);
        QCOMPARE(get(f.port(), "/?t=" + first).status, 403);
        QCOMPARE(get(f.port(), "/list?" + f.t()).status, 200);
    }

    void page() {
        Fixture f;
        const Answer a = get(f.port(), "/?" + f.t());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QVERIFY(a.body.contains("<title>Kestrova File Share</title>"));
        QVERIFY(a.body.contains("const TOKEN = \"" + f.token() + "\";"));
        QCOMPARE(get(f.port(), "/other?" + f.t()).status, 404);
        QCOMPARE(get(f.port(), "/other?" + f.t()).body, QByteArray("Not found"));
    }

    // Paths that would leave the share, or that name something no share holds, are refused
    // the same way on every route.
    void pathGuard_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("dot dot") << "photos/../secret" << false;
        QTest::newRow("leading dot dot") << "../secret/key.txt" << false;
        QTest::newRow("dot") << "./photos" << false;
        QTest::newRow("empty segment") << "photos//a.jpg" << false;
        QTest::newRow("drive") << "C:/Windows" << false;
        QTest::newRow("data stream") << "notes.txt:hidden" << false;
        QTest::newRow("backslash dot dot") << "photos\\..\\..\\secret" << false;
        QTest::newRow("folder link leading out") << "out" << false;
        QTest::newRow("through a folder link leading out") << "out/key.txt" << false;
        // On a file system that tells case apart, "share" is not "Share".
        QTest::newRow("link to a folder differing in case") << "caseout/leak.txt" << false;
        QTest::newRow("backslashes") << "photos\\a.jpg" << true;
        QTest::newRow("leading slashes") << "//photos/a.jpg" << true;
    }
    void pathGuard() {
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        Fixture f;
        const QString folder = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), 0, -2);
        const Answer download = get(f.port(), "/download?" + f.t() + "&path=" + enc(path));
        if (allowed) {
            QCOMPARE(download.status, 200);
            QCOMPARE(download.body, QByteArray("jpeg bytes"));
            QCOMPARE(get(f.port(), "/list?" + f.t() + "&path=" + enc(folder)).status, 200);
            return;
        }
        QCOMPARE(download.status, 403);
        QCOMPARE(download.body, QByteArray("Forbidden"));
        for (const QString& listed : {path, folder}) {
            if (listed.isEmpty() || listed == QLatin1String("photos"))
                continue;
            const Answer list = get(f.port(), "/list?" + f.t() + "&path=" + enc(listed));
            QCOMPARE(list.status, 400);
            QCOMPARE(list.body, QByteArray(R"({"error":"invalid path"})"));
        }
        const Answer upload = exchange(f.port(), uploadRequest("/upload?" + f.t() + "&path=" + enc(path),
                                                               form({filePart("u.txt", "u")})));
        QCOMPARE(upload.status, 403);
        QVERIFY(!QFile::exists(f.base.path() + "/secret/u.txt"));
    }

    void listing() {
        Fixture f;
        const Answer a = get(f.port(), "/list?" + f.t());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // Sent as the entries come, read on a worker.
        QCOMPARE(a.header("Transfer-Encoding"), QByteArray("chunked"));
        const Json body = a.json();
        QCOMPARE(body["path"].get<std::string>(), std::string());
        QCOMPARE(body["truncated"].get<bool>(), false);
        QMap<QString, Json> byName;
        for (const Json& item : body["items"]) {
            // Keys in this order, every time.
            QCOMPARE(QString::fromStdString(item.begin().key()), QStringLiteral("name"));
            byName.insert(json::toQString(item["name"].get<std::string>()), item);
        }
        QCOMPARE(byName.keys(), QStringList({"caseout", "empty", "link.txt", "notes.txt", "out", "photos",
                                             QString::fromUtf8("日本語.txt")}));
        QCOMPARE(byName["photos"]["isDir"].get<bool>(), true);
        QCOMPARE(byName["photos"]["size"].get<qint64>(), 0);
        QCOMPARE(byName["notes.txt"]["isDir"].get<bool>(), false);
        QCOMPARE(byName["notes.txt"]["size"].get<qint64>(), 10);
        QVERIFY(byName["notes.txt"]["modified"].get<qint64>() > 1'600'000'000'000);
        // A folder link is never a folder here.
        QCOMPARE(byName["out"]["isDir"].get<bool>(), false);
        // The request's path comes back as it was sent.
        const Answer sub = get(f.port(), "/list?" + f.t() + "&path=" + enc("\\photos"));
        QCOMPARE(sub.status, 200);
        QCOMPARE(sub.json()["path"].get<std::string>(), std::string("\\photos"));
        QCOMPARE(sub.json()["items"].size(), size_t(1));
        QCOMPARE(get(f.port(), "/list?" + f.t() + "&path=notes.txt").status, 400);
        QCOMPARE(get(f.port(), "/list?" + f.t() + "&path=missing").status, 400);
    }

    void listingIsCapped_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("exactly the cap") << 5000 << 5000 << false;
        QTest::newRow("one more") << 5001 << 5000 << true;
    }
    void listingIsCapped() {
        QFETCH(int, count);
        QFETCH(int, listed);
        QFETCH(bool, truncated);
        Fixture f;
        const QString big = f.root + "/big";
        QDir().mkpath(big);
        for (int i = 0; i < count; ++i) {
            QFile file(big + QStringLiteral("/f%1").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const Answer a = get(f.port(), "/list?" + f.t() + "&path=big");
        QCOMPARE(a.status, 200);
        QCOMPARE(int(a.json()["items"].size()), listed);
        QCOMPARE(a.json()["truncated"].get<bool>(), truncated);
    }

    void download() {
        Fixture f;
        const Answer a = get(f.port(), "/download?" + f.t() + "&path=photos/a.jpg");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(a.header("Content-Length"), QByteArray("10"));
        QCOMPARE(a.header("Content-Disposition"), QByteArray("attachment; filename=\"a.jpg\""));
        QCOMPARE(a.body, QByteArray("jpeg bytes"));
        // A name beyond ASCII: a plain fallback and the exact name in UTF-8.
        const Answer japanese =
            get(f.port(), "/download?" + f.t() + "&path=" + enc(QString::fromUtf8("日本語.txt")));
        QCOMPARE(japanese.status, 200);
        QCOMPARE(japanese.header("Content-Disposition"),
                 "attachment; filename=\"___.txt\"; filename*=UTF-8''" +
                     enc(QString::fromUtf8("日本語.txt")));
        QCOMPARE(get(f.port(), "/download?" + f.t() + "&path=photos").status, 404);
        QCOMPARE(get(f.port(), "/download?" + f.t() + "&path=missing.txt").body, QByteArray("Not found"));
        // A file link, even one that leads out, is refused.
        QCOMPARE(get(f.port(), "/download?" + f.t() + "&path=link.txt").status, 403);
    }

    // What each upload leaves in the folder. No upload ever replaces a file, and names no
    // system may hold are skipped.
    void upload_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("saved");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("two files") << form({filePart("one.txt", "1"),
                                            filePart("two.bin", QByteArray("\0\r\n--", 5))})
                                   << 2 << QStringList{"notes.txt", "one.txt", "two.bin"};
        QTest::newRow("path in the name, with backslashes")
            << form({filePart("..\\..\\evil.txt", "e")}) << 1 << QStringList{"evil.txt", "notes.txt"};
        QTest::newRow("path in the name, with slashes")
            << form({filePart("../../evil.txt", "e")}) << 1 << QStringList{"evil.txt", "notes.txt"};
        QTest::newRow("an existing name gets a number")
            << form({filePart("notes.txt", "new"), filePart("notes.txt", "newer")}) << 2
            << QStringList{"notes (1).txt", "notes (2).txt", "notes.txt"};
        QTest::newRow("a part without a file name")
            << form({"--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"})
            << 0 << QStringList{"notes.txt"};
    }
    void upload() {
        QFETCH(QByteArray, body);
        QFETCH(int, saved);
        QFETCH(QStringList, files);
        Fixture f;
        QDir().mkpath(f.root + "/drop");
        writeFile(f.root + "/drop/notes.txt", "old");
        const Answer a = exchange(f.port(), uploadRequest("/upload?" + f.t() + "&path=drop", body));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(a.json()["saved"].get<int>(), saved);
        QCOMPARE(entries(f.root + "/drop"), files);
        QCOMPARE(readFile(f.root + "/drop/notes.txt"), QByteArray("old"));
        if (files.contains("two.bin"))
            QCOMPARE(readFile(f.root + "/drop/two.bin"), QByteArray("\0\r\n--", 5));
        if (files.contains("notes (2).txt"))
            QCOMPARE(readFile(f.root + "/drop/notes (2).txt"), QByteArray("newer"));
        QVERIFY(!QFile::exists(f.root + "/evil.txt"));
        QVERIFY(!QFile::exists(f.base.path() + "/evil.txt"));
    }

    void uploadRefusals_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("json body") << uploadRequest("/upload?{t}", "{\"a\":1}", "application/json") << 400
                                   << QByteArray("Expected multipart/form-data");
        QTest::newRow("missing folder") << uploadRequest("/upload?{t}&path=nope", form({filePart("a", "a")}))
                                        << 400 << QByteArray("Upload target does not exist");
        QTest::newRow("a file as the folder")
            << uploadRequest("/upload?{t}&path=notes.txt", form({filePart("a", "a")})) << 400
            << QByteArray("Upload target does not exist");
        QTest::newRow("GET /upload") << QByteArray("GET /upload?{t} HTTP/1.1\r\nHost: x\r\n\r\n") << 404
                                     << QByteArray("Not found");
    }
    void uploadRefusals() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, text);
        Fixture f;
        const QStringList before = entries(f.root);
        const Answer a = exchange(f.port(), request.replace("{t}", f.t()));
        QCOMPARE(a.status, status);
        QCOMPARE(a.body, text);
        QCOMPARE(entries(f.root), before);
    }

    // A file that does not arrive whole leaves nothing: not its name, not a temporary file.
    // Files finished before the failure stay.
    void failedUploadLeavesNoFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("peer leaves inside a part") << "leave";
        QTest::newRow("file above the cap") << "cap";
        QTest::newRow("body ends before the closing boundary") << "truncated";
        QTest::newRow("share stopped during the upload") << "stop";
    }
    void failedUploadLeavesNoFile() {
        QFETCH(QString, how);
        Fixture f;
        LanFileShareServer::Limits limits;
        limits.maxFileBytes = 64 * 1024;
        f.server.setLimits(limits);
        const QByteArray done = filePart("done.txt", "finished first");
        QByteArray body = done + filePart("big.bin", QByteArray(how == "cap" ? 100 * 1024 : 4096, 'b'));
        if (how == "cap")
            body += "--" + kBoundary + "--\r\n";
        const qint64 announced = how == "truncated" ? body.size() : body.size() + 100'000;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, f.port());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray answer;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
        socket.write("POST /upload?" + f.t() +
                     " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
                     "\r\nContent-Length: " + QByteArray::number(announced) + "\r\n\r\n" + body);
        if (how == "leave" || how == "stop") {
            // The first file is in place and the second is being written: then the upload breaks.
            QTRY_VERIFY(QFile::exists(f.root + "/done.txt"));
            QTRY_VERIFY(entries(f.root).filter(".ks-upload-").size() == 1);
            if (how == "leave")
                socket.abort();
            else
                f.server.stop();
        }
        if (how == "cap")
            QTRY_VERIFY(answer.startsWith("HTTP/1.1 413"));
        if (how == "truncated")
            QTRY_VERIFY(answer.startsWith("HTTP/1.1 400"));
        QTRY_COMPARE(entries(f.root).filter(".ks-upload-"), QStringList());
        QVERIFY(!QFile::exists(f.root + "/big.bin"));
        QCOMPARE(readFile(f.root + "/done.txt"), QByteArray("finished first"));
    }

    // Names a phone may not give, and how the part's head is read for the name. A refused name
    // skips that file alone: the files before and after it are stored, and the answer names it
    // for the page.
    void uploadNames_data() {
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("files");
        const QByteArray fd = "form-data; name=\"file\"; ";
        QTest::newRow("dot-file") << fd + "filename=\".bashrc\""
                                  << ".bashrc" << QStringList{};
        QTest::newRow("dot-file under a path")
            << fd + "filename=\".ssh/authorized_keys\"" << QString() << QStringList{"authorized_keys"};
        QTest::newRow("the share's own temporary name") << fd + "filename=\".ks-upload-0123abcd.part\""
                                                        << ".ks-upload-0123abcd.part" << QStringList{};
        QTest::newRow("device name") << fd + "filename=\"CON\""
                                     << "CON" << QStringList{};
        QTest::newRow("device name with extension") << fd + "filename=\"Com1.log\""
                                                    << "Com1.log" << QStringList{};
        QTest::newRow("trailing dot") << fd + "filename=\"dots...\""
                                      << "dots..." << QStringList{};
        QTest::newRow("colon") << fd + "filename=\"a:b.txt\""
                               << "a:b.txt" << QStringList{};
        QTest::newRow("filename= inside another parameter's value")
            << QByteArray("form-data; name=\"x; filename=evil.sh\"") << QString() << QStringList{};
        QTest::newRow("filename= inside a quoted name before the real one")
            << QByteArray("form-data; name=\"filename=evil.sh\"; filename=\"real.txt\"") << QString()
            << QStringList{"real.txt"};
        QTest::newRow("a ; inside the quoted name")
            << fd + "filename=\"a;b.txt\"" << QString() << QStringList{"a;b.txt"};
        QTest::newRow("escaped quote")
            << fd + "filename=\"say \\\"hi\\\".txt\"" << QString() << QStringList{"say \"hi\".txt"};
        QTest::newRow("parameter names in capitals")
            << QByteArray("form-data; NAME=\"file\"; FileName=\"upper.txt\"") << QString()
            << QStringList{"upper.txt"};
        QTest::newRow("unquoted name") << fd + "filename=plain.txt" << QString() << QStringList{"plain.txt"};
        QTest::newRow("filename* before filename")
            << fd + "filename=\"fallback.txt\"; filename*=UTF-8''na%C3%AFve.txt" << QString()
            << QStringList{QString::fromUtf8("naïve.txt")};
        QTest::newRow("filename* in a charset not read")
            << fd + "filename=\"fallback.txt\"; filename*=KOI8-R''%C1.txt" << QString()
            << QStringList{"fallback.txt"};
        QTest::newRow("filename* naming a dot-file") << fd + "filename=\"ok.txt\"; filename*=UTF-8''.profile"
                                                     << ".profile" << QStringList{};
        QTest::newRow("a name that cuts to nothing") << fd + "filename=\"dir/\""
                                                     << "dir/" << QStringList{};
        QTest::newRow("a folder path ending in a backslash and blanks") << fd + "filename=\"photos\\  \""
                                                                        << "photos\\  " << QStringList{};
        QTest::newRow("an empty name, as a file field without a file sends")
            << fd + "filename=\"\"" << QString() << QStringList{};
    }
    void uploadNames() {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, refused);
        QFETCH(QStringList, files);
        Fixture f;
        QDir().mkpath(f.root + "/drop");
        const QByteArray part = "--" + kBoundary + "\r\nContent-Disposition: " + disposition +
                                "\r\nContent-Type: text/plain\r\n\r\nbytes\r\n";
        const Answer a = exchange(
            f.port(), uploadRequest("/upload?" + f.t() + "&path=drop",
                                    form({filePart("first.txt", "1"), part, filePart("last.txt", "2")})));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        Json stored = Json::array({"first.txt"});
        for (const QString& file : std::as_const(files))
            stored.push_back(json::toStd(file));
        stored.push_back("last.txt");
        Json expected = Json::object();
        expected["saved"] = 2 + int(files.size());
        expected["stored"] = stored;
        expected["refused"] = refused.isEmpty() ? Json::array() : Json::array({json::toStd(refused)});
        expected["refusedCount"] = refused.isEmpty() ? 0 : 1;
        QCOMPARE(a.json(), expected);
        files << "first.txt"
              << "last.txt";
        files.sort();
        QCOMPARE(entries(f.root + "/drop"), files);
        QCOMPARE(readFile(f.root + "/drop/last.txt"), QByteArray("2"));
    }

    // Several refused names among the files of one upload: each is skipped, every other file is
    // stored, and the answer lists the refused ones in the order they came.
    void refusedNamesAmongOthers() {
        Fixture f;
        const Answer a =
            exchange(f.port(),
                     uploadRequest("/upload?" + f.t(), form({filePart(".bashrc", "x"), filePart("a.txt", "a"),
                                                             filePart("CON", "x"), filePart("b.txt", "b"),
                                                             filePart("c:d", "x")})));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json(),
                 Json::parse(R"({"saved":2,"stored":["a.txt","b.txt"],"refused":[".bashrc","CON","c:d"],)"
                             R"("refusedCount":3})"));
        QCOMPARE(readFile(f.root + "/a.txt"), QByteArray("a"));
        QCOMPARE(readFile(f.root + "/b.txt"), QByteArray("b"));
        QCOMPARE(entries(f.root).filter(".ks-upload-"), QStringList());
    }

    // However an upload ends once its form is being read, the answer says which files were
    // stored (as named in the folder) and which were not: the names refused, and the file the
    // upload stopped in. Long lists name the first files and count them all.
    void uploadAnswerSaysWhatWasStored_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("storedFiles");
        const QByteArray hugeHead = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; " +
                                    "filename=\"late.txt\"\r\nX-Pad: " + QByteArray(17 * 1024, 'p') +
                                    "\r\n\r\nlate\r\n";
        QTest::newRow("a part head over its cap after a stored file")
            << form({filePart("a.txt", "a"), filePart("notes.txt", "n"), hugeHead, filePart("z.txt", "z")})
            << 400
            << QByteArray(R"({"error":"Malformed upload","saved":2,"stored":["a.txt","notes (1).txt"],)"
                          R"("refused":[],"refusedCount":0})")
            << 2;
        QTest::newRow("a file over its cap after a stored file")
            << form({filePart("a.txt", "a"), filePart("CON", "x"),
                     filePart("big.bin", QByteArray(70 * 1024, 'b')), filePart("z.txt", "z")})
            << 413
            << QByteArray(R"({"error":"File too large","saved":1,"stored":["a.txt"],"refused":["CON"],)"
                          R"("refusedCount":1,"failed":"big.bin"})")
            << 1;
        QList<QByteArray> refusedParts{filePart("kept.txt", "k")};
        Json refused = Json::array();
        for (int i = 0; i < 150; ++i) {
            const QByteArray name = ".hidden" + QByteArray::number(i);
            refusedParts.append(filePart(name, "x"));
            if (i < ShareUpload::kMaxListedNames)
                refused.push_back(name.toStdString());
        }
        QTest::newRow("more refused names than are listed")
            << form(refusedParts) << 200
            << QByteArray(json::dump(Json{{"saved", 1},
                                          {"stored", Json::array({"kept.txt"})},
                                          {"refused", refused},
                                          {"refusedCount", 150}}))
            << 1;
        QList<QByteArray> storedParts;
        Json stored = Json::array();
        for (int i = 0; i < 120; ++i) {
            const QByteArray name = "f" + QByteArray::number(i) + ".txt";
            storedParts.append(filePart(name, "f"));
            if (i < ShareUpload::kMaxListedNames)
                stored.push_back(name.toStdString());
        }
        QTest::newRow("more stored files than are listed")
            << form(storedParts) << 200
            << QByteArray(json::dump(
                   Json{{"saved", 120}, {"stored", stored}, {"refused", Json::array()}, {"refusedCount", 0}}))
            << 120;
    }
    void uploadAnswerSaysWhatWasStored() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, storedFiles);
        Fixture f;
        LanFileShareServer::Limits limits;
        limits.maxFileBytes = 64 * 1024;
        f.server.setLimits(limits);
        QDir().mkpath(f.root + "/drop");
        writeFile(f.root + "/drop/notes.txt", "old");
        const Answer a = exchange(f.port(), uploadRequest("/upload?" + f.t() + "&path=drop", body));
        QCOMPARE(a.status, status);
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(a.json(), Json::parse(answer));
        QCOMPARE(entries(f.root + "/drop").size(), storedFiles + 1);
        QVERIFY(!QFile::exists(f.root + "/drop/z.txt"));
        QVERIFY(!QFile::exists(f.root + "/drop/big.bin"));
    }

    // Uploads into a hidden folder, and uploads the disk cannot take with its margin kept, are
    // refused before anything is written.
    void uploadRefusedBeforeWriting_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("hidden folder")
            << ".ssh" << false << 403 << QByteArray("Hidden folders take no uploads");
        QTest::newRow("hidden folder below")
            << "drop/.config" << false << 403 << QByteArray("Hidden folders take no uploads");
        QTest::newRow("free space below the margin")
            << "drop" << true << 507 << QByteArray("Not enough free space on the computer");
    }
    void uploadRefusedBeforeWriting() {
        QFETCH(QString, folder);
        QFETCH(bool, fullDisk);
        QFETCH(int, status);
        QFETCH(QByteArray, text);
        Fixture f;
        if (fullDisk) {
            // A margin larger than the disk's free space: any upload would eat into it.
            LanFileShareServer::Limits limits;
            limits.minFreeBytes = QStorageInfo(f.root).bytesAvailable() + (qint64(1) << 40);
            f.server.setLimits(limits);
            f.server.start(f.root, QStringLiteral("127.0.0.1"));
        }
        QDir().mkpath(f.root + "/" + folder);
        const Answer a = exchange(f.port(), uploadRequest("/upload?" + f.t() + "&path=" + enc(folder),
                                                          form({filePart("authorized_keys", "k")})));
        QCOMPARE(a.status, status);
        QCOMPARE(a.body, text);
        QCOMPARE(entries(f.root + "/" + folder), QStringList());
    }

    // Every answer keeps the link's token to itself and is read only as the type it says; the
    // page runs only its own script and style. The headers the routes fix stay as they were.
    void answerHeaders_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray text = "text/plain; charset=utf-8";
        QTest::newRow("page") << QByteArray("GET /?{t} HTTP/1.1\r\n\r\n") << 200
                              << QByteArray("text/html; charset=utf-8");
        QTest::newRow("list") << QByteArray("GET /list?{t} HTTP/1.1\r\n\r\n") << 200 << json;
        QTest::newRow("list refused") << QByteArray("GET /list?{t}&path=.. HTTP/1.1\r\n\r\n") << 400 << json;
        QTest::newRow("download") << QByteArray("GET /download?{t}&path=notes.txt HTTP/1.1\r\n\r\n") << 200
                                  << QByteArray("text/plain");
        QTest::newRow("upload") << uploadRequest("/upload?{t}", form({filePart("h.txt", "h")})) << 200
                                << json;
        QTest::newRow("upload with a refused name")
            << uploadRequest("/upload?{t}", form({filePart(".h", "h")})) << 200 << json;
        QTest::newRow("upload refused")
            << uploadRequest("/upload?{t}&path=nope", form({filePart("h", "h")})) << 400 << text;
        QTest::newRow("wrong token") << QByteArray("GET /?t=x HTTP/1.1\r\n\r\n") << 403 << text;
        QTest::newRow("unknown route") << QByteArray("GET /x?{t} HTTP/1.1\r\n\r\n") << 404 << text;
        QTest::newRow("malformed request") << QByteArray("NONSENSE\r\n\r\n") << 400 << text;
    }
    void answerHeaders() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        Fixture f;
        const Answer a = exchange(f.port(), request.replace("{t}", f.t()));
        QCOMPARE(a.status, status);
        QCOMPARE(a.header("Content-Type"), type);
        QCOMPARE(a.header("Referrer-Policy"), QByteArray("no-referrer"));
        QCOMPARE(a.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(a.header("X-Content-Type-Options"), QByteArray("nosniff"));
        const QByteArray policy = a.header("Content-Security-Policy");
        QVERIFY(policy.startsWith("default-src 'none';"));
        QVERIFY(policy.contains("frame-ancestors 'none'"));
        // One of each header, the server's own and the route's never both.
        QCOMPARE(a.head.count("Content-Security-Policy:"), 1);
        QCOMPARE(a.head.count("Content-Type:"), 1);
        if (QTest::currentDataTag() == QByteArray("download")) {
            QCOMPARE(a.header("Content-Length"), QByteArray("10"));
            QCOMPARE(a.header("Content-Disposition"), QByteArray("attachment; filename=\"notes.txt\""));
        }
        if (status == 200 && type.startsWith("text/html")) {
            // The page's own script and style carry the nonce the policy names, fresh each time.
            const QRegularExpressionMatch nonce =
                QRegularExpression(QStringLiteral("script-src 'nonce-([A-Za-z0-9+/=]{16,})'"))
                    .match(QString::fromLatin1(policy));
            QVERIFY(nonce.hasMatch());
            const QByteArray value = nonce.captured(1).toLatin1();
            QVERIFY(policy.contains("style-src 'nonce-" + value + "'"));
            QVERIFY(policy.contains("connect-src 'self'"));
            QVERIFY(a.body.contains("<script nonce=\"" + value + "\">"));
            QVERIFY(a.body.contains("<style nonce=\"" + value + "\">"));
            QCOMPARE(a.body.count("<script"), 1);
            // The policy would block handlers written into the markup.
            QVERIFY(!QRegularExpression(QStringLiteral("<[^>]+\\son[a-z]+="))
                         .match(QString::fromUtf8(a.body))
                         .hasMatch());
            QVERIFY(!get(f.port(), "/?" + f.t()).header("Content-Security-Policy").contains(value));
        }
    }

    void startFailures() {
        LanFileShareServer server;
        try {
            server.start(QStringLiteral("/no/such/folder"), QStringLiteral("127.0.0.1"));
            QFAIL("a missing folder was shared");
        } catch (const ShareError& e) {
            QCOMPARE(e.toString(), QStringLiteral("Folder does not exist: /no/such/folder"));
        }
        QVERIFY(!server.isSharing());
        QTemporaryDir dir;
        // An address of no interface of this machine cannot be bound: nothing is shared.
        QVERIFY_THROWS_EXCEPTION(SocketException, server.start(dir.path(), QStringLiteral("203.0.113.7")));
        QVERIFY(!server.isSharing());
        QVERIFY(!server.shareUrlFor(QStringLiteral("203.0.113.7")));
    }

    // The share moves to another address with its port and token.
    void moveToAnotherAddress() {
        Fixture f;
        const QByteArray token = f.token();
        const int port = f.port();
        f.server.moveTo(QStringLiteral("127.0.0.2"));
        QCOMPARE(f.server.port(), port);
        QCOMPARE(*f.server.shareUrlFor(QStringLiteral("127.0.0.2")),
                 QStringLiteral("http://127.0.0.2:%1/?t=%2").arg(port).arg(QString::fromLatin1(token)));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port));
        QVERIFY(socket.waitForConnected(5000));
        // Only the chosen address listens.
        QCOMPARE(get(quint16(port), "/?t=" + token).status, 0);
    }

    // Private ranges first, best first; 172.x outside 172.16.0.0/12 is public.
    void ranking_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("ranked");
        QTest::newRow("one of each") << QStringList{"172.20.0.1", "10.0.0.5", "192.168.1.3", "100.64.0.2"}
                                     << QStringList{"192.168.1.3", "10.0.0.5", "172.20.0.1", "100.64.0.2"};
        QTest::newRow("link-local dropped, order kept within a rank")
            << QStringList{"169.254.3.4", "10.1.1.1", "192.168.0.9", "10.0.0.1"}
            << QStringList{"192.168.0.9", "10.1.1.1", "10.0.0.1"};
        QTest::newRow("172.x outside the private block")
            << QStringList{"172.32.0.1", "100.64.0.2", "172.15.9.9", "172.31.255.254", "172.16.0.1"}
            << QStringList{"172.31.255.254", "172.16.0.1", "172.32.0.1", "100.64.0.2", "172.15.9.9"};
    }
    void ranking() {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, ranked);
        QCOMPARE(LanFileShareServer::rankLanIps(addresses), ranked);
        for (const QString& ip : LanFileShareServer::resolveLanIps())
            QVERIFY(!ip.startsWith(QLatin1String("127.")) && !ip.startsWith(QLatin1String("169.254.")));
    }

    // A share listens on one unicast address of this computer, never on every interface at once
    // or on an address that names no single host.
    void bindAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("wildcard") << "0.0.0.0" << false;
        QTest::newRow("limited broadcast") << "255.255.255.255" << false;
        QTest::newRow("multicast") << "224.0.0.1" << false;
        QTest::newRow("this network") << "0.1.2.3" << false;
        QTest::newRow("not this computer's") << "203.0.113.7" << false;
        QTest::newRow("IPv6") << "::1" << false;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            if (!interface.flags().testFlag(QNetworkInterface::IsUp) ||
                interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                    continue;
                const QByteArray name = interface.name().toLatin1();
                QTest::newRow("address of " + name) << entry.ip().toString() << true;
                if (!entry.broadcast().isNull() && entry.broadcast() != entry.ip())
                    QTest::newRow("broadcast of " + name) << entry.broadcast().toString() << false;
            }
        }
    }
    void bindAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QTemporaryDir dir;
        LanFileShareServer server;
        if (allowed) {
            server.start(dir.path(), address);
            QVERIFY(server.isSharing());
            QCOMPARE(server.address(), address);
            return;
        }
        QVERIFY_THROWS_EXCEPTION(SocketException, server.start(dir.path(), address));
        QVERIFY(!server.isSharing());
        // Moving a share there ends it rather than widen it.
        server.start(dir.path(), QStringLiteral("127.0.0.1"));
        QVERIFY_THROWS_EXCEPTION(SocketException, server.moveTo(address));
        QVERIFY(!server.isSharing());
    }

    // Many connections at once, as a phone opens a folder of pictures: each is served in turn,
    // none is reset, while another peer's downloads that do not read hold their places.
    void connectionBurst_data() {
        QTest::addColumn<int>("slowReaders");
        QTest::addColumn<int>("burst");
        QTest::newRow("200 downloads at once") << 0 << 200;
        QTest::newRow("75 downloads while another peer's 12 stall") << 12 << 75;
    }
    void connectionBurst() {
        QFETCH(int, slowReaders);
        QFETCH(int, burst);
        Fixture f;
        writeFile(f.root + "/big.bin", QByteArray(8 << 20, 'b'));
        std::vector<std::unique_ptr<QTcpSocket>> slow = openSlowDownloads(f, slowReaders);
        // Every stalled download has its place: its answer has begun.
        for (const auto& socket : slow)
            QTRY_VERIFY_WITH_TIMEOUT(socket->bytesAvailable() > 0, 30'000);
        Burst b(f, QHostAddress::LocalHost, burst);
        QTRY_COMPARE_WITH_TIMEOUT(b.finished, burst, 120'000);
        QCOMPARE(b.served(), burst);
    }

    // Other addresses fill every place and what may be held with connections that never send a
    // whole request (nothing, half a head, or a head whose body never ends), and come back when
    // cut; so do idle connections on the phone's own address. The clock stands still, so no
    // time-out frees anything. A phone with the token is still served at once, request after
    // request.
    void phoneServedUnderFlood_data() {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<bool>("onPhoneAddress");
        QTest::newRow("4 addresses fill every place and the queue") << 4 << 10 << QByteArray() << false;
        QTest::newRow("5 addresses overflow the queue") << 5 << 20 << QByteArray() << false;
        QTest::newRow("5 addresses send half a head")
            << 5 << 20 << QByteArray("GET /?t=x HTTP/1.1\r\nHost: x\r\n") << false;
        QTest::newRow("more addresses than places, one idle connection each")
            << 20 << 1 << QByteArray() << false;
        QTest::newRow("more addresses than places, each trickling a body")
            << 12 << 1 << QByteArray("GET /list?t=x HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\nab")
            << false;
        QTest::newRow("idle connections on the phone's own address") << 1 << 24 << QByteArray() << true;
    }
    void phoneServedUnderFlood() {
        QFETCH(int, addresses);
        QFETCH(int, perAddress);
        QFETCH(QByteArray, opening);
        QFETCH(bool, onPhoneAddress);
        Clock::setInstance(std::make_unique<VirtualClock>());
        Fixture f;
        LanFileShareServer::Limits limits;
        limits.maxConnections = 8;
        limits.maxConnectionsPerPeer = 2;
        limits.maxQueuedConnections = 32;
        limits.maxQueuedPerPeer = 16;
        f.server.setLimits(limits);
        f.server.start(f.root, QStringLiteral("127.0.0.1"));
        const LocalHttpServer* http = listening(f.server);
        QVERIFY(http);
        const QHostAddress phone(QStringLiteral("127.0.0.50"));
        std::vector<std::unique_ptr<Flood>> floods;
        for (int i = 0; i < addresses; ++i)
            floods.push_back(std::make_unique<Flood>(
                f.port(), onPhoneAddress ? phone : QHostAddress(quint32(0x7f000002 + i)), perAddress,
                opening));
        // Connections that send no whole request hold no place: they fill what may be held.
        const int held =
            std::min(addresses * std::min(perAddress, limits.maxQueuedPerPeer), limits.maxQueuedConnections);
        QTRY_COMPARE_WITH_TIMEOUT(http->queuedConnectionCount(), held, 20'000);

        const Answer page = askFrom(phone, f.port(), "GET /?" + f.t() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(page.status, 200);
        const Answer list = askFrom(phone, f.port(), "GET /list?" + f.t() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(list.status, 200);
        QVERIFY(list.json()["items"].size() > 0);
    }

    // What the share may hold leaves the process room: at most half of the descriptors left when
    // it starts, and never the last of what the rest of the application keeps; a limit that leaves
    // plenty lowers nothing.
    void capsFitTheDescriptorsLeft_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("open");
        QTest::newRow("a common limit, little open") << qint64(256) << qint64(20);
        QTest::newRow("a common limit, much open") << qint64(256) << qint64(150);
        QTest::newRow("a desktop's limit") << qint64(1024) << qint64(200);
        QTest::newRow("almost nothing left") << qint64(64) << qint64(40);
        QTest::newRow("a large limit") << qint64(1 << 20) << qint64(300);
    }
    void capsFitTheDescriptorsLeft() {
        QFETCH(qint64, limit);
        QFETCH(qint64, open);
        const LanFileShareServer::Limits limits;
        const DescriptorRoom room{limit, open};
        const LanFileShareServer::ConnectionCaps caps = LanFileShareServer::capsWithin(limits, room);
        QVERIFY(caps.maxConnections >= 1 && caps.maxConnections <= limits.maxConnections);
        QVERIFY(caps.maxConnectionsPerPeer >= 1 &&
                caps.maxConnectionsPerPeer <= limits.maxConnectionsPerPeer);
        QVERIFY(caps.maxQueuedConnections >= 1 && caps.maxQueuedConnections <= limits.maxQueuedConnections);
        QVERIFY(caps.maxQueuedPerPeer >= 1 && caps.maxQueuedPerPeer <= limits.maxQueuedPerPeer);
        const int most = caps.worstCaseDescriptors().value_or(std::numeric_limits<int>::max());
        QVERIFY2(most <= room.left() / 2, qPrintable(QString::number(most)));
        if (room.left() >= 2 * LanFileShareServer::kReservedDescriptors)
            QVERIFY2(most <= room.left() - LanFileShareServer::kReservedDescriptors,
                     qPrintable(QString::number(most)));
        if (room.left() >= 4 * 1024) {
            QCOMPARE(caps.maxConnections, limits.maxConnections);
            QCOMPARE(caps.maxConnectionsPerPeer, limits.maxConnectionsPerPeer);
            QCOMPARE(caps.maxQueuedConnections, limits.maxQueuedConnections);
            QCOMPARE(caps.maxQueuedPerPeer, limits.maxQueuedPerPeer);
        }
    }

    // A flood of half heads from many connections, which come back the instant they are cut,
    // against a share in a process whose descriptors are few (a common limit). The share holds
    // only what leaves the process room, so the phone is still served, and the process can still
    // open a file and start a thread, whose event loop needs a descriptor of its own (the system
    // ends a process that has none for it). The share's clock stands still: no deadline frees a
    // descriptor, so a phone that is answered was not let in by one.
    void descriptorsLeftUnderFlood() {
        LimitedShare share;
        QVERIFY(share.port != 0);
        constexpr int kAddresses = 8;
        constexpr int kPerAddress = 80;
        std::vector<std::unique_ptr<Flood>> floods;
        for (int i = 0; i < kAddresses; ++i)
            floods.push_back(
                std::make_unique<Flood>(share.port, QHostAddress(quint32(0x7f000002 + i)), kPerAddress,
                                        QByteArray("GET /list?t=x HTTP/1.1\r\nHost: x\r\n"), -1));
        const auto cuts = [&floods] {
            int sum = 0;
            for (const auto& flood : floods)
                sum += flood->cuts();
            return sum;
        };
        // The share holds all it will: it has let go as many connections as the flood holds, or
        // the process has no descriptor left.
        QTRY_VERIFY_WITH_TIMEOUT(
            cuts() >= kAddresses * kPerAddress || share.openDescriptors() >= kDescriptorLimit - 2, 60'000);

        const QHostAddress phone(QStringLiteral("127.0.0.50"));
        const QByteArray t = share.t;
        QCOMPARE(askFrom(phone, share.port, "GET /?" + t + " HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
        const Answer list = askFrom(phone, share.port, "GET /list?" + t + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(list.status, 200);
        QVERIFY(list.json()["items"].size() > 0);
        const Answer download =
            askFrom(phone, share.port, "GET /download?" + t + "&path=notes.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(download.body, QByteArray("some notes"));
        QCOMPARE(share.ask("probe"), QByteArray("probe: file opened, thread ran"));

        floods.clear();
        QVERIFY(share.quit());
    }

    // With no descriptor left for a new connection, one held that has not sent a whole request
    // gives way, and the newcomer is served with the descriptor it freed.
    void acceptingWithoutDescriptors() {
        LimitedShare share;
        QVERIFY(share.port != 0);
        QTcpSocket idle;
        idle.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        idle.connectToHost(QHostAddress::LocalHost, share.port);
        idle.write("GET /?" + share.t + " HTTP/1.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(share.ask("connections"), QByteArray("connections 1"), 30'000);

        QCOMPARE(share.ask("exhaust"), QByteArray("exhausted"));
        const Answer page = askFrom(QHostAddress(QStringLiteral("127.0.0.50")), share.port,
                                    "GET /?" + share.t + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(page.status, 200);
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(share.ask("release"), QByteArray("released"));
        QVERIFY(share.quit());
    }

    // A folder that cannot be read for want of descriptors is answered as an error, not as an
    // empty folder; once there are descriptors again, it is listed.
    void listingWithoutDescriptors() {
        LimitedShare share;
        QVERIFY(share.port != 0);
        // Taken before the descriptors run out: the request has only its last line to send.
        QTcpSocket phone;
        QByteArray raw;
        connect(&phone, &QTcpSocket::readyRead, this, [&] { raw += phone.readAll(); });
        phone.connectToHost(QHostAddress::LocalHost, share.port);
        phone.write("GET /list?" + share.t + " HTTP/1.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(share.ask("connections"), QByteArray("connections 1"), 30'000);

        QCOMPARE(share.ask("exhaust"), QByteArray("exhausted"));
        phone.write("Host: x\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(phone.state(), QAbstractSocket::UnconnectedState, 30'000);
        QCOMPARE(parseAnswer(raw + phone.readAll()).status, 500);

        QCOMPARE(share.ask("release"), QByteArray("released"));
        const Answer list = askFrom(QHostAddress::LocalHost, share.port,
                                    "GET /list?" + share.t + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(list.status, 200);
        QVERIFY(list.json()["items"].size() > 0);
        QVERIFY(share.quit());
    }

    // A connection that waits in the queue has a deadline: without its whole head it is cut as
    // an open one would be; with it, it waits until the queue's bound and is then answered 503.
    void queuedConnectionDeadline_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<bool>("waitsOn");
        QTest::newRow("nothing sent") << QByteArray() << false;
        QTest::newRow("half a head") << QByteArray("GET /?t=x HTTP/1.1\r\n") << false;
        QTest::newRow("a whole request") << QByteArray("GET /?t=x HTTP/1.1\r\nHost: x\r\n\r\n") << true;
    }
    void queuedConnectionDeadline() {
        QFETCH(QByteArray, opening);
        QFETCH(bool, waitsOn);
        auto* clock = new VirtualClock();
        Clock::setInstance(std::unique_ptr<Clock>(clock));
        Fixture f;
        LanFileShareServer::Limits limits;
        limits.maxConnections = 1;
        limits.maxConnectionsPerPeer = 1;
        limits.maxQueuedConnections = 4;
        limits.maxQueuedPerPeer = 4;
        f.server.setLimits(limits);
        f.server.start(f.root, QStringLiteral("127.0.0.1"));
        const LocalHttpServer* http = listening(f.server);
        QVERIFY(http);
        // Large enough that the download below is far from its end when it reads on.
        writeFile(f.root + "/big.bin", QByteArray(64 << 20, 'b'));
        // The only place: a download that is being answered, which no newcomer takes.
        std::vector<std::unique_ptr<QTcpSocket>> slow = openSlowDownloads(f, 1);
        QTRY_VERIFY_WITH_TIMEOUT(slow.front()->bytesAvailable() > 0, 30'000);

        QTcpSocket waiting;
        QByteArray raw;
        connect(&waiting, &QTcpSocket::readyRead, this, [&] { raw += waiting.readAll(); });
        waiting.connectToHost(QHostAddress::LocalHost, f.port());
        waiting.write(opening);
        QTRY_COMPARE(http->queuedConnectionCount(), 1);
        // The head was read while it waited (the queue reads nothing but what the kernel holds).
        QTRY_VERIFY(waiting.bytesToWrite() == 0);
        const LocalHttpServer::Limits used = http->limits();
        clock->advance(used.headTimeoutMs);
        if (!waitsOn) {
            QTRY_COMPARE(waiting.state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(raw, QByteArray());
            QCOMPARE(http->queuedConnectionCount(), 0);
            return;
        }
        QCOMPARE(http->queuedConnectionCount(), 1);
        QCOMPARE(waiting.state(), QAbstractSocket::ConnectedState);
        // The download reads on a little, so that it keeps its place past the queue's bound.
        qint64 taken = 0;
        slow.front()->setReadBufferSize(512 * 1024);
        QTRY_VERIFY_WITH_TIMEOUT((taken += slow.front()->readAll().size()) > (2 << 20), 30'000);
        clock->advance(used.maxQueueWaitMs - used.headTimeoutMs - 1);
        QCOMPARE(http->queuedConnectionCount(), 1);
        clock->advance(1);
        QTRY_VERIFY(raw.startsWith("HTTP/1.1 503"));
        QCOMPARE(http->queuedConnectionCount(), 0);
    }

    // Past the queue's bound a connection is refused with an answer it can read, not a reset;
    // the queued ones are served once places free.
    void pastTheQueueIsAnswered() {
        Fixture f;
        LanFileShareServer::Limits limits;
        limits.maxConnections = 2;
        limits.maxConnectionsPerPeer = 2;
        limits.maxQueuedConnections = 3;
        limits.maxQueuedPerPeer = 3;
        f.server.setLimits(limits);
        f.server.start(f.root, QStringLiteral("127.0.0.1"));
        writeFile(f.root + "/big.bin", QByteArray(8 << 20, 'b'));
        std::vector<std::unique_ptr<QTcpSocket>> slow = openSlowDownloads(f, 2);
        for (const auto& socket : slow)
            QTRY_VERIFY_WITH_TIMEOUT(socket->bytesAvailable() > 0, 30'000);
        Burst b(f, QHostAddress::LocalHost, 5);
        QTRY_COMPARE_WITH_TIMEOUT(b.finished, 2, 30'000);
        for (const Answer& a : b.answers) {
            if (a.status == 0)
                continue;
            QCOMPARE(a.status, 503);
            QCOMPARE(a.header("Retry-After"), QByteArray("2"));
            QCOMPARE(a.header("Cache-Control"), QByteArray("no-store"));
        }
        slow.clear();
        QTRY_COMPARE_WITH_TIMEOUT(b.finished, 5, 30'000);
        QCOMPARE(b.served(), 3);
        QCOMPARE(std::count_if(b.answers.cbegin(), b.answers.cend(),
                               [](const Answer& a) { return a.status == 503; }),
                 2);
    }
};

KS_TEST_MAIN(TstLanFileShareServer)
} // namespace KS_TEST_UNIT

#include "tst_lan_file_share_server.moc"
