#include "updates_state/install_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

using Step = InstallLock::Step;
using Result = InstallLock::Result;

// This test program, started again by the test, plays a taker in a process of its own: one that
// stops at a step of its take until it is killed, or one of the racers that take the lock
// together when told to.
constexpr const char* kRoleEnv = "KS_INSTALL_LOCK_ROLE";
constexpr const char* kRootEnv = "KS_INSTALL_LOCK_ROOT";
constexpr const char* kStepEnv = "KS_INSTALL_LOCK_STEP";
constexpr const char* kMarkEnv = "KS_INSTALL_LOCK_MARK";
// How long a child may take to answer on a loaded machine.
constexpr int kDeadlineMs = 120000;

const char* resultName(Result result) {
    switch (result) {
    case Result::taken:
        return "taken";
    case Result::held:
        return "held";
    case Result::failed:
        break;
    }
    return "failed";
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

bool readCommand() {
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

// Takes the lock and stops at the step it is given, for good.
int runStopper(const QString& root, Step at) {
    InstallLock lock(root);
    lock.setStepHookForTests([at](Step reached) {
        if (reached != at)
            return;
        say("stopped");
        for (;;)
            pause();
    });
    say(resultName(lock.take()));
    return 3;
}

// Each "go" takes the lock once. A holder marks that it holds it (a mark another holder would
// find there), says so, and lets go at the next line.
int runRacer(const QString& root, const QByteArray& mark) {
    while (readCommand()) {
        InstallLock lock(root);
        const Result result = lock.take();
        if (result != Result::taken) {
            say(resultName(result));
            continue;
        }
        const int marked = ::open(mark.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        say(marked >= 0 ? "taken" : "together");
        readCommand();
        if (marked >= 0) {
            ::close(marked);
            ::unlink(mark.constData());
        }
        say("released");
    }
    return 0;
}

QProcess* startChild(std::vector<std::unique_ptr<QProcess>>& children, const QString& role,
                     const QString& root, const QString& extra = {}) {
    auto& child = children.emplace_back(std::make_unique<QProcess>());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRoleEnv), role);
    env.insert(QString::fromLatin1(kRootEnv), root);
    env.insert(QString::fromLatin1(role == QLatin1String("stop") ? kStepEnv : kMarkEnv), extra);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), {QCoreApplication::applicationName()});
    return child.get();
}

// The next line a child writes, once it has written it; empty when it ended or never did.
QByteArray nextLine(QProcess& child) {
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(kDeadlineMs))
            return {};
    }
    return child.readLine().trimmed();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The id of a process that ran on this machine and has ended.
qint64 endedProcess() {
    QProcess program;
    program.start(QStringLiteral("true"), QStringList{});
    program.waitForStarted();
    const qint64 pid = program.processId();
    program.waitForFinished();
    return pid;
}

// What the lock's name holds before the takers come: nothing, a lock left by a taker killed or a
// power cut between the file's making and its first write, one left by a program that ended, or a
// link no install made.
void plant(const QString& root, const QString& there) {
    const QString lockFile = root + QStringLiteral("/.install.lock");
    if (there == QLatin1String("left empty"))
        writeFile(lockFile, "");
    else if (there == QLatin1String("left by an ended program"))
        writeFile(lockFile, QByteArray::number(endedProcess()) + "\nks_chat.exe\n" +
                                QSysInfo::machineHostName().toUtf8() + "\n");
    else if (there == QLatin1String("a link"))
        QVERIFY(QFile::link(root + QStringLiteral("/elsewhere.txt"), lockFile));
}

struct Interleaving {
    const char* there;
    Step step;
    const char* stepName;
};

// Each step a first taker reaches, with what was there before it: there it is held back.
const std::vector<Interleaving>& interleavings() {
    static const std::vector<Interleaving> all{
        {"nothing", Step::made, "made"},
        {"nothing", Step::locked, "locked"},
        {"nothing", Step::checked, "checked"},
        {"left empty", Step::opened, "opened"},
        {"left empty", Step::locked, "locked"},
        {"left empty", Step::checked, "checked"},
        {"left empty", Step::removed, "removed"},
        {"left empty", Step::made, "made"},
        {"left by an ended program", Step::opened, "opened"},
        {"left by an ended program", Step::checked, "checked"},
        {"left by an ended program", Step::removed, "removed"},
        {"left by an ended program", Step::made, "made"},
        {"a link", Step::clearing, "clearing"},
        {"a link", Step::made, "made"},
    };
    return all;
}

} // namespace

class TstInstallLock : public QObject {
    Q_OBJECT
public:
    // Run before the test starts: a child the test started plays its part here and ends.
    static void initMain() {
        const QByteArray role = qgetenv(kRoleEnv);
        const QString root = qEnvironmentVariable(kRootEnv);
        if (role == "stop")
            std::exit(runStopper(root, Step(qEnvironmentVariableIntValue(kStepEnv))));
        if (role == "race")
            std::exit(runRacer(root, qgetenv(kMarkEnv)));
    }

private Q_SLOTS:
    // A first taker held back at each step of its take while a second takes (and keeps the lock,
    // or lets it go again): whatever was at the lock's name, exactly one of them holds the lock
    // then, and holds it for real: a third is refused until it goes.
    void exactlyOneTakesAtEveryStep_data() {
        QTest::addColumn<QString>("there");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("secondLetsGo");
        for (const Interleaving& at : interleavings()) {
            for (const bool letsGo : {false, true})
                QTest::addRow("%s, held back once %s, the second %s", at.there, at.stepName,
                              letsGo ? "lets go" : "keeps it")
                    << QString::fromLatin1(at.there) << int(at.step) << letsGo;
        }
    }
    void exactlyOneTakesAtEveryStep() {
        QFETCH(QString, there);
        QFETCH(int, step);
        QFETCH(bool, secondLetsGo);
        QTemporaryDir dir;
        const QString root = dir.path();
        plant(root, there);
        std::optional<InstallLock> first(std::in_place, root);
        std::optional<InstallLock> second;
        Result secondResult = Result::failed;
        bool heldBack = false;
        first->setStepHookForTests([&](Step reached) {
            if (heldBack || reached != Step(step))
                return;
            heldBack = true;
            second.emplace(root);
            secondResult = second->take();
            if (secondLetsGo)
                second.reset();
        });
        const Result firstResult = first->take();
        QVERIFY(heldBack);
        QVERIFY2(firstResult != Result::failed, qPrintable(first->failure()));
        QVERIFY2(secondResult != Result::failed, qPrintable(second ? second->failure() : QString()));
        const bool secondHolds = second && secondResult == Result::taken;
        QCOMPARE(int(firstResult == Result::taken) + int(secondHolds), 1);

        InstallLock third(root);
        QCOMPARE(third.take(), Result::held);
        first.reset();
        second.reset();
        InstallLock fourth(root);
        QCOMPARE(fourth.take(), Result::taken);
    }

    // An old copy of the program takes this lock through QLockFile: it reads whose lock it is,
    // and finds it held until it is let go.
    void anOldCopySeesTheLockHeld() {
        QTemporaryDir dir;
        std::optional<InstallLock> lock(std::in_place, dir.path());
        QCOMPARE(lock->take(), Result::taken);
        QLockFile old(lock->path());
        old.setStaleLockTime(0);
        QVERIFY(!old.tryLock(0));
        qint64 pid = 0;
        QString host;
        QString program;
        QVERIFY(old.getLockInfo(&pid, &host, &program));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(program, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(host, QSysInfo::machineHostName());
        lock.reset();
        QVERIFY(old.tryLock(0));
    }

    // A taker killed at any step of its take (stopped there, then killed) leaves the lock to the
    // next one, and nothing of its own behind once that one lets it go.
    void aKilledTakerLeavesTheLockToTheNext_data() {
        QTest::addColumn<QString>("there");
        QTest::addColumn<int>("step");
        for (const Interleaving& at : interleavings())
            QTest::addRow("%s, killed once %s", at.there, at.stepName)
                << QString::fromLatin1(at.there) << int(at.step);
    }
    void aKilledTakerLeavesTheLockToTheNext() {
        QFETCH(QString, there);
        QFETCH(int, step);
        QTemporaryDir dir;
        const QString root = dir.path();
        plant(root, there);
        std::vector<std::unique_ptr<QProcess>> children;
        QProcess* taker = startChild(children, QStringLiteral("stop"), root, QString::number(step));
        QVERIFY(taker->waitForStarted());
        QCOMPARE(nextLine(*taker), QByteArray("stopped"));
        ::kill(pid_t(taker->processId()), SIGKILL);
        QVERIFY(taker->waitForFinished(kDeadlineMs));
        {
            InstallLock next(root);
            QCOMPARE(next.take(), Result::taken);
        }
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    // Processes of their own take the lock at the same moment, round after round, with each kind
    // of lock left there before them: in every round exactly one holds it, and no holder finds
    // another's mark.
    void racingProcessesNeverHoldItTogether() {
        constexpr int kRacers = 6;
        constexpr int kRounds = 600;
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root));
        const QString mark = dir.filePath(QStringLiteral("holder"));
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < kRacers; ++i)
            QVERIFY(startChild(children, QStringLiteral("race"), root, mark)->waitForStarted());
        const QStringList kinds{"nothing", "left empty", "left by an ended program"};
        QMap<QString, int> together;
        int unheld = 0;
        for (int round = 0; round < kRounds; ++round) {
            plant(root, kinds[round % kinds.size()]);
            // Each is told at once, not when the next answer is awaited: they take together.
            for (const auto& child : children) {
                QCOMPARE(child->write("go\n"), qint64(3));
                QVERIFY(child->waitForBytesWritten(kDeadlineMs));
            }
            std::vector<QProcess*> holders;
            bool marked = false;
            for (const auto& child : children) {
                const QByteArray answer = nextLine(*child);
                QVERIFY2(answer == "taken" || answer == "together" || answer == "held", answer.constData());
                if (answer != "held")
                    holders.push_back(child.get());
                marked = marked || answer == "together";
            }
            if (holders.size() > 1 || marked)
                ++together[kinds[round % kinds.size()]];
            if (holders.empty())
                ++unheld;
            for (QProcess* holder : holders) {
                QCOMPARE(holder->write("let go\n"), qint64(7));
                QCOMPARE(nextLine(*holder), QByteArray("released"));
            }
        }
        for (const auto& child : children) {
            child->closeWriteChannel();
            QVERIFY(child->waitForFinished(kDeadlineMs));
        }
        QStringList doubled;
        for (auto it = together.cbegin(); it != together.cend(); ++it)
            doubled << QStringLiteral("%1 with %2").arg(it.value()).arg(it.key());
        QVERIFY2(together.isEmpty(),
                 qPrintable(QStringLiteral("of %1 rounds of %2 racers, these had two holders: %3")
                                .arg(kRounds)
                                .arg(kRacers)
                                .arg(doubled.join(QStringLiteral(", ")))));
        QCOMPARE(unheld, 0);
    }
};

KS_TEST_GUILESS_MAIN(TstInstallLock)
} // namespace KS_TEST_UNIT

#include "tst_install_lock.moc"
