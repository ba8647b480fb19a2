#include "config/env.h"
#include "services/advertise_host.h"
#include "services/bridge_launcher.h"
#include "services/mcp_server_service.h"
#include "services/process_bridge_launcher.h"
#include "services/project_ui_callback_server.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "support/fake_bridge.h"
#include "support/test_env.h"
#include "support/virtual_time.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A task left running while the test moves virtual time.
struct Running {
    bool done = false;
    std::exception_ptr error;
    QString errorText() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return ks::errorText(e);
        }
        return {};
    }
};

QCoro::Task<void> runInto(QCoro::Task<void> task, std::shared_ptr<Running> state) {
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

std::shared_ptr<Running> begin(QCoro::Task<void>&& task) {
    auto state = std::make_shared<Running>();
    runInto(std::move(task), state);
    return state;
}

int countLogged(const QString& needle) {
    int n = 0;
    for (const QString& line : DebugLog::captured())
        if (line.contains(needle))
            ++n;
    return n;
}

QStringList argvOf(const Json& record) {
    QStringList out;
    for (const Json& a : record["argv"])
        out << json::toQString(a.get<std::string>());
    return out;
}

QString envOf(const Json& record, const char* key) {
    const Json& env = record["env"];
    return env.contains(key) ? json::toQString(env[key].get<std::string>()) : QStringLiteral("<unset>");
}

class RefusingLauncher : public BridgeLauncher {
public:
    QCoro::Task<BridgeProcess*> launch(BridgeLaunch, QObject*) override {
        throw PlainException(QStringLiteral("no processes in this test"));
        co_return nullptr;
    }
};

// Starts bridges as the application does, and keeps each bridge's port bound, without
// listening, for as long as the test runs. The manager lets the port it found free go before
// the bridge listens there; meanwhile any program on the machine may take it (an outgoing
// connection takes its port from the same range), and the bridge then ends at once. A port
// kept bound is handed to no one else, and the bridge still listens on it: both sockets allow
// the address's reuse and the kept one does not listen. Or, for the first `taken` starts,
// another program listens on the port first, as one may between the choice and the listen.
class PortKeepingLauncher : public BridgeLauncher {
public:
    int taken = 0;
    QList<quint16> takenPorts;

    ~PortKeepingLauncher() override {
        for (const int kept : m_kept)
            ::close(kept);
    }

    QCoro::Task<BridgeProcess*> launch(BridgeLaunch launch, QObject* parent) override {
        // The bridge listens where the manager looked for a free port: on loopback in reverse
        // mode, on every IPv4 address otherwise.
        const bool loopback = launch.arguments.contains(QStringLiteral("--connect"));
        quint16 port = 0;
        for (const QString& argument : launch.arguments)
            if (!port && !argument.isEmpty() && argument.toUShort())
                port = argument.toUShort();
        if (taken > 0) {
            --taken;
            auto other = std::make_unique<QTcpServer>();
            if (other->listen(loopback ? QHostAddress::LocalHost : QHostAddress::AnyIPv4, port))
                takenPorts << port;
            m_others.push_back(std::move(other));
        } else {
            keep(port, loopback);
        }
        auto started = m_inner.launch(std::move(launch), parent);
        co_return co_await std::move(started);
    }

private:
    void keep(quint16 port, bool loopback) {
        const int kept = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        address.sin_port = htons(port);
        // Taken in the moment since it was let go: the bridge finds out as it would anyway.
        if (kept < 0 || ::setsockopt(kept, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(kept, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (kept >= 0)
                ::close(kept);
            return;
        }
        m_kept.push_back(kept);
    }

    ProcessBridgeLauncher m_inner;
    std::vector<int> m_kept;
    std::vector<std::unique_ptr<QTcpServer>> m_others;
};

// One bridge manager with the fake bridge placed beside the "program", virtual time, and a
// fixed network interface list.
class Fixture {
public:
    explicit Fixture(const QString& baseUrl = QStringLiteral("http://127.0.0.1:9")) {
        DebugLog::startCapture();
        auto clock = std::make_unique<VirtualClock>();
        m_clock = clock.get();
        Clock::setInstance(std::move(clock));
        Env::setOverride("KS_BASE_URL", baseUrl);
        m_record = m_work.path() + QStringLiteral("/starts.jsonl");
        qputenv("KS_FAKE_BRIDGE_RECORD", m_record.toUtf8());
        FakeBridge::setMode(QStringLiteral("serve"));
        FakeBridge::installInto(m_appDir.path());
        bridge().setApplicationDir(m_appDir.path());
        bridge().setLauncher(m_launcher);
        bridge().setInterfaceLister([] {
            return QList<NetworkInterfaceAddresses>{
                {QStringLiteral("Wi-Fi"), {QStringLiteral("192.168.1.7")}}};
        });
    }
    ~Fixture() {
        for (const char* name : {"KS_FAKE_BRIDGE_RECORD", "KS_FAKE_BRIDGE_MODE", "KS_FAKE_BRIDGE_POST_STATUS",
                                 "KS_BRIDGE_ADVERTISE_HOST"})
            qunsetenv(name);
        Env::setOverride("KS_BRIDGE_DEV_ROOT", {});
        DebugLog::stopCapture();
    }

    McpServerService& bridge() { return McpServerService::instance(); }
    PortKeepingLauncher& launcher() { return *m_launcher; }
    std::vector<Json> starts() const { return FakeBridge::records(m_record); }
    int listening() const { return countLogged(QStringLiteral("[MCP] fake bridge listening on")); }
    QString emptyDir() const { return m_work.path(); }

    // Waits until `cond` holds, moving virtual time through the manager's pauses (its restart
    // back-offs); a bridge starts, and answers its health or not, in real time.
    bool drive(const std::function<bool()>& cond, int limitMs = 30'000) {
        return advanceClockUntil(*m_clock, cond, limitMs);
    }

    // Waits until `count` bridges have listened.
    bool waitListening(int count) {
        return drive([&] { return listening() >= count; });
    }

    // Starts the bridge and lets it become healthy.
    void startHealthy() {
        const int before = listening();
        auto run = begin(bridge().start());
        QVERIFY(waitListening(before + 1));
        QVERIFY(drive([&] { return run->done; }));
        QCOMPARE(run->errorText(), QString());
    }

private:
    std::shared_ptr<PortKeepingLauncher> m_launcher = std::make_shared<PortKeepingLauncher>();
    TestEnv m_env;
    QTemporaryDir m_appDir;
    QTemporaryDir m_work;
    QString m_record;
    VirtualClock* m_clock = nullptr;
};

} // namespace

class TstMcpServerService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandLineAndEnvironment_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("exec");
        QTest::addColumn<QString>("sandbox");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QStringList>("switches");
        const QString wss = QStringLiteral("wss://backend.example.test/ws/bridge?userId=u1&sandboxMode=");
        QTest::newRow("nothing granted, local")
            << false << false << false << "local" << false << QStringList{};
        QTest::newRow("all granted, local")
            << true << true << true << "local" << false << QStringList{"--read", "--write", "--exec"};
        QTest::newRow("write only, cloud")
            << false << true << false << "cloud" << false << QStringList{"--write", "--no-sandbox"};
        QTest::newRow("LOCAL in capitals is cloud")
            << false << false << true << "LOCAL" << false << QStringList{"--exec", "--no-sandbox"};
        QTest::newRow("read only, cloud, reverse")
            << true << false << false << "cloud" << true
            << QStringList{"--read", "--no-sandbox", "--connect", wss + QStringLiteral("cloud")};
        QTest::newRow("nothing, local, reverse") << false << false << false << "local" << true
                                                 << QStringList{"--connect", wss + QStringLiteral("local")};
    }
    void commandLineAndEnvironment() {
        QFETCH(bool, read);
        QFETCH(bool, write);
        QFETCH(bool, exec);
        QFETCH(QString, sandbox);
        QFETCH(bool, reverse);
        QFETCH(QStringList, switches);
        Fixture f(reverse ? QStringLiteral("https://backend.example.test")
                          : QStringLiteral("http://127.0.0.1:9"));
        McpServerService& bridge = f.bridge();
        bridge.setUserId(QStringLiteral("u1"));
        // Without a bridge the values are only recorded for the next spawn.
        await(bridge.setDesktopCapabilities(read, write, exec));
        await(bridge.setSandboxMode(sandbox));
        QVERIFY(f.starts().empty());
        bridge.setUiPort(4242);
        bridge.setLspClientPathProvider([]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(QStringLiteral("/opt/lsp/ks-lsp"));
        });
        QCOMPARE(bridge.isReverseMode(), reverse);

        f.startHealthy();
        const std::vector<Json> starts = f.starts();
        QCOMPARE(int(starts.size()), 1);
        QCOMPARE(argvOf(starts[0]), QStringList{QString::number(bridge.port())} + switches);
        QCOMPARE(envOf(starts[0], "KS_WATCH_STDIN"), QStringLiteral("1"));
        QCOMPARE(envOf(starts[0], "KS_UI_PORT"), QStringLiteral("4242"));
        QCOMPARE(envOf(starts[0], "KS_LSP_CLIENT"), QStringLiteral("/opt/lsp/ks-lsp"));
        QVERIFY(countLogged(QStringLiteral("[McpServerService] Launching binary: ")) == 1);
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral(
                "[McpServerService] Ready on port %1 (advertising http://192.168.1.7:%1/sse to backend)")
                .arg(bridge.port())));
        // Output reaches the log chunk by chunk.
        QVERIFY(countLogged(QStringLiteral("[MCP] fake bridge listening on ")) == 1);
    }

    // Two starts at once spawn one bridge; a healthy bridge that is killed comes back; a
    // capability change respawns it and the old process's end is superseded.
    void startRecoverAndRespawn() {
        Fixture f;
        McpServerService& bridge = f.bridge();
        QSignalSpy restarted(&bridge, &McpServerService::onRestarted);
        auto second = begin(bridge.start());
        f.startHealthy();
        QTRY_VERIFY(second->done);
        QCOMPARE(second->errorText(), QString());
        await(bridge.start());
        QCOMPARE(int(f.starts().size()), 1);
        QVERIFY(bridge.isRunning());
        const QString sse = QStringLiteral("http://192.168.1.7:%1/sse").arg(bridge.port());
        QCOMPARE(bridge.advertisedUrl(), std::optional<QString>(sse));
        QCOMPARE(restarted.count(), 0);

        // Killed from outside: back after a one-second pause, and the chat hears of it.
        ::kill(pid_t(f.starts()[0]["pid"].get<qint64>()), SIGKILL);
        QTRY_VERIFY(countLogged(QStringLiteral("[McpServerService] Process exited (code -1)")) == 1);
        QVERIFY(!bridge.isRunning());
        QCOMPARE(bridge.advertisedUrl(), std::nullopt);
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] Restarting after crash… (attempt 1, backoff 1s)")));
        QVERIFY(f.drive([&] { return countLogged(QStringLiteral("Launching binary: ")) == 2; }));
        QVERIFY(f.waitListening(2));
        QVERIFY(f.drive([&] { return restarted.count() == 1; }));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] Restarted on port %1").arg(bridge.port())));
        QVERIFY(bridge.isRunning());

        // A capability change respawns with the new switches.
        auto change = begin(bridge.setDesktopCapabilities(true, false, true));
        QVERIFY(DebugLog::captured().contains(QStringLiteral(
            "[McpServerService] Capabilities → read=true write=false exec=true — restarting MCP server")));
        QVERIFY(f.waitListening(3));
        QVERIFY(f.drive([&] { return change->done; }));
        QCOMPARE(change->errorText(), QString());
        QCOMPARE(argvOf(f.starts()[2]), (QStringList{QString::number(bridge.port()), "--read", "--exec"}));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] Restarted (read=true write=false exec=true) on port %1")
                .arg(bridge.port())));
        QCOMPARE(restarted.count(), 2);
        QTRY_VERIFY(countLogged(QStringLiteral("…that was a superseded process — no restart")) == 1);
        QCOMPARE(countLogged(QStringLiteral("Restarting after crash")), 1);

        // The same values again change nothing.
        await(bridge.setDesktopCapabilities(true, false, true));
        QCOMPARE(int(f.starts().size()), 3);

        // Quitting stops it for good.
        await(bridge.dispose());
        QVERIFY(!bridge.isRunning());
        QTRY_VERIFY(countLogged(QStringLiteral("…that was a superseded process — no restart")) == 2);
        QCOMPARE(countLogged(QStringLiteral("Restarting after crash")), 1);
        QCOMPARE(restarted.count(), 2);
    }

    // A bridge that exits at once: pauses of 1, 1, 1, 7 and 9 s, then the manager gives up
    // until the user changes something.
    void crashLoopGivesUpUntilNextUserAction() {
        Fixture f;
        McpServerService& bridge = f.bridge();
        QSignalSpy restarted(&bridge, &McpServerService::onRestarted);
        QSignalSpy gaveUp(&bridge, &McpServerService::gaveUp);
        FakeBridge::setMode(QStringLiteral("exit"));
        auto start = begin(bridge.start());
        const QString exited = QStringLiteral("[McpServerService] Process exited (code 3)");
        QTRY_VERIFY_WITH_TIMEOUT(countLogged(exited) == 1, 20000);
        for (int k = 1; k <= 5; ++k) {
            // Time moves only while the manager pauses; each new bridge exits in real time.
            QVERIFY(f.drive([&] { return countLogged(QStringLiteral("Launching binary: ")) == k + 1; }));
            QTRY_VERIFY_WITH_TIMEOUT(countLogged(exited) == k + 1, 20000);
        }
        QTRY_VERIFY(DebugLog::captured().contains(QStringLiteral(
            "[McpServerService] Too many restarts (5 in 30s) — giving up until next user action")));
        const int backoffs[] = {1, 1, 1, 7, 9};
        for (int k = 1; k <= 5; ++k)
            QVERIFY2(
                DebugLog::captured().contains(
                    QStringLiteral("[McpServerService] Restarting after crash… (attempt %1, backoff %2s)")
                        .arg(k)
                        .arg(backoffs[k - 1])),
                qPrintable(QString::number(k)));
        // Each restart's bridge has its health window of real time, and a loaded machine is slow
        // to launch the five.
        const bool failedFiveTimes = f.drive(
            [&] { return start->done && countLogged(QStringLiteral("Restart failed: ")) == 5; }, 120'000);
        // These bridges never listen: a restart that became healthy was answered by another
        // program that took the freed port meanwhile (a test run beside this one), and that
        // program still listens there.
        if (!failedFiveTimes) {
            const QString restarted = QStringLiteral("[McpServerService] Restarted on port ");
            for (const QString& line : DebugLog::captured()) {
                const qsizetype at = line.indexOf(restarted);
                if (at < 0)
                    continue;
                qsizetype end = at + restarted.size();
                while (end < line.size() && line[end].isDigit())
                    ++end;
                QTcpSocket other;
                other.connectToHost(
                    QStringLiteral("localhost"),
                    quint16(line.mid(at + restarted.size(), end - at - restarted.size()).toInt()));
                if (other.waitForConnected(2000))
                    QSKIP("another program answered on a port the exited bridge had been given");
            }
        }
        QVERIFY(failedFiveTimes);
        QVERIFY(start->errorText().startsWith(
            QStringLiteral("Exception: [McpServerService] Did not become healthy on port ")));
        QVERIFY(start->errorText().endsWith(QStringLiteral(" within 0:00:08.000000")));
        QCOMPARE(countLogged(
                     QStringLiteral("Restart failed: Exception: [McpServerService] Did not become healthy")),
                 5);
        QCOMPARE(int(f.starts().size()), 6);
        QVERIFY(!bridge.isRunning());
        QVERIFY(bridge.hasGivenUp());
        QCOMPARE(restarted.count(), 0);
        // The window hears of it once, so that it can offer the user a restart.
        QCOMPARE(gaveUp.count(), 1);

        // The give-up is not for ever: the next settings change starts the bridge again.
        FakeBridge::setMode(QStringLiteral("serve"));
        auto change = begin(bridge.setSandboxMode(QStringLiteral("cloud")));
        QVERIFY(f.waitListening(1));
        QVERIFY(f.drive([&] { return change->done; }));
        QCOMPARE(change->errorText(), QString());
        QVERIFY(bridge.isRunning());
        QVERIFY(!bridge.hasGivenUp());
        QVERIFY(argvOf(f.starts().back()).contains(QStringLiteral("--no-sandbox")));
    }

    // Another program takes the bridge's port between its choice and the bridge's listen: the
    // bridge ends at once, comes back on another port after its pause, and the start succeeds
    // with it.
    void portTakenBeforeTheBridgeListens_data() {
        QTest::addColumn<bool>("reverse");
        QTest::newRow("direct") << false;
        QTest::newRow("reverse") << true;
    }
    void portTakenBeforeTheBridgeListens() {
        QFETCH(bool, reverse);
        Fixture f(reverse ? QStringLiteral("https://backend.example.test")
                          : QStringLiteral("http://127.0.0.1:9"));
        McpServerService& bridge = f.bridge();
        QSignalSpy restarted(&bridge, &McpServerService::onRestarted);
        f.launcher().taken = 1;
        f.startHealthy();
        // The start and the restart each wait for the bridge's health; either may see it first.
        QVERIFY(f.drive([&] { return restarted.count() == 1; }));
        QCOMPARE(f.launcher().takenPorts.size(), 1);
        const quint16 taken = f.launcher().takenPorts.first();
        const std::vector<Json> starts = f.starts();
        QCOMPARE(int(starts.size()), 2);
        QCOMPARE(argvOf(starts[0]).value(0), QString::number(taken));
        QVERIFY(bridge.port() != taken);
        QCOMPARE(argvOf(starts[1]).value(0), QString::number(bridge.port()));
        QCOMPARE(countLogged(QStringLiteral("[McpServerService] Process exited (code 1)")), 1);
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] Restarting after crash… (attempt 1, backoff 1s)")));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] Restarted on port %1").arg(bridge.port())));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral(
                "[McpServerService] Ready on port %1 (advertising http://192.168.1.7:%1/sse to backend)")
                .arg(bridge.port())));
        QVERIFY(bridge.isRunning());
        QCOMPARE(f.listening(), 1);
    }

    // A bridge that never answers keeps running; the start fails with the health message.
    void hangingBridgeFailsTheStartAndKeepsRunning() {
        Fixture f;
        FakeBridge::setMode(QStringLiteral("hang"));
        auto start = begin(f.bridge().start());
        QTRY_VERIFY_WITH_TIMEOUT(f.starts().size() == 1, 20000);
        QVERIFY(f.drive([&] { return start->done; }));
        QCOMPARE(start->errorText(),
                 QStringLiteral(
                     "Exception: [McpServerService] Did not become healthy on port %1 within 0:00:08.000000")
                     .arg(f.bridge().port()));
        QVERIFY(f.bridge().isRunning());
    }

    // Reverse mode: reachable only once the bridge reports its connection through the
    // callback server; a new user respawns it with the new reverse address.
    void reverseModeFollowsTheBridgeAndTheUser() {
        Fixture f(QStringLiteral("https://backend.example.test"));
        ProjectUiCallbackServer& callbacks = ProjectUiCallbackServer::instance();
        await(callbacks.start());
        callbacks.setBridgeStatusHandler(
            [](bool connected) { McpServerService::instance().setReverseConnected(connected); });
        McpServerService& bridge = f.bridge();
        bridge.setUiPort(callbacks.port());
        bridge.setUserId(QStringLiteral("u1"));
        QSignalSpy restarted(&bridge, &McpServerService::onRestarted);
        qputenv("KS_FAKE_BRIDGE_POST_STATUS", "1");
        f.startHealthy();
        QTRY_COMPARE(bridge.advertisedUrl(), std::optional<QString>(QStringLiteral("ws-reverse://u1")));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] reverse bridge CONNECTED — re-advertising")));
        QCOMPARE(restarted.count(), 1);

        bridge.setUserId(QStringLiteral("u2"));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] User changed — restarting bridge")));
        QVERIFY(f.waitListening(2));
        QVERIFY(f.drive([&] {
            return bridge.advertisedUrl() == std::optional<QString>(QStringLiteral("ws-reverse://u2"));
        }));
        QCOMPARE(
            argvOf(f.starts()[1]).mid(1),
            (QStringList{"--connect", "wss://backend.example.test/ws/bridge?userId=u2&sandboxMode=local"}));

        ::kill(pid_t(f.starts()[1]["pid"].get<qint64>()), SIGKILL);
        QTRY_COMPARE(bridge.advertisedUrl(), std::nullopt);
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] reverse bridge DROPPED — re-advertising")));
    }

    // Code found in a folder runs only when a developer names that folder.
    void developmentRunOnlyFromANamedFolder() {
        Fixture f;
        McpServerService& bridge = f.bridge();
        bridge.setApplicationDir(f.emptyDir());
        auto refused = begin(bridge.start());
        QTRY_VERIFY(refused->done);
        QVERIFY(refused->errorText().startsWith(
            QStringLiteral("Exception: desktop bridge program not found in ")));
        QVERIFY(!bridge.isRunning());
        QVERIFY(f.starts().empty());

        Env::setOverride("KS_BRIDGE_DEV_ROOT", FakeBridge::sourceRoot());
        f.startHealthy();
        QCOMPARE(json::toQString(f.starts()[0]["cwd"].get<std::string>()), FakeBridge::sourceRoot());
        QCOMPARE(argvOf(f.starts()[0]), QStringList{QString::number(bridge.port())});
        QCOMPARE(countLogged(QStringLiteral("[McpServerService] Binary not found — development run: node "
                                            "mcp_server/bin/server.js in ") +
                             FakeBridge::sourceRoot() +
                             QStringLiteral(" (read=false write=false exec=false)")),
                 1);
    }

    void advertiseHostScoring_data() {
        QTest::addColumn<QList<NetworkInterfaceAddresses>>("interfaces");
        QTest::addColumn<QString>("expected");
        using L = QList<NetworkInterfaceAddresses>;
        QTest::newRow("home LAN beats 172.16/12")
            << L{{"Ethernet", {"172.20.1.5"}}, {"Wi-Fi", {"192.168.1.7"}}} << "192.168.1.7";
        QTest::newRow("WSL adapter loses to 10/8")
            << L{{"vEthernet (WSL)", {"192.168.80.1"}}, {"Ethernet", {"10.0.0.4"}}} << "10.0.0.4";
        QTest::newRow("a VPN adapter alone is still used") << L{{"OpenVPN TAP", {"10.8.0.2"}}} << "10.8.0.2";
        QTest::newRow("link-local and loopback only")
            << L{{"lo", {"127.0.0.1"}}, {"Ethernet", {"169.254.3.4"}}} << "localhost";
        QTest::newRow("public beats 172.16/12")
            << L{{"eth0", {"172.16.0.9"}}, {"eth1", {"203.0.113.9"}}} << "203.0.113.9";
        QTest::newRow("172.32 is public")
            << L{{"eth0", {"172.32.0.1"}}, {"eth1", {"172.31.0.1"}}} << "172.32.0.1";
        QTest::newRow("first of equals wins") << L{{"eth0", {"192.168.0.2", "192.168.0.3"}}} << "192.168.0.2";
        QTest::newRow("docker bridge loses")
            << L{{"docker0", {"192.168.0.1"}}, {"tailscale0", {"100.64.0.1"}}, {"enp3s0", {"172.17.5.5"}}}
            << "172.17.5.5";
        QTest::newRow("no interfaces") << L{} << "localhost";
    }
    void advertiseHostScoring() {
        QFETCH(QList<NetworkInterfaceAddresses>, interfaces);
        QFETCH(QString, expected);
        Fixture f;
        f.bridge().setInterfaceLister([interfaces] { return interfaces; });
        f.bridge().setLauncher(std::make_shared<RefusingLauncher>());
        QVERIFY_THROWS_EXCEPTION(PlainException, await(f.bridge().start()));
        QCOMPARE(f.bridge().advertiseHost(), expected);
        const bool detected = expected != QLatin1String("localhost");
        QCOMPARE(DebugLog::captured().contains(
                     QStringLiteral("[McpServerService] advertise host auto-detected: ") + expected),
                 detected);
    }

    void advertiseHostOverrideAndFailure() {
        Fixture f;
        McpServerService& bridge = f.bridge();
        bridge.setLauncher(std::make_shared<RefusingLauncher>());
        // Blanks only: the interfaces are scored as usual.
        qputenv("KS_BRIDGE_ADVERTISE_HOST", "   ");
        QVERIFY_THROWS_EXCEPTION(PlainException, await(bridge.start()));
        QCOMPARE(bridge.advertiseHost(), QStringLiteral("192.168.1.7"));

        qputenv("KS_BRIDGE_ADVERTISE_HOST", "  bridge.lan ");
        QVERIFY_THROWS_EXCEPTION(PlainException, await(bridge.start()));
        QCOMPARE(bridge.advertiseHost(), QStringLiteral("bridge.lan"));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] advertise host from KS_BRIDGE_ADVERTISE_HOST=bridge.lan")));

        qunsetenv("KS_BRIDGE_ADVERTISE_HOST");
        bridge.setInterfaceLister([]() -> QList<NetworkInterfaceAddresses> {
            throw PlainException(QStringLiteral("no interfaces"));
        });
        QVERIFY_THROWS_EXCEPTION(PlainException, await(bridge.start()));
        QCOMPARE(bridge.advertiseHost(), QStringLiteral("localhost"));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[McpServerService] LAN IP detection failed (Exception: no interfaces) — "
                           "advertising localhost")));
    }

    void reverseAddresses_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("connectUrl");
        QTest::newRow("https") << "https://api.example.test" << true
                               << "wss://api.example.test/ws/bridge?userId=u1&sandboxMode=cloud";
        QTest::newRow("http") << "http://10.1.1.1:8080" << true
                              << "ws://10.1.1.1:8080/ws/bridge?userId=u1&sandboxMode=cloud";
        QTest::newRow("localhost") << "http://localhost:8080" << false
                                   << "ws://localhost:8080/ws/bridge?userId=u1&sandboxMode=cloud";
        QTest::newRow("loopback") << "http://127.0.0.1:8080" << false
                                  << "ws://127.0.0.1:8080/ws/bridge?userId=u1&sandboxMode=cloud";
    }
    void reverseAddresses() {
        QFETCH(QString, baseUrl);
        QFETCH(bool, reverse);
        QFETCH(QString, connectUrl);
        Fixture f(baseUrl);
        McpServerService& bridge = f.bridge();
        bridge.setUserId(QStringLiteral("u1"));
        await(bridge.setSandboxMode(QStringLiteral("cloud")));
        QCOMPARE(bridge.isReverseMode(), reverse);
        QCOMPARE(bridge.reverseConnectUrl(), connectUrl);
        // Nothing runs: nothing is advertised, whatever the mode.
        QCOMPARE(bridge.advertisedUrl(), std::nullopt);
        QCOMPARE(bridge.sseUrl(), QStringLiteral("http://localhost:8811/sse"));
    }

    // The user id is a value of the query: what it holds cannot add or change keys.
    void reverseAddressEncodesTheUser() {
        Fixture f(QStringLiteral("https://api.example.test"));
        McpServerService& bridge = f.bridge();
        bridge.setUserId(QStringLiteral("u 1&sandboxMode=local#x"));
        await(bridge.setSandboxMode(QStringLiteral("cloud")));
        QCOMPARE(bridge.reverseConnectUrl(),
                 QStringLiteral("wss://api.example.test/ws/bridge?userId=u%201%26sandboxMode%3Dlocal%23x"
                                "&sandboxMode=cloud"));
        const QUrlQuery query(QUrl(bridge.reverseConnectUrl()).query());
        QCOMPARE(query.queryItemValue(QStringLiteral("userId"), QUrl::FullyDecoded),
                 QStringLiteral("u 1&sandboxMode=local#x"));
        QCOMPARE(query.allQueryItemValues(QStringLiteral("sandboxMode")),
                 QStringList{QStringLiteral("cloud")});
    }
};

KS_TEST_MAIN(TstMcpServerService)
} // namespace KS_TEST_UNIT

#include "tst_mcp_server_service.moc"
