/*
 * Drives the engine setup service with fake powershell and shutdown programs and a local HTTP
 * server, on an install laid out in a temporary folder. A test typically lets the fake exit with a
 * code or print lines, awaits one operation, and compares the state, lastError and the recorded
 * command lines. init() builds the environment, the fakes and the install in that order and points
 * the service at them; cleanup() takes them down in reverse. Two helpers read a command text back
 * as PowerShell and as a Windows program would, which checks the quoting of the elevated run by a
 * round trip.
 */
#include "fake_tool_server.h"
#include "services/engine_setup_service.h"
#include "support/closed_port.h"
#include "support/fake_programs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// An install on disk: the program in "app/", the scripts where an installed copy keeps them.
struct Install {
    // The folder is deleted with this object, so the three paths below are good only as long as
    // the Install lives.
    QTemporaryDir root;
    QString exe;
    QString installScript;
    QString sandboxScript;

    // The program sits one level below the scripts, so a search has to look in the parent of the
    // program's own folder.
    Install() {
        QDir(root.path()).mkpath(QStringLiteral("app"));
        QDir(root.path()).mkpath(QStringLiteral("sandbox"));
        exe = root.filePath(QStringLiteral("app/ks_chat"));
        installScript = root.filePath(QStringLiteral("ks-install-engine.ps1"));
        sandboxScript = root.filePath(QStringLiteral("sandbox/ks-local-sandbox.ps1"));
        // A lone comment mark is enough content, because the fake powershell does not run the
        // scripts; the tests need the files to exist.
        for (const QString& f : {exe, installScript, sandboxScript}) {
            QFile file(f);
            file.open(QIODevice::WriteOnly);
            file.write("#\n");
        }
    }
};

// The literals of a PowerShell list ('a','b''c'), as PowerShell reads them: any of its four
// single quotation marks opens and closes one, and a doubled one stands for itself.
QStringList readLiterals(const QString& list) {
    const auto isQuote = [](QChar c) {
        return c == u'\'' || c == u'\u2018' || c == u'\u2019' || c == u'\u201B';
    };
    QStringList out;
    qsizetype i = 0;
    while (i < list.size()) {
        // Text where a quotation mark should open a literal ends the reading. The marker with its
        // index differs from the expected arguments, so the comparison fails and shows the place.
        if (!isQuote(list[i]))
            return {QStringLiteral("<not a literal at %1>").arg(i)};
        QString value;
        // Starts behind the opening mark and leaves i on the closing one, which the step after the
        // loop relies on.
        for (++i; i < list.size(); ++i) {
            if (isQuote(list[i])) {
                // In 'b''c' the mark after b has another behind it, so one mark is kept and both
                // are passed. The mark after c has none and ends the literal, giving b'c.
                if (i + 1 < list.size() && isQuote(list[i + 1])) {
                    value += list[++i];
                    continue;
                }
                break;
            }
            value += list[i];
        }
        out << value;
        // In 'a','b' the first literal closes at index 2, so i becomes 4, the opening mark of the
        // next. After the last literal i lies past the end and the outer loop stops.
        i += 2; // the closing mark and the comma
    }
    return out;
}

// A Windows command line split into arguments as programs built with the C runtime split it.
QStringList splitCommandLine(const QString& line) {
    QStringList out;
    QString current;
    bool inQuotes = false;
    // Records that an argument has begun even when it has no characters yet. A pair of quotation
    // marks with nothing between them sets it, so an empty argument is kept, while several blanks
    // in a row add nothing.
    bool any = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\') {
            // Counts a whole run of backslashes first, because their meaning depends on whether a
            // quotation mark follows the run.
            qsizetype n = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++n;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                // Before a quotation mark each pair stands for one backslash, and an odd one left
                // over makes the mark a plain character. Three backslashes and a mark give one
                // backslash and the mark; two give one backslash and open or close a quoted part.
                current += QString(n / 2, u'\\');
                if (n % 2)
                    current += u'"';
                else
                    inQuotes = !inQuotes;
            } else {
                current += QString(n, u'\\');
                // The run ended on a character that is still unread; stepping back lets the loop's
                // own ++i land on it instead of skipping it.
                --i;
            }
            any = true;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == u' ' || c == u'\t') && !inQuotes) {
            if (any)
                out << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank behind it to end it, so it is added here.
    if (any)
        out << current;
    return out;
}

// Builds the arguments expected of a run without elevation. The script's own switches come last,
// since PowerShell hands what follows the -File script on to that script.
QStringList plain(const QString& script, const QStringList& extra) {
    return QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", script} +
           extra;
}

} // namespace

class TestEngineSetupService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakePrograms> m_fakes;
    std::unique_ptr<Install> m_install;
    // Set by sandboxUp() only, so it stays null in tests that do not ask for a sandbox.
    std::unique_ptr<tools::FakeToolServer> m_sandbox;

    // Asked for at each call and not kept, because the instance goes away with m_env and the next
    // test gets another.
    EngineSetupService& service() { return EngineSetupService::instance(); }
    // The server listens in both cases; "down" is a path that it answers with 404. It has to
    // listen before its address is read, since the address holds the port.
    void sandboxUp(bool up) {
        m_sandbox = std::make_unique<tools::FakeToolServer>();
        m_sandbox->makeSandbox();
        QVERIFY(m_sandbox->listen());
        service().setHealthUrl(up ? QUrl(m_sandbox->baseUrl().toString() + QStringLiteral("/health"))
                                  : QUrl(m_sandbox->baseUrl().toString() + QStringLiteral("/no-health")));
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<TestEnv>();
        m_fakes = std::make_unique<FakePrograms>();
        m_install = std::make_unique<Install>();
        service().setExecutablePath(m_install->exe);
        // With the search in a checkout off, only the places of an installed copy count. Removing
        // the two scripts of the install is then enough to leave the service without any.
        service().setSearchCheckout(false);
        service().setLogDirOverride(m_install->root.filePath(QStringLiteral("logs")));
    }
    // One test resets m_env itself, and sandboxUp() is not called in each test, so some of these
    // pointers may be null; reset() then does nothing.
    void cleanup() {
        m_sandbox.reset();
        m_install.reset();
        m_fakes.reset();
        m_env.reset();
    }

    void check_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("up");
        QTest::addColumn<EngineState>("expected");
        QTest::newRow("installed, sandbox answers") << 0 << true << EngineState::ready;
        QTest::newRow("installed, nothing answers") << 0 << false << EngineState::sandboxMissing;
        // The sandbox answers in this row and the two below, yet the exit code alone decides the
        // state. The health address matters only after exit 0.
        QTest::newRow("restart pending") << 2 << true << EngineState::rebootRequired;
        QTest::newRow("not installed") << 1 << true << EngineState::engineMissing;
        QTest::newRow("admin missing") << 3 << true << EngineState::engineMissing;
    }
    void check() {
        QFETCH(int, exitCode);
        QFETCH(bool, up);
        QFETCH(EngineState, expected);
        m_fakes->add(QStringLiteral("powershell"), "exit " + QByteArray::number(exitCode));
        sandboxUp(up);
        QCOMPARE(await(service().check()), expected);
        const auto calls = m_fakes->calls(QStringLiteral("powershell"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), plain(m_install->installScript, {"-Check"}));
    }

    // The health probe decides on the head: 200 is up; another status, a refused connection or a
    // head that does not come within the limit is down. The reply it leaves behind ends quietly.
    void sandboxProbe_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("up");
        QTest::newRow("200") << "/health" << true;
        QTest::newRow("404 with a short body") << "/no-health" << false;
        // An empty route stands for an address where nothing listens; the test turns it into the
        // closed loopback address.
        QTest::newRow("refused") << QString() << false;
        QTest::newRow("no head") << "/stalled" << false;
    }
    void sandboxProbe() {
        QFETCH(QString, route);
        QFETCH(bool, up);
        // Turns any warning that names QNetworkReply into a failure, which is how the quiet end of
        // an abandoned reply is checked.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QNetworkReply")));
        sandboxUp(true);
        // Copied before the member is replaced, because the new route passes other paths on to the
        // old one and must not end up calling itself.
        const tools::FakeToolServer::Route answers = m_sandbox->extraRoute;
        // For /stalled it reports the request as taken and writes nothing to out, so the client
        // waits for a head that does not come.
        m_sandbox->extraRoute = [answers](const HttpRequest& r, HttpResponder* out) {
            return r.path() == QLatin1String("/stalled") || answers(r, out);
        };
        service().setHealthUrl(route.isEmpty() ? QUrl(closedLoopbackUrl() + QStringLiteral("/health"))
                                               : QUrl(m_sandbox->baseUrl().toString() + route));
        QCOMPARE(await(service().isSandboxUp()), up);
        // What the network thread had queued for the reply by then is delivered here, not in
        // the next test.
        QCoreApplication::processEvents();
    }

    // The session that asked ends while the check's program still runs: the check ends without
    // reaching for the service that is gone.
    void checkOutlivingItsServiceEndsQuietly() {
        // The short sleep keeps the program running while the environment is destroyed below. Its
        // exit 0 and the answering sandbox would otherwise lead to ready, so unknown shows that
        // the check gave up.
        m_fakes->add(QStringLiteral("powershell"), "sleep 0.3; exit 0");
        sandboxUp(true);
        auto checking = service().check();
        m_env.reset();
        // The running check is held by the task and not by the service, so it can still be awaited
        // after the service is gone.
        QCOMPARE(await(std::move(checking)), EngineState::unknown);
    }

    void checkWithoutScriptsOrPowerShell() {
        QFile::remove(m_install->installScript);
        QFile::remove(m_install->sandboxScript);
        QCOMPARE(await(service().check()), EngineState::unknown);
        QCOMPARE(await(service().install()), EngineState::unknown);
        QVERIFY(!await(service().provisionSandbox()));
        // Without a script none of the three operations may start PowerShell at all.
        QVERIFY(m_fakes->calls(QStringLiteral("powershell")).isEmpty());
        // Scripts there but no PowerShell on this system: said, not guessed.
        Install other;
        // A second install with its scripts in place, so that only the lack of PowerShell can
        // explain the next answer.
        service().setExecutablePath(other.exe);
        m_fakes->isolate();
        QCOMPARE(await(service().check()), EngineState::unsupported);
        QVERIFY(service().lastError->contains(QStringLiteral("PowerShell")));
    }

    // The elevated run passes every argument as a literal PowerShell cannot be tricked out of,
    // and the outer process hands the inner exit code on.
    void installExplainsEachExitCode_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withLogs");
        QTest::addColumn<EngineState>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("restart")
            << 2 << false << EngineState::rebootRequired
            << "Windows needs to restart before setup can continue. Restart, then start Kestrova "
               "again — it picks up where it left off.\nwsl: pending";
        // The log's path is known only at run time, so this mark is replaced with the full
        // expected text in the test.
        QTest::newRow("admin, with logs") << 3 << true << EngineState::engineMissing << "<log>";
        QTest::newRow("part-way") << 4 << false << EngineState::engineMissing
                                  << "The engine install failed part-way.\nwsl: pending";
        // A code without a text of its own is named in the message, and the last words from
        // standard error follow on a new line.
        QTest::newRow("other") << 9 << false << EngineState::engineMissing
                               << "Setup exited with code 9.\nwsl: pending";
    }
    void installExplainsEachExitCode() {
        QFETCH(int, code);
        QFETCH(bool, withLogs);
        QFETCH(EngineState, expected);
        QFETCH(QString, error);
        // The name holds a blank, an apostrophe and typographic marks, so the command has to both
        // double the marks and wrap the path in double quotation marks.
        const QString logDir = m_install->root.filePath(QStringLiteral("user's ‘logs’"));
        service().setLogDirOverride(logDir);
        if (withLogs) {
            QDir().mkpath(logDir);
            // Nothing of this file may appear in the error, which must quote and name the newer
            // log.
            QFile older(logDir + QStringLiteral("/engine-setup-20260101.log"));
            older.open(QIODevice::WriteOnly);
            older.write("old\n");
            older.close();
            QFile newer(logDir + QStringLiteral("/engine-setup-20260202.log"));
            newer.open(QIODevice::WriteOnly);
            for (int i = 1; i <= 15; ++i)
                newer.write("line " + QByteArray::number(i) + "\n   \n");
            newer.close();
            error = QStringLiteral(
                        "Setup needs Administrator. Accept the Windows permission prompt and retry.\n\n") +
                    [] {
                        QStringList l;
                        for (int i = 4; i <= 15; ++i)
                            l << QStringLiteral("line %1").arg(i);
                        return l.join(QLatin1Char('\n'));
                    }() +
                    QStringLiteral("\n\nFull log: ") + newer.fileName();
        }
        m_fakes->add(QStringLiteral("powershell"),
                     "echo '  wsl: pending  ' >&2; exit " + QByteArray::number(code));
        // Each row's code is not zero, so install() ends without a check afterwards, and the
        // single recorded call below is the elevated run.
        QCOMPARE(await(service().install()), expected);
        QCOMPARE(service().lastError.value_or(QString()), error);
        const QList<QStringList> calls = m_fakes->calls(QStringLiteral("powershell"));
        QCOMPARE(calls.size(), 1);
        const QString script = m_install->installScript;
        // The script path stands bare between single marks, while the log folder gets double marks
        // inside its literal because of its blank. Inside a literal each single mark is doubled:
        // user's becomes user''s.
        const QString expectedCommand =
            QStringLiteral("$p = Start-Process powershell -ArgumentList "
                           "'-NoProfile','-NonInteractive','-ExecutionPolicy',"
                           "'Bypass','-File','") +
            script + QStringLiteral("','-Yes','-LogDir','\"") + m_install->root.path() +
            QStringLiteral("/user''s ‘‘logs’’\"' -Verb RunAs -Wait -PassThru; exit $p.ExitCode");
        QCOMPARE(calls.first(),
                 (QStringList{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", expectedCommand}));
    }

    // Start-Process joins its list with blanks: each argument must reach the elevated
    // PowerShell whole, whatever blanks and quotation marks its paths hold.
    void elevatedCommandLine_data() {
        QTest::addColumn<QStringList>("inner");
        QTest::addColumn<QString>("literals"); // the list as the command text holds it
        // Arguments without blanks or quotation marks get no double quotation marks around them.
        QTest::newRow("plain paths") << QStringList{"-File", "C:\\ks\\install.ps1", "-Yes"}
                                     << "'-File','C:\\ks\\install.ps1','-Yes'";
        QTest::newRow("a blank in the script's path")
            << QStringList{"-File", "C:\\Program Files\\Kestrova\\ks-install-engine.ps1"}
            << "'-File','\"C:\\Program Files\\Kestrova\\ks-install-engine.ps1\"'";
        QTest::newRow("an apostrophe and a blank in the log folder")
            << QStringList{"-LogDir", "C:\\Users\\Ann O'Brien\\AppData\\Local\\Kestrova\\logs"}
            << "'-LogDir','\"C:\\Users\\Ann O''Brien\\AppData\\Local\\Kestrova\\logs\"'";
        QTest::newRow("typographic apostrophes")
            << QStringList{"C:\\Users\\Ann ‘A’ B\\logs"} << "'\"C:\\Users\\Ann ‘‘A’’ B\\logs\"'";
        QTest::newRow("quotation marks") << QStringList{"say \"hi\""} << "'\"say \\\"hi\\\"\"'";
        // The closing backslash is doubled, since a single one would make the mark behind it a
        // plain character and draw -Yes into the same argument.
        QTest::newRow("a quoted folder ending in a backslash")
            << QStringList{"C:\\My Logs\\", "-Yes"} << "'\"C:\\My Logs\\\\\"','-Yes'";
        // The one backslash becomes two and a third protects the quotation mark, so splitting
        // gives back one backslash and the mark.
        QTest::newRow("backslashes before a quotation mark")
            << QStringList{"a\\\"b c"} << "'\"a\\\\\\\"b c\"'";
        // Joined with blanks, an empty argument would vanish, so it is passed as a pair of double
        // quotation marks.
        QTest::newRow("an empty argument") << QStringList{"-LogDir", ""} << "'-LogDir','\"\"'";
    }
    void elevatedCommandLine() {
        QFETCH(QStringList, inner);
        QFETCH(QString, literals);
        const QStringList outer = EngineSetupService::elevatedArguments(inner);
        QCOMPARE(outer.mid(0, 4), (QStringList{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
        const QString prefix = QStringLiteral("$p = Start-Process powershell -ArgumentList ");
        const QString suffix = QStringLiteral(" -Verb RunAs -Wait -PassThru; exit $p.ExitCode");
        QCOMPARE(outer.value(4), prefix + literals + suffix);
        // What the elevated PowerShell receives: the list read by PowerShell, joined with
        // blanks by Start-Process, split again by the new process.
        const QString list = outer.value(4).mid(prefix.size()).chopped(suffix.size());
        // For the empty argument the joined line is -LogDir and a pair of marks, which splits into
        // two arguments again. The text check above fixes the form; this one shows that the form
        // keeps its meaning.
        QCOMPARE(splitCommandLine(readLiterals(list).join(QLatin1Char(' '))), inner);
    }

    void installThatSucceedsChecksAgain() {
        // The elevated run (its first argument is -NoProfile, then -ExecutionPolicy) exits 0;
        // the check then finds the engine and a sandbox that answers.
        m_fakes->add(QStringLiteral("powershell"), "exit 0");
        sandboxUp(true);
        QCOMPARE(await(service().install()), EngineState::ready);
        const auto calls = m_fakes->calls(QStringLiteral("powershell"));
        // The first call is the elevated run, whose text other tests compare; the second is the
        // check that yields the final state.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1), plain(m_install->installScript, {"-Check"}));
    }

    void elevationThatCannotStart() {
        m_fakes->isolate();
        QFile::remove(m_fakes->dir() + QStringLiteral("/powershell"));
        // A missing PowerShell gives engineMissing here, unlike check(), which says unsupported.
        // Only the start of the message is compared, since the reason after it may differ between
        // systems.
        QCOMPARE(await(service().install()), EngineState::engineMissing);
        QVERIFY2(service().lastError->startsWith(QStringLiteral("Elevation was declined or failed: ")),
                 qPrintable(*service().lastError));
    }

    void provisionStreamsProgress() {
        // Three of the six progress lines count. The carriage return and the words after the
        // number do no harm, and -1 is accepted; a line without a number, the fraction 4.5 and the
        // lower-case word are passed over.
        m_fakes->add(QStringLiteral("powershell"),
                     "printf 'PROGRESS nerdctl 10\\r\\nPROGRESS download 42 fetching the image\\n';\n"
                     "printf 'PROGRESS download\\nPROGRESS import 4.5\\nprogress start 50\\n';\n"
                     "printf 'ERROR: disk nearly full   \\nError: ignored\\nPROGRESS start -1\\n';\n"
                     "printf 'last words' >&2; exit 0");
        QSignalSpy spy(&service(), &EngineSetupService::progress);
        QVERIFY(await(service().provisionSandbox()));
        QCOMPARE(m_fakes->calls(QStringLiteral("powershell")).first(), plain(m_install->sandboxScript, {}));
        QList<QPair<QString, int>> seen;
        for (const auto& args : spy)
            seen << qMakePair(args.at(0).value<EngineProgress>().phase,
                              args.at(0).value<EngineProgress>().percent);
        const QList<QPair<QString, int>> expected{{"nerdctl", 10}, {"download", 42}, {"start", -1}};
        QCOMPARE(seen, expected);
        QCOMPARE(spy.at(1).at(0).value<EngineProgress>().label(), QStringLiteral("Downloading the sandbox"));
        // Phases are matched by case, so "Download" is unknown although "download" has a label,
        // and the general text is used.
        const EngineProgress unknownPhase{QStringLiteral("Download"), 1};
        QCOMPARE(unknownPhase.label(), QStringLiteral("Working"));
        // Standard error's last line wins over the error line of the output.
        QCOMPARE(service().lastError, std::optional<QString>(QStringLiteral("last words")));
        // Nothing comes on standard error this time, so the output's ERROR line is used, without
        // its trailing blanks.
        m_fakes->add(QStringLiteral("powershell"), "echo 'ERROR: disk full   '; exit 1");
        QVERIFY(!await(service().provisionSandbox()));
        QCOMPARE(service().lastError, std::optional<QString>(QStringLiteral("ERROR: disk full")));
    }

    // The fake takes the place of the system's shutdown, so the restart after ten seconds is only
    // recorded.
    void rebootNow() {
        m_fakes->add(QStringLiteral("shutdown"), "exit 0");
        QVERIFY(await(service().rebootNow()));
        QCOMPARE(m_fakes->calls(QStringLiteral("shutdown")).first(),
                 (QStringList{"/r", "/t", "10", "/c",
                              "Kestrova: restarting to finish installing the container engine."}));
        m_fakes->add(QStringLiteral("shutdown"), "echo ' Access denied. ' >&2; exit 5");
        QVERIFY(!await(service().rebootNow()));
        QCOMPARE(service().lastError, std::optional<QString>(QStringLiteral("Access denied.")));
    }

    void scriptSearch() {
        QTemporaryDir checkout;
        // The program's folder lies four levels below the checkout, so the search has to climb.
        // The program file itself is not created; its path is enough.
        const QString exe = checkout.filePath(QStringLiteral("build/test/src/host/ks_chat"));
        QDir().mkpath(QFileInfo(exe).path());
        QDir().mkpath(checkout.filePath(QStringLiteral("scripts/local")));
        const QString dev = checkout.filePath(QStringLiteral("scripts/local/ks-local-sandbox.ps1"));
        // Opening the temporary QFile for writing creates the empty file, and its destruction
        // closes it.
        QFile(dev).open(QIODevice::WriteOnly);
        // The checkout keeps the same file name under scripts/local, so the folder part of this
        // path does not apply there.
        const QString relative = QStringLiteral("sandbox/ks-local-sandbox.ps1");
        QCOMPARE(EngineSetupService::findScript(exe, relative, true), std::optional<QString>(dev));
        // An installed copy never trusts a folder above it.
        QCOMPARE(EngineSetupService::findScript(exe, relative, false), std::nullopt);
        // A copy beside the program wins over the checkout's.
        QDir().mkpath(QFileInfo(exe).path() + QStringLiteral("/sandbox"));
        const QString beside = QFileInfo(exe).path() + QStringLiteral("/") + relative;
        QFile(beside).open(QIODevice::WriteOnly);
        QCOMPARE(EngineSetupService::findScript(exe, relative, true), std::optional<QString>(beside));
    }
};

KS_TEST_GUILESS_MAIN(TestEngineSetupService)
} // namespace KS_TEST_UNIT

#include "tst_engine_setup_service.moc"
