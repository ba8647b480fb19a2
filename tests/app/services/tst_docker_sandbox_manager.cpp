/*
 * Runs the sandbox manager against a scripted docker program and a local HTTP server and compares
 * what it concludes about the engine and the container. The manager is a singleton, so a test
 * prepares the environment, the fake programs and the port setting before it asks for the manager.
 * It then awaits a refresh and reads the statuses and the recorded docker command lines. Two tests
 * put a virtual clock in place, which cleanup() takes away again. The last test changes the home
 * variables of the process and puts them back.
 */
#include "fake_tool_server.h"
#include "services/docker_sandbox_manager.h"
#include "shared/clock.h"
#include "shared/preferences.h"
#include "support/fake_programs.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(ks::services::SandboxStatus)
Q_DECLARE_METATYPE(ks::services::DockerStatus)

namespace KS_TEST_UNIT {

using namespace ks;

class TestDockerSandboxManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test and data row, also when a failed comparison has left the
    // test early, so a virtual clock does not carry over into the next one.
    void cleanup() { Clock::setInstance(nullptr); }

    // The fake docker answers "info" with `info`, "inspect" with `inspect` and "image inspect"
    // with `image` (bash lines each).
    void probe_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("inspect");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<DockerStatus>("docker");
        QTest::addColumn<SandboxStatus>("sandbox");
        QTest::addColumn<int>("dockerCalls");
        // The blanks around the word show that the answer is trimmed before it is compared. The
        // values are wrapped because a bare literal would go into the row as a QString.
        QTest::newRow("running") << QByteArray("echo 27.1.1") << QByteArray("echo ' running '")
                                 << QByteArray("exit 0") << DockerStatus::available << SandboxStatus::running
                                 << 2;
        QTest::newRow("restarting") << QByteArray("exit 0") << QByteArray("echo restarting")
                                    << QByteArray("exit 0") << DockerStatus::available
                                    << SandboxStatus::running << 2;
        QTest::newRow("exited") << QByteArray("exit 0") << QByteArray("echo exited") << QByteArray("exit 0")
                                << DockerStatus::available << SandboxStatus::stopped << 2;
        // A paused container is reported as stopped, like an exited one, while a restarting one
        // counts as running.
        QTest::newRow("paused") << QByteArray("exit 0") << QByteArray("echo paused") << QByteArray("exit 0")
                                << DockerStatus::available << SandboxStatus::stopped << 2;
        // A failing inspect leads to a third call, and the image answer then tells notCreated
        // (exit 0) from imageNotFound (exit 1).
        QTest::newRow("no container, image there")
            << QByteArray("exit 0") << QByteArray("exit 1") << QByteArray("exit 0") << DockerStatus::available
            << SandboxStatus::notCreated << 3;
        QTest::newRow("no image") << QByteArray("exit 0") << QByteArray("exit 1") << QByteArray("exit 1")
                                  << DockerStatus::available << SandboxStatus::imageNotFound << 3;
        // inspect and image would succeed here, so the unknown state and the single call show that
        // neither is asked once info has failed.
        QTest::newRow("engine down") << QByteArray("echo 'Cannot connect' >&2; exit 1")
                                     << QByteArray("exit 0") << QByteArray("exit 0")
                                     << DockerStatus::notRunning << SandboxStatus::unknown << 1;
    }
    void probe() {
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, inspect);
        QFETCH(QByteArray, image);
        QFETCH(DockerStatus, docker);
        QFETCH(SandboxStatus, sandbox);
        QFETCH(int, dockerCalls);
        TestEnv env;
        FakePrograms fakes;
        fakes.add(QStringLiteral("docker"), "case \"$1\" in info) " + info + ";; inspect) " + inspect +
                                                ";; image) " + image + ";; esac");
        tools::FakeToolServer box;
        box.makeSandbox();
        QVERIFY(box.listen());
        // Stored before init(), since the health address compared below must hold the port the
        // server got.
        Preferences::instance().setInt(QStringLiteral("sandbox_port"), box.port());
        DockerSandboxManager& manager = DockerSandboxManager::instance();
        QSignalSpy changed(&manager, &DockerSandboxManager::changed);
        await(manager.init());
        QCOMPARE(manager.healthUrl(), QStringLiteral("http://localhost:%1/health").arg(box.port()));
        QCOMPARE(manager.dockerStatus(), docker);
        QCOMPARE(manager.status(), sandbox);
        // The server is up in each row, so false in the row "engine down" comes from the docker
        // status and not from the server.
        QCOMPARE(manager.isHealthy(), docker == DockerStatus::available);
        QVERIFY(!manager.isRefreshing());
        QCOMPARE(changed.size(), 2);
        const auto calls = fakes.calls(QStringLiteral("docker"));
        QCOMPARE(calls.size(), dockerCalls);
        QCOMPARE(calls.at(0), (QStringList{"info", "--format", "{{.ServerVersion}}"}));
        if (dockerCalls > 1)
            QCOMPARE(calls.at(1), (QStringList{"inspect", "--format", "{{.State.Status}}", "ks-sandbox"}));
        if (dockerCalls > 2)
            QCOMPARE(calls.at(2), (QStringList{"image", "inspect", "kestrova/ks-sandbox:standard"}));
    }

    // A docker that cannot be started counts as notInstalled, apart from notRunning for one that
    // starts and fails. No port is set here, and the address is expected to use 9090.
    void withoutDocker() {
        TestEnv env;
        // Time stands still: the answer comes from the failed start, not from the probe's limit.
        Clock::setInstance(std::make_unique<VirtualClock>());
        FakePrograms fakes;
        fakes.isolate();
        DockerSandboxManager& manager = DockerSandboxManager::instance();
        await(manager.init());
        QCOMPARE(manager.healthUrl(), QStringLiteral("http://localhost:9090/health"));
        QCOMPARE(manager.dockerStatus(), DockerStatus::notInstalled);
        QCOMPARE(manager.status(), SandboxStatus::unknown);
        QVERIFY(!manager.isHealthy());
    }

    void dockerThatHangsTimesOut() {
        // The clock goes into the services the environment brings, after it is made.
        TestEnv env;
        // The raw pointer stays with the test to move the time, while the clock itself belongs to
        // Clock from the next line on.
        auto* clock = new VirtualClock();
        Clock::setInstance(std::unique_ptr<Clock>(clock));
        FakePrograms fakes;
        fakes.add(QStringLiteral("docker"), "sleep 4");
        DockerSandboxManager& manager = DockerSandboxManager::instance();
        bool done = false;
        // The lambda object is gone at the end of this statement while its coroutine still waits.
        // Captures would dangle, so the manager and the flag come in as parameters, which live in
        // the coroutine's frame.
        [](DockerSandboxManager& m, bool* done) -> QCoro::Task<void> {
            co_await m.refresh();
            *done = true;
        }(manager, &done);
        // The clock may move only after docker has started; moved earlier, the limit could begin
        // from the new time and not run out.
        QTRY_COMPARE(fakes.calls(QStringLiteral("docker")).size(), 1);
        QVERIFY(manager.isRefreshing());
        clock->advance(DockerSandboxManager::kDockerInfoLimitMs);
        QTRY_VERIFY(done);
        QCOMPARE(manager.dockerStatus(), DockerStatus::notRunning);
        QCOMPARE(fakes.calls(QStringLiteral("docker")).size(), 1);
    }

    // The folder comes from the application's one home-folder rule: USERPROFILE when it is set
    // and not empty, else HOME. "-" stands for a variable that is not set.
    void hostFolder_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("folder");
        QTest::newRow("home only") << "/home/ana"
                                   << "-"
                                   << "/home/ana/kestrova-files";
        QTest::newRow("profile only") << "-"
                                      << "C:\\Users\\ana"
                                      << "C:\\Users\\ana/kestrova-files";
        QTest::newRow("both: the profile") << "/home/ana"
                                           << "C:\\Users\\ana"
                                           << "C:\\Users\\ana/kestrova-files";
        QTest::newRow("empty profile") << "/home/ana"
                                       << ""
                                       << "/home/ana/kestrova-files";
        QTest::newRow("empty home") << ""
                                    << "C:\\Users\\ana"
                                    << "C:\\Users\\ana/kestrova-files";
        // Without either variable the home part is empty, which leaves the folder at the root.
        QTest::newRow("neither") << "-"
                                 << "-"
                                 << "/kestrova-files";
    }
    void hostFolder() {
        QFETCH(QString, home);
        QFETCH(QString, profile);
        // Puts the variables back as they were, whatever the comparison does.
        struct Restore {
            // Read when restore is constructed, which is before the two put() calls below change
            // anything.
            std::optional<QByteArray> home = saved("HOME");
            std::optional<QByteArray> profile = saved("USERPROFILE");
            // An unset variable gives nullopt and an empty one an empty value, so that put() can
            // bring back the difference.
            static std::optional<QByteArray> saved(const char* name) {
                return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            }
            static void put(const char* name, const std::optional<QByteArray>& value) {
                if (value)
                    qputenv(name, *value);
                else
                    qunsetenv(name);
            }
            ~Restore() {
                put("HOME", home);
                put("USERPROFILE", profile);
            }
        } restore;
        const auto value = [](const QString& v) {
            return v == QLatin1String("-") ? std::nullopt : std::optional(v.toUtf8());
        };
        Restore::put("HOME", value(home));
        Restore::put("USERPROFILE", value(profile));
        QTEST(DockerSandboxManager::hostKestrovaFilesPath(), "folder");
    }
};

KS_TEST_GUILESS_MAIN(TestDockerSandboxManager)
} // namespace KS_TEST_UNIT

#include "tst_docker_sandbox_manager.moc"
