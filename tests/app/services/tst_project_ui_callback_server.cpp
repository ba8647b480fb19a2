#include "routes/project_store.h"
#include "routes/workspace_store.h"
#include "services/project_ui_callback_server.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/wake_signal.h"
#include "support/test_env.h"

#include <QCoro/QCoroSignal>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Sends raw bytes, piece by piece, and returns everything the server wrote before closing.
QByteArray exchange(const QList<QByteArray>& pieces,
                    const QHostAddress& to = QHostAddress(QHostAddress::LocalHost)) {
    QTcpSocket socket;
    socket.connectToHost(to, quint16(ProjectUiCallbackServer::instance().port()));
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return "<no connection>";
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        // Each piece leaves on its own, so the server sees it arrive as a separate chunk.
        (void)QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, 5000);
        QTest::qWait(20);
    }
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    received += socket.readAll();
    return received;
}

QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                   const QByteArray& headers = "Host: 127.0.0.1\r\n") {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\n" + headers;
    if (!body.isNull())
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

QByteArray send(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                const QByteArray& headers = "Host: 127.0.0.1\r\n") {
    return exchange({request(method, target, body, headers)});
}

QByteArray answer(int status, const QByteArray& body) {
    const QByteArray reason = status == 200   ? "OK"
                              : status == 400 ? "Bad Request"
                              : status == 404 ? "Not Found"
                                              : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray kForbidden = answer(403, R"({"error":"Forbidden"})");

class FakeRenderer : public DiagramRenderer {
public:
    QStringList seen;
    QCoro::Task<QString> renderSvg(QString diagram) override {
        seen << diagram;
        if (diagram.contains(QLatin1String("broken")))
            throw PlainException(QStringLiteral("Parse error on line 1"));
        co_return QStringLiteral("<svg/>");
    }
    QCoro::Task<QString> renderPngBase64(QString diagram) override {
        seen << diagram;
        co_return QStringLiteral("iVBORw0=");
    }
};

// Holds every render until its gate fires.
class HeldRenderer : public DiagramRenderer {
public:
    // A signal of its own: awaiting a timer's timeout binds its private tag to nothing.
    WakeSignal gate;
    int started = 0;
    QCoro::Task<QString> renderSvg(QString) override {
        ++started;
        co_await qCoro(&gate, &WakeSignal::woke);
        co_return QStringLiteral("<svg/>");
    }
    QCoro::Task<QString> renderPngBase64(QString diagram) override { return renderSvg(diagram); }
};

struct Fixture {
    TestEnv env;
    ProjectUiCallbackServer& server = ProjectUiCallbackServer::instance();
    int tokenCalls = 0;
    QList<bool> statuses;
    Fixture() {
        DebugLog::startCapture();
        await(server.start());
        server.setTokenProvider([this]() -> QCoro::Task<QString> {
            ++tokenCalls;
            co_return QStringLiteral("id-token-1");
        });
        server.setBridgeStatusHandler([this](bool connected) { statuses << connected; });
        server.setBackendSource([this] { return &env.backend(); });
    }
    ~Fixture() { DebugLog::stopCapture(); }
};

} // namespace

class TstProjectUiCallbackServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A page in a browser, or one whose host name was rebound to 127.0.0.1, is refused
    // before any route runs: no token leaves and no state changes.
    void browserAndForeignHostsAreRefused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("token for a foreign page")
            << QByteArray("GET") << QByteArray("/bridge-token")
            << QByteArray("Host: evil.test\r\nOrigin: http://evil.test\r\n");
        QTest::newRow("rebound name with port")
            << QByteArray("GET") << QByteArray("/bridge-token") << QByteArray("Host: evil.test:41234\r\n");
        QTest::newRow("localhost as a subdomain") << QByteArray("GET") << QByteArray("/bridge-token")
                                                  << QByteArray("Host: localhost.evil.test\r\n");
        QTest::newRow("loopback as a subdomain") << QByteArray("GET") << QByteArray("/bridge-token")
                                                 << QByteArray("Host: 127.0.0.1.nip.io:80\r\n");
        QTest::newRow("trailing dot")
            << QByteArray("GET") << QByteArray("/bridge-token") << QByteArray("Host: localhost.\r\n");
        QTest::newRow("IPv6 loopback")
            << QByteArray("GET") << QByteArray("/bridge-token") << QByteArray("Host: [::1]:80\r\n");
        QTest::newRow("port that is not a number")
            << QByteArray("GET") << QByteArray("/bridge-token") << QByteArray("Host: 127.0.0.1:evil\r\n");
        QTest::newRow("loopback host, null origin") << QByteArray("GET") << QByteArray("/bridge-token")
                                                    << QByteArray("Host: 127.0.0.1\r\nOrigin: null\r\n");
        QTest::newRow("two host lines") << QByteArray("GET") << QByteArray("/bridge-token")
                                        << QByteArray("Host: 127.0.0.1\r\nHost: evil.test\r\n");
        QTest::newRow("cross-site fetch metadata")
            << QByteArray("GET") << QByteArray("/bridge-token")
            << QByteArray("Host: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n");
        QTest::newRow("status flip as text/plain")
            << QByteArray("POST") << QByteArray("/bridge-status")
            << QByteArray("Host: 127.0.0.1\r\nOrigin: http://evil.test\r\nContent-Type: text/plain\r\n");
        QTest::newRow("preflight") << QByteArray("OPTIONS") << QByteArray("/open-project")
                                   << QByteArray("Host: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n");
        QTest::newRow("unknown path")
            << QByteArray("GET") << QByteArray("/nowhere") << QByteArray("Host: evil.test\r\n");
        QTest::newRow("other method")
            << QByteArray("DELETE") << QByteArray("/open-project") << QByteArray("host: EVIL.TEST\r\n");
    }
    void browserAndForeignHostsAreRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        Fixture f;
        QSignalSpy opened(&f.server, &ProjectUiCallbackServer::onOpenProjectRequest);
        const QByteArray body = method == "GET" || method == "OPTIONS"
                                    ? QByteArray()
                                    : QByteArray(R"({"connected":true,"projectId":"p1"})");
        QCOMPARE(send(method, target, body, headers), kForbidden);
        QCOMPARE(f.tokenCalls, 0);
        QVERIFY(f.statuses.isEmpty());
        QCOMPARE(opened.count(), 0);
    }

    // What the bridge itself sends is let through, in every loopback form.
    void loopbackForms_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("127.0.0.1") << QByteArray("Host: 127.0.0.1\r\n");
        QTest::newRow("127.0.0.1 with port") << QByteArray("Host: 127.0.0.1:5123\r\n");
        QTest::newRow("localhost in capitals with port") << QByteArray("Host: LOCALHOST:5123\r\n");
        QTest::newRow("user-typed navigation") << QByteArray("Host: localhost\r\nSec-Fetch-Site: none\r\n");
        QTest::newRow("no host line") << QByteArray();
    }
    void loopbackForms() {
        QFETCH(QByteArray, headers);
        Fixture f;
        QCOMPARE(send("GET", "/bridge-token", {}, headers), answer(200, R"({"token":"id-token-1"})"));
    }

    void routes_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("active project before any provider")
            << QByteArray("GET") << QByteArray("/active-project") << QByteArray() << 200 << QByteArray("{}");
        QTest::newRow("open planner") << QByteArray("POST") << QByteArray("/open-planner")
                                      << QByteArray("ignored") << 200 << QByteArray(R"({"status":"ok"})");
        QTest::newRow("open project, empty id")
            << QByteArray("POST") << QByteArray("/open-project") << QByteArray(R"({"projectId":""})") << 400
            << QByteArray(R"({"error":"projectId required"})");
        QTest::newRow("open project, null id")
            << QByteArray("POST") << QByteArray("/open-project") << QByteArray(R"({"projectId":null})") << 400
            << QByteArray(R"({"error":"projectId required"})");
        QTest::newRow("open project, id not a text")
            << QByteArray("POST") << QByteArray("/open-project") << QByteArray(R"({"projectId":5})") << 400
            << QByteArray(R"({"error":"FormatException: projectId is not a text"})");
        QTest::newRow("open project, array")
            << QByteArray("POST") << QByteArray("/open-project") << QByteArray("[1]") << 400
            << QByteArray(R"({"error":"FormatException: expected a JSON object, got List"})");
        QTest::newRow("git credential, empty body")
            << QByteArray("POST") << QByteArray("/git-credential") << QByteArray("") << 400
            << QByteArray(R"({"error":"host required"})");
        QTest::newRow("git credential, not an object")
            << QByteArray("POST") << QByteArray("/git-credential") << QByteArray("[]") << 500
            << QByteArray(R"({"error":"FormatException: expected a JSON object, got List"})");
        QTest::newRow("bridge status, text true")
            << QByteArray("POST") << QByteArray("/bridge-status") << QByteArray(R"({"connected":"true"})")
            << 200 << QByteArray(R"({"ok":true})");
        QTest::newRow("render without a renderer")
            << QByteArray("POST") << QByteArray("/render-mermaid") << QByteArray(R"({"diagram":"graph TD"})")
            << 200 << QByteArray(R"({"ok":false,"error":"Exception: diagram rendering is not available"})");
        QTest::newRow("render, blank diagram")
            << QByteArray("POST") << QByteArray("/render-mermaid") << QByteArray(R"({"diagram":"  \n "})")
            << 400 << QByteArray(R"({"ok":false,"error":"diagram is required"})");
        QTest::newRow("unknown GET") << QByteArray("GET") << QByteArray("/nope") << QByteArray() << 404
                                     << QByteArray(R"({"error":"Not found"})");
        QTest::newRow("unknown POST") << QByteArray("POST") << QByteArray("/nope") << QByteArray("{}") << 404
                                      << QByteArray(R"({"error":"Not found"})");
        QTest::newRow("PUT to a GET route")
            << QByteArray("PUT") << QByteArray("/projects") << QByteArray("{}") << 404
            << QByteArray(R"({"error":"Not found"})");
        QTest::newRow("options") << QByteArray("OPTIONS") << QByteArray("/anything") << QByteArray() << 200
                                 << QByteArray();
    }
    void routes() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        Fixture f;
        QCOMPARE(send(method, target, body), answer(status, expected));
    }

    void openProjectAndPlanner() {
        Fixture f;
        QSignalSpy opened(&f.server, &ProjectUiCallbackServer::onOpenProjectRequest);
        QSignalSpy planner(&f.server, &ProjectUiCallbackServer::onOpenPlannerRequest);
        QCOMPARE(send("POST", "/open-project", R"({"projectId":"p 1","projectName":"ignored"})"),
                 answer(200, R"({"status":"ok"})"));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened[0][0].value<OpenProjectRequest>().projectId, QStringLiteral("p 1"));
        // Any body-carrying method counts as POST.
        QCOMPARE(send("DELETE", "/open-project", R"({"projectId":"p2"})"), answer(200, R"({"status":"ok"})"));
        QCOMPARE(opened.count(), 2);
        // Without a body the decoder's error comes back.
        const QByteArray noBody = send("POST", "/open-project", QByteArray(""));
        QVERIFY2(noBody.startsWith("HTTP/1.1 400 Bad Request\r\n"), noBody.constData());
        QVERIFY(noBody.contains("{\"error\":\"FormatException: "));
        QCOMPARE(opened.count(), 2);
        QCOMPARE(send("POST", "/open-planner", {}), answer(200, R"({"status":"ok"})"));
        QCOMPARE(planner.count(), 1);
    }

    void projectsAndActiveProject() {
        Fixture f;
        BackendStandin& standin = f.env.standin();
        f.env.backend().setToken("tok-1");
        ProjectStore& store = ProjectStore::of(standin);
        {
            Json& p = store.addProject(QStringLiteral("ALPHA BETA"), QStringLiteral("p1"));
            p["goals"] = Json::array({"ship"});
            p["openTasks"] =
                Json::array({Json{{"id", "t1"}, {"text", "a"}}, Json{{"id", "t2"}, {"text", "b"}}});
        }
        {
            Json& p = store.addProject(QStringLiteral("Gamma"), QStringLiteral("p2"));
            p["description"] = "the alpha beta plan";
            p["status"] = "paused";
        }
        store.addProject(QStringLiteral("Alpha"), QStringLiteral("p3"))["description"] = "beta";
        QCOMPARE(
            send("GET", "/projects?q=Alpha%20Beta"),
            answer(
                200,
                R"([{"projectId":"p1","name":"ALPHA BETA","description":null,"status":"active",)"
                R"("openTaskCount":2,"goals":["ship"]},{"projectId":"p2","name":"Gamma",)"
                R"("description":"the alpha beta plan","status":"paused","openTaskCount":0,"goals":[]}])"));
        // "+" is a blank and a repeated key keeps its last value.
        QCOMPARE(send("GET", "/projects?q=zzz&q=gamma+"), answer(200, "[]"));
        const QByteArray last = send("GET", "/projects?q=gam&q=GAMMA");
        QVERIFY2(last.contains(R"("projectId":"p2")") && !last.contains(R"("projectId":"p1")"),
                 last.constData());
        QCOMPARE(send("GET", "/projects").count("projectId"), 3);

        standin.script("GET", "/api/v1/project", StandinReply::json(503, R"({"error":"down"})"));
        const QByteArray failed = send("GET", "/projects");
        QVERIFY2(failed.startsWith("HTTP/1.1 500 Error\r\n"), failed.constData());
        QVERIFY(failed.contains("{\"error\":\"ApiException: "));
        QVERIFY(!DebugLog::captured()
                     .filter(QStringLiteral("[ProjectUiServer] searchProjects error: ApiException: "))
                     .isEmpty());

        f.server.setActiveProjectProvider([] { return std::optional<Project>(); });
        QCOMPARE(send("GET", "/active-project"), answer(200, "{}"));
        f.server.setActiveProjectProvider([] {
            Project p;
            p.projectId = QStringLiteral("p9");
            p.name = QStringLiteral("Nine");
            p.description = QStringLiteral("d");
            return std::optional<Project>(p);
        });
        QCOMPARE(send("GET", "/active-project"),
                 answer(200, R"({"projectId":"p9","name":"Nine","description":"d","status":"active",)"
                             R"("openTaskCount":0,"goals":[]})"));
        // A failing provider ends the connection without an answer.
        f.server.setActiveProjectProvider(
            []() -> std::optional<Project> { throw PlainException(QStringLiteral("view gone")); });
        QCOMPARE(send("GET", "/active-project"), QByteArray());
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[ProjectUiServer] connection error: Exception: view gone")));

        // Nobody signed in: no user's projects to list, and nothing is asked of the backend.
        const qsizetype asked = standin.requests().size();
        f.server.setBackendSource([] { return nullptr; });
        QCOMPARE(send("GET", "/projects"), answer(500, R"({"error":"Exception: Not signed in."})"));
        QCOMPARE(send("POST", "/git-credential", R"({"host":"git.example.test"})"),
                 answer(404, R"({"error":"no credential"})"));
        QCOMPARE(standin.requests().size(), asked);
    }

    void bridgeToken() {
        Fixture f;
        QCOMPARE(send("GET", "/bridge-token"), answer(200, R"({"token":"id-token-1"})"));
        f.server.setTokenProvider([]() -> QCoro::Task<QString> { co_return QString(); });
        QCOMPARE(send("GET", "/bridge-token"), answer(404, R"({"error":"Not signed in"})"));
        f.server.setTokenProvider([]() -> QCoro::Task<QString> {
            throw PlainException(QStringLiteral("Not signed in."));
            co_return QString();
        });
        QCOMPARE(send("GET", "/bridge-token"), answer(500, R"({"error":"Exception: Not signed in."})"));
        f.server.setTokenProvider({});
        QCOMPARE(send("GET", "/bridge-token"), answer(404, R"({"error":"No token provider"})"));
        // The token never reaches the log.
        for (const QString& line : DebugLog::captured())
            QVERIFY(!line.contains(QLatin1String("id-token-1")));
    }

    void gitCredential() {
        Fixture f;
        BackendStandin& standin = f.env.standin();
        f.env.backend().setToken("tok-1");
        WorkspaceStore::of(standin).gitCredentials[QStringLiteral("git.example.test")] =
            Json{{"username", "octo"}, {"password", "pat-123"}};
        const QByteArray found =
            send("POST", "/git-credential", R"({"host":"git.example.test","projectId":"p1"})");
        QCOMPARE(found, answer(200, R"({"username":"octo","password":"pat-123"})"));
        const auto sent = standin.requestsTo("POST", "/api/v1/integration/git-credential");
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(json::parseObject(sent[0].body),
                 (Json{{"host", "git.example.test"}, {"protocol", "https"}, {"projectId", "p1"}}));
        QCOMPARE(send("POST", "/git-credential", R"({"host":"other.test","protocol":"http"})"),
                 answer(404, R"({"error":"no credential"})"));
        for (const QString& line : DebugLog::captured())
            QVERIFY(!line.contains(QLatin1String("pat-123")));
    }

    void bridgeStatus() {
        Fixture f;
        QCOMPARE(send("POST", "/bridge-status", R"({"connected":true})"), answer(200, R"({"ok":true})"));
        QCOMPARE(send("POST", "/bridge-status", R"({})"), answer(200, R"({"ok":true})"));
        QCOMPARE(f.statuses, (QList<bool>{true, false}));
        const QByteArray bad = send("POST", "/bridge-status", "{not json");
        QVERIFY2(bad.startsWith("HTTP/1.1 400 Bad Request\r\n"), bad.constData());
        QVERIFY(bad.contains("{\"error\":\"Bad bridge status: FormatException: "));
        f.server.setBridgeStatusHandler({});
        QCOMPARE(send("POST", "/bridge-status", R"({"connected":true})"),
                 answer(404, R"({"error":"No bridge status handler"})"));
    }

    void renderMermaid() {
        Fixture f;
        auto renderer = std::make_shared<FakeRenderer>();
        f.server.setDiagramRenderer(renderer);
        QCOMPARE(send("POST", "/render-mermaid", R"({"diagram":" graph TD; A-->B ","format":"PNG"})"),
                 answer(200, R"({"ok":true,"format":"png","base64":"iVBORw0="})"));
        QCOMPARE(renderer->seen.last(), QStringLiteral(" graph TD; A-->B "));
        QCOMPARE(send("POST", "/render-mermaid", R"({"diagram":"graph TD","format":"jpeg"})"),
                 answer(200, R"({"ok":true,"format":"svg","svg":"<svg/>"})"));
        QCOMPARE(send("POST", "/render-mermaid", R"({"diagram":"broken"})"),
                 answer(200, R"({"ok":false,"error":"Exception: Parse error on line 1"})"));
        QCOMPARE(send("POST", "/render-mermaid", QByteArray("")),
                 answer(400, R"({"ok":false,"error":"diagram is required"})"));
        const QByteArray notObject = send("POST", "/render-mermaid", "42");
        QVERIFY(notObject.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY2(
            notObject.contains("{\"ok\":false,\"error\":\"FormatException: expected a JSON object, got "),
            notObject.constData());
    }

    // Renders waiting at once are capped: one past the cap is answered at once, and the
    // renders under way still finish and free their places.
    void queuedRendersAreCapped() {
        Fixture f;
        auto renderer = std::make_shared<HeldRenderer>();
        f.server.setDiagramRenderer(renderer);
        std::vector<std::unique_ptr<QTcpSocket>> waiting;
        for (int i = 0; i < ProjectUiCallbackServer::kMaxQueuedRenders; ++i) {
            waiting.push_back(std::make_unique<QTcpSocket>());
            waiting.back()->connectToHost(QHostAddress::LocalHost, quint16(f.server.port()));
            waiting.back()->write(request("POST", "/render-mermaid", R"({"diagram":"graph TD"})"));
        }
        QTRY_COMPARE(renderer->started, ProjectUiCallbackServer::kMaxQueuedRenders);
        QCOMPARE(
            send("POST", "/render-mermaid", R"({"diagram":"graph TD"})"),
            answer(
                200,
                R"({"ok":false,"error":"Exception: too many diagrams are being drawn; try again shortly"})"));
        QCOMPARE(renderer->started, ProjectUiCallbackServer::kMaxQueuedRenders);
        renderer->gate.wake();
        for (const auto& socket : waiting)
            QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        for (const auto& socket : waiting)
            QVERIFY(socket->readAll().endsWith(R"({"ok":true,"format":"svg","svg":"<svg/>"})"));
        auto next = std::make_unique<QTcpSocket>();
        next->connectToHost(QHostAddress::LocalHost, quint16(f.server.port()));
        next->write(request("POST", "/render-mermaid", R"({"diagram":"graph TD"})"));
        QTRY_COMPARE(renderer->started, ProjectUiCallbackServer::kMaxQueuedRenders + 1);
        renderer->gate.wake();
        QTRY_COMPARE(next->state(), QAbstractSocket::UnconnectedState);
    }

    // Requests arrive in pieces; the answer waits for the whole head and the whole body.
    void requestsInPieces() {
        Fixture f;
        QCOMPARE(exchange({"GET /bridge-to", "ken HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n", "\r\n"}),
                 answer(200, R"({"token":"id-token-1"})"));
        QCOMPARE(
            exchange({"POST /bridge-status HTTP/1.1\r\nHost: localhost\r\nContent-Length: 18\r\n\r\n{\"conne",
                      "cted\":true}"}),
            answer(200, R"({"ok":true})"));
        QCOMPARE(f.statuses, QList<bool>{true});
    }

    // Connections that never send a request, more than the server keeps open, do not keep
    // the bridge out: its call is answered while they idle.
    void idleFloodDoesNotKeepTheBridgeOut() {
        Fixture f;
        // More than the 32 the server keeps, fewer than its listen backlog.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 48; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, quint16(f.server.port()));
        }
        QTRY_VERIFY(std::all_of(idle.begin(), idle.end(), [](const auto& s) {
            return s->state() != QAbstractSocket::ConnectingState &&
                   s->state() != QAbstractSocket::HostLookupState;
        }));
        QCOMPARE(send("GET", "/bridge-token"), answer(200, R"({"token":"id-token-1"})"));
        QCOMPARE(f.tokenCalls, 1);
    }

    // A process of another local user is cut before anything is read: it gets neither the
    // token nor a git credential, and no route runs for it.
    void anotherUsersConnectionIsCut_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ownerKnown");
        const QByteArray credential = R"({"host":"git.example.test"})";
        QTest::newRow("token, other uid")
            << QByteArray("GET") << QByteArray("/bridge-token") << QByteArray() << true;
        QTest::newRow("token, owner unknown")
            << QByteArray("GET") << QByteArray("/bridge-token") << QByteArray() << false;
        QTest::newRow("git credential, other uid")
            << QByteArray("POST") << QByteArray("/git-credential") << credential << true;
        QTest::newRow("open project, other uid") << QByteArray("POST") << QByteArray("/open-project")
                                                 << QByteArray(R"({"projectId":"p1"})") << true;
        QTest::newRow("projects, owner unknown")
            << QByteArray("GET") << QByteArray("/projects") << QByteArray() << false;
    }
    void anotherUsersConnectionIsCut() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(bool, ownerKnown);
        Fixture f;
        f.env.backend().setToken("tok-1");
        WorkspaceStore::of(f.env.standin()).gitCredentials[QStringLiteral("git.example.test")] =
            Json{{"username", "octo"}, {"password", "pat-123"}};
        QSignalSpy opened(&f.server, &ProjectUiCallbackServer::onOpenProjectRequest);
        int lookups = 0;
        f.server.setPeerOwnerLookup([&](const QTcpSocket&) -> std::optional<QString> {
            ++lookups;
            if (!ownerKnown)
                return std::nullopt;
            return QString::number(::getuid() + 1);
        });
        QCOMPARE(send(method, target, body), QByteArray());
        QCOMPARE(lookups, 1);
        QCOMPARE(f.tokenCalls, 0);
        QCOMPARE(opened.count(), 0);
        QVERIFY(f.env.standin().requests().isEmpty());
        // The same user is still served.
        f.server.setPeerOwnerLookup(
            [](const QTcpSocket&) { return std::optional<QString>(QString::number(::getuid())); });
        QVERIFY(send("GET", "/bridge-token").startsWith("HTTP/1.1 200 OK\r\n"));
    }

    // The owner is read from the kernel's tables for a peer on a plain IPv4 socket and for one
    // on a dual-stack IPv6 socket, whose row is in the IPv6 table under a mapped address.
    void ownUserIsFoundInTheKernelTables_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4 socket") << QStringLiteral("127.0.0.1");
        QTest::newRow("dual-stack socket") << QStringLiteral("::ffff:127.0.0.1");
    }
    void ownUserIsFoundInTheKernelTables() {
        QFETCH(QString, address);
        Fixture f;
        QCOMPARE(exchange({request("GET", "/bridge-token")}, QHostAddress(address)),
                 answer(200, R"({"token":"id-token-1"})"));
        QCOMPARE(f.tokenCalls, 1);
    }

    // A real process of another user, where the test may start one.
    void realOtherUserIsCut() {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to run a child as another user");
        Fixture f;
        QProcess other;
        const QString script =
            QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 || exit 4; "
                           "printf 'GET /bridge-token HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' >&3; "
                           "cat <&3")
                .arg(f.server.port());
        other.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("bash"), QStringLiteral("-c"), script});
        QVERIFY(other.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 15000);
        QCOMPARE(other.readAllStandardOutput(), QByteArray());
        QVERIFY2(other.exitCode() != 4, other.readAllStandardError().constData());
        QCOMPARE(f.tokenCalls, 0);
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[HttpServer] Refusing a connection on port %1 from a peer "
                           "that may not call it")
                .arg(f.server.port())));
    }

    // Malformed and oversized requests: closed or refused, never routed.
    void malformedAndOversized() {
        Fixture f;
        QSignalSpy opened(&f.server, &ProjectUiCallbackServer::onOpenProjectRequest);
        // A body that is not UTF-8 ends the connection without an answer.
        QCOMPARE(send("POST", "/open-project", QByteArray("{\"projectId\":\"\xff\xfe\"}")), QByteArray());
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[ProjectUiServer] connection error: request body is not valid UTF-8")));
        // A head larger than the server takes.
        const QByteArray hugeHead = "GET /bridge-token HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                                    QByteArray(ProjectUiCallbackServer::kMaxHeadBytes + 10, 'a') + "\r\n\r\n";
        QVERIFY(exchange({hugeHead}).startsWith("HTTP/1.1 431 "));
        // A body announced larger than any callback needs is refused before it arrives.
        const QByteArray bigBody = "POST /open-project HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                   QByteArray::number(ProjectUiCallbackServer::kMaxBodyBytes + 1) +
                                   "\r\n\r\n{";
        QVERIFY(exchange({bigBody}).startsWith("HTTP/1.1 413 "));
        QVERIFY(exchange({"garbage\r\n\r\n"}).startsWith("HTTP/1.1 400 "));
        QCOMPARE(opened.count(), 0);
        QCOMPARE(f.tokenCalls, 0);
    }
};

KS_TEST_MAIN(TstProjectUiCallbackServer)
} // namespace KS_TEST_UNIT

#include "tst_project_ui_callback_server.moc"
