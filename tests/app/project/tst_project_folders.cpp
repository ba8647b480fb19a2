/*
 * Checks how ProjectCubit links a folder on disk to a project, clones a repository into a new
 * folder and works out a project's path on the host, using a scripted backend and, in most clones,
 * the real git program. The linking and cloning tests build a Fixture, await a cubit call, then
 * look at the cubit's state, the requests the backend received or the files left on disk. Clone
 * sources come from makeOrigin, directly or through GitHost, which serves them over HTTPS and
 * records what git sends. Environment variables belong to the whole process, so tests that change
 * them save the earlier values first.
 */
#include "api/backend_session.h"
#include "project_state/project_cubit.h"
#include "routes/project_store.h"
#include "routes/workspace_store.h"
#include "shared/debug_log.h"
#include "shared/http/local_http_server.h"
#include "shared/preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Runs git to its end in `folder`. A timeout or a non-zero exit fails the current test, but
// QVERIFY returns only from this helper, so the caller still goes on to its next step.
void git(const QString& folder, const QStringList& arguments) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("git"), arguments);
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// An unreadable file gives a marker rather than an empty array, so a comparison can tell it from
// an empty file. The marker would also satisfy a "does not contain" check, so callers first check
// for text that must be there.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A bare repository with a commit on "main" and another on "dev".
QString makeOrigin(const QString& root) {
    // The upper-case suffix is deliberate input: cloneFromALocalRepository expects the folder name
    // "Origin", so ".GIT" has to be stripped whatever its case.
    const QString origin = root + QStringLiteral("/Origin.GIT");
    const QString work = root + QStringLiteral("/work");
    QDir().mkpath(origin);
    QDir().mkpath(work);
    // Naming the branch keeps the result independent of the machine's git settings. HEAD of the
    // bare repository points at "main", which is what a clone without a branch checks out.
    git(origin, {"init", "--bare", "-q", "-b", "main"});
    git(work, {"init", "-q", "-b", "main"});
    QFile readme(work + QStringLiteral("/README.md"));
    readme.open(QIODevice::WriteOnly);
    readme.write("hello\n");
    readme.close();
    // The identity is passed with the command so that the commits work on a machine where git has
    // no user configured.
    git(work, {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "add", "."});
    git(work, {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "first"});
    git(work, {"checkout", "-q", "-b", "dev"});
    QFile dev(work + QStringLiteral("/DEV.md"));
    dev.open(QIODevice::WriteOnly);
    dev.close();
    git(work, {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "add", "."});
    git(work, {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "dev"});
    git(work, {"push", "-q", origin, "main", "dev"});
    return origin;
}

// Every process's command line on the machine, as any local user can read them.
QByteArray allCommandLines() {
    // Entries without a readable cmdline, such as a process that ended after it was listed, are
    // skipped. Arguments within one cmdline are separated by NUL bytes, so a search finds text
    // inside one argument but not text that spans two.
    QByteArray all;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly))
            all += cmdline.readAll() + '\n';
    }
    return all;
}

// An HTTPS git server on one loopback address: it either sends every request to `redirectTo`
// or serves the repositories under `root` through git's own CGI program once the request
// carries `expectedAuthorization` (401 until then). It records what each request carried and,
// while git waits for each answer, every command line on the machine.
struct GitHost {
    LocalHttpServer server;
    QString root;
    QString redirectTo;
    // Compared with the whole header value. Left empty, it matches requests that carry no
    // credential, which is how the second host in credentialReachesOnlyItsHost answers without
    // asking for one.
    QByteArray expectedAuthorization;
    QList<QByteArray> authorizations;
    QByteArray commandLines;

    bool start(const QHostAddress& address) {
        // The server's certificate and key are read from the folder that holds the test CA file.
        const QString tls = QFileInfo(BackendStandin::testCaPath()).absolutePath();
        QFile pem(tls + QStringLiteral("/server.pem"));
        QFile key(tls + QStringLiteral("/server.key"));
        if (!pem.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(pem.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
        // On the server side this only means that clients are not asked for a certificate. Whether
        // git checks this server's certificate is decided by git's own settings.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(config);
        server.setMaxBodyBytes(4 * 1024 * 1024);
        server.setHandler(
            [this](const HttpRequest& request, HttpResponder* responder) { serve(request, responder); });
        // Port 0 lets the system pick a free port. url() reads the chosen port, so it gives a
        // usable address only after start() has succeeded.
        return server.listen(address, 0);
    }
    QString url(const QHostAddress& address, const QString& userInfo = {}) const {
        return QStringLiteral("https://%1%2:%3/team/kite.git")
            .arg(userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@'), address.toString())
            .arg(server.port());
    }

    void serve(const HttpRequest& request, HttpResponder* responder) {
        commandLines += allCommandLines();
        const QByteArray authorization = request.header("Authorization");
        // Recorded before the redirect and the 401 are decided, so requests that are turned away
        // count too and last() is the header of the latest request.
        authorizations << authorization;
        if (!redirectTo.isEmpty()) {
            // The request target is appended as it arrived, so `redirectTo` must be scheme, host
            // and port without a trailing slash.
            responder->respond(301, {},
                               {{"Location", (redirectTo + QString::fromLatin1(request.target)).toUtf8()}});
            return;
        }
        // git normally asks first without a credential. This challenge makes it look one up and
        // repeat the request.
        if (authorization != expectedAuthorization) {
            responder->respond(401, {}, {{"WWW-Authenticate", "Basic realm=\"git\""}});
            return;
        }
        QProcess cgi;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // http-backend joins this root and PATH_INFO to find the repository: a root ending in
        // "/served" and a path starting with "/team/kite.git" lead to served/team/kite.git.
        environment.insert("GIT_PROJECT_ROOT", root);
        // Without this, http-backend refuses a repository that has no git-daemon-export-ok file,
        // and makeOrigin does not create one.
        environment.insert("GIT_HTTP_EXPORT_ALL", "1");
        environment.insert("REQUEST_METHOD", QString::fromLatin1(request.method));
        environment.insert("PATH_INFO", QString::fromUtf8(request.rawPath));
        environment.insert("QUERY_STRING", QString::fromLatin1(request.rawQuery));
        environment.insert("CONTENT_TYPE", QString::fromLatin1(request.header("Content-Type")));
        environment.insert("CONTENT_LENGTH", QString::number(request.body.size()));
        // git may compress a larger request body; http-backend has to be told so, or it would read
        // the compressed bytes as protocol data.
        environment.insert("HTTP_CONTENT_ENCODING", QString::fromLatin1(request.header("Content-Encoding")));
        environment.insert("GIT_PROTOCOL", QString::fromLatin1(request.header("Git-Protocol")));
        cgi.setProcessEnvironment(environment);
        cgi.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
        cgi.write(request.body);
        cgi.closeWriteChannel();
        cgi.waitForFinished(30000);
        const QByteArray out = cgi.readAllStandardOutput();
        // A CGI answer is header lines, a blank line and the body. The four separator bytes belong
        // to neither part, hence `split + 4` below, and trimming removes the carriage return left
        // on each line.
        const qsizetype split = out.indexOf("\r\n\r\n");
        int status = 200;
        HttpResponder::Headers headers;
        for (const QByteArray& line : out.left(split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // CGI reports the status as a header, which must become the response's status code
            // instead of being passed on. "Status: 404 Not Found" gives 404; with no such line the
            // status stays 200.
            if (name.compare("Status", Qt::CaseInsensitive) == 0)
                status = value.left(3).toInt();
            else if (colon > 0)
                headers.append({name, value});
        }
        responder->respond(status, out.mid(split + 4), headers);
    }
};

// Member order matters: the backend reference and the cubit are initialised from `env`, so it must
// be declared before them. Destruction runs in reverse, so the cubit is gone before the
// environment it uses.
struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    ProjectCubit cubit{env.backend()};
    QTemporaryDir disk;
    Fixture() { env.backend().setToken(QStringLiteral("tok")); }
    // Creates missing parents as well and accepts a folder that already exists, so "outer/inner"
    // works with or without "outer".
    QString folder(const QString& name) {
        const QString path = disk.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
};
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has no fields, so nothing passes between tests through the
// object.
class TstProjectFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkWritesTheProjectFileAndInitialisesGit() {
        Fixture f;
        const QString folder = f.folder(QStringLiteral("kite"));
        // The spy must be connected before the link starts, or it would miss the signal.
        QSignalSpy linked(&f.cubit, &ProjectCubit::projectLinked);
        await(f.cubit.linkProject(folder, QStringLiteral("Kite")));
        // The pointer looks into the cubit's current state, so it is taken after the await and
        // must not be used once the state changes again.
        const auto* open = std::get_if<ProjectDetailLoaded>(&f.cubit.state());
        QVERIFY(open);
        QCOMPARE(open->project.hostProjectPath, std::optional<QString>(folder));
        QCOMPARE(f.cubit.cachedProjects().front().projectId, open->project.projectId);
        QCOMPARE(linked.size(), 1);
        QVERIFY(QFileInfo(folder + "/.git").isDir());
        const auto file = await(ProjectCubit::checkExistingProjectFile(folder));
        QVERIFY(file);
        QCOMPARE((*file)["name"], Json("Kite"));
        QVERIFY(!QFile::exists(folder + "/.ks/project.json"));
    }

    void projectFileChoice() {
        Fixture f;
        const QString folder = f.folder(QStringLiteral("both"));
        QDir().mkpath(folder + "/.ks");
        QFile old(folder + "/.ks/project.json");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"projectId":"old","name":"Old"})");
        old.close();
        // Only the file under .ks exists at this point, so this shows that it is found and parsed.
        QCOMPARE((*await(ProjectCubit::checkExistingProjectFile(folder)))["projectId"], Json("old"));
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);
        // A backend answer with only the shared file writes that one.
        f.standin.script(
            "POST", "/api/v1/project/link",
            StandinReply::json(200, R"({"project":{"projectId":"p9","name":"Nine"},"ksFileContent":null})"));
        f.standin.script("GET", "/api/v1/project/p9", StandinReply::json(200, R"({"projectId":"p9"})"));
        ProjectStore::of(f.standin).addProject("Nine", "p9");
        await(f.cubit.linkProject(folder, QStringLiteral("Nine"), QStringLiteral("p9")));
        // A JSON null counts as content here: the old file is overwritten with the four characters
        // "null" instead of being kept or removed.
        QCOMPARE(readFile(folder + "/.ks/project.json"), QByteArray("null"));
        QVERIFY(!QFileInfo(folder + "/.git").exists());
        QVERIFY(!await(ProjectCubit::checkExistingProjectFile(folder))); // "null" is no object
        QVERIFY(!await(ProjectCubit::checkExistingProjectFile(f.folder("plain"))));
    }

    // Linking inside an existing work tree makes no nested repository.
    void noNestedRepository() {
        Fixture f;
        const QString outer = f.folder(QStringLiteral("outer"));
        git(outer, {"init", "-q"});
        const QString inner = f.folder(QStringLiteral("outer/inner"));
        await(f.cubit.linkProject(inner, QStringLiteral("Inner")));
        QVERIFY(!QFileInfo(inner + "/.git").exists());
    }

    void linkFailureResetsTheBusyList() {
        Fixture f;
        // The list has to be loaded first, because the busy flag is part of the ProjectsLoaded
        // state. Connecting after the load keeps the load's own state changes out of `busy`.
        await(f.cubit.loadProjects());
        QStringList busy;
        QObject::connect(&f.cubit, &CubitBase::stateChanged, &f.cubit, [&] {
            if (const auto* list = std::get_if<ProjectsLoaded>(&f.cubit.state()))
                busy << (list->isProcessing ? "busy" : "idle");
        });
        f.standin.script("POST", "/api/v1/project/link", StandinReply::json(500, "{}"));
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.linkProject(f.folder("x"), "X")));
        // The exact sequence matters: a missing "idle" would leave the list marked as busy after
        // the error, and an extra entry would mean a needless state change.
        QCOMPARE(busy, (QStringList{"busy", "idle"}));
    }

    void cloneFromALocalRepository() {
        Fixture f;
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);
        const QString origin = makeOrigin(f.folder(QStringLiteral("remote")));
        const QString parent = f.folder(QStringLiteral("clones"));
        // The blanks and the trailing slash around the path must be dropped before the name is
        // derived: "  .../Origin.GIT/ " becomes "Origin", the new folder under `parent`.
        const QString target = await(f.cubit.cloneFromUrl(
            QStringLiteral("  ") + origin + QStringLiteral("/ "), QStringLiteral("dev"), parent));
        QCOMPARE(target, parent + QStringLiteral("/Origin"));
        QVERIFY(QFile::exists(target + "/DEV.md"));
        const auto* open = std::get_if<ProjectDetailLoaded>(&f.cubit.state());
        QVERIFY(open);
        QCOMPARE(open->project.name, QStringLiteral("Origin"));
        QCOMPARE(open->project.hostProjectPath, std::optional<QString>(target));

        // A branch of blanks clones the default branch.
        const QString other = f.folder(QStringLiteral("other"));
        const QString second = await(f.cubit.cloneFromUrl(origin, QStringLiteral("   "), other));
        QVERIFY(QFile::exists(second + "/README.md"));
        QVERIFY(!QFile::exists(second + "/DEV.md"));
    }

    // A message ending in "*" is matched as a prefix, because the rest is git's own text. In the
    // "only .git" row nothing remains of the last path segment once the suffix is removed, so
    // there is no folder name.
    void cloneFailures_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "   "
                               << "Exception: Remote URL is required.";
        QTest::newRow("only .git") << "https://example.invalid/.git"
                                   << "Exception: Could not derive a repository name from the URL.";
        QTest::newRow("exists")
            << "https://example.invalid/team/taken.git"
            << "Exception: A folder named \"taken\" already exists in the selected location.";
        QTest::newRow("git fails") << "/nowhere/missing.git"
                                   << "Exception: git clone failed: *";
    }
    void cloneFailures() {
        QFETCH(QString, url);
        QFETCH(QString, message);
        Fixture f;
        const QString parent = f.folder(QStringLiteral("p"));
        // Created for every row, though only the "exists" row derives the name "taken" and
        // collides with it.
        f.folder(QStringLiteral("p/taken"));
        QString error;
        try {
            await(f.cubit.cloneFromUrl(url, std::nullopt, parent));
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(error.startsWith(message.chopped(1)), qPrintable(error));
        else
            QCOMPARE(error, message);
        // A clone that fails must not leave a project linked in the backend.
        QVERIFY(f.standin.requestsTo("POST", "/api/v1/project/link").isEmpty());
    }

    // The credential reaches git through its environment, scoped to the host, and never
    // appears on the command line or in the log.
    void credentialStaysOffTheCommandLine() {
        Fixture f;
        QTemporaryDir bin;
        const QString record = bin.path() + QStringLiteral("/record.txt");
        QFile script(bin.path() + QStringLiteral("/git"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script takes git's place and writes down what it was given. The first echo truncates
        // the record, so the file describes only the latest call. The empty loop leaves the last
        // argument in $last, and creating that folder imitates the result of a successful clone.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"args: $*\" > '%1'\n"
                                    "echo \"prompt: $GIT_TERMINAL_PROMPT\" >> '%1'\n"
                                    "echo \"count: $GIT_CONFIG_COUNT\" >> '%1'\n"
                                    "echo \"key: $GIT_CONFIG_KEY_1\" >> '%1'\n"
                                    "for last; do :; done\n"
                                    "mkdir -p \"$last\"\n")
                         .arg(record)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // The script's folder goes in front, so it is found before the real git, while the shell
        // tools the script needs are still reachable.
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        WorkspaceStore::of(f.standin).gitCredentials["git.example.com"] =
            Json{{"username", "me"}, {"password", "s3cret"}};
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);

        DebugLog::startCapture();
        await(f.cubit.cloneFromUrl(QStringLiteral("https://me:pw@git.example.com/team/kite.git"),
                                   std::nullopt, f.folder(QStringLiteral("c"))));
        const QString logged = DebugLog::captured().join(QLatin1Char('\n'));
        DebugLog::stopCapture();
        // Put back before the checks, because a failing QVERIFY leaves the test at once and later
        // tests would then run the script instead of git.
        qputenv("PATH", path);

        const QString recorded = QString::fromUtf8(readFile(record));
        // The user and password typed into the URL are gone, and "--" ends the options, so nothing
        // after it can be read as one. The target is the bare name "kite", relative to the working
        // directory.
        QVERIFY2(recorded.contains("args: clone -- https://git.example.com/team/kite.git kite"),
                 qPrintable(recorded));
        QVERIFY(recorded.contains("prompt: 0"));
        QVERIFY(recorded.contains("count: 2"));
        // Configuration entries passed through the environment are numbered from 0, so key 1 is
        // the second of the two counted above. The URL inside the key limits the helper to that
        // host.
        QVERIFY(recorded.contains("key: credential.https://git.example.com.helper"));
        QVERIFY(!recorded.section('\n', 0, 0).contains("pw"));
        QVERIFY(!logged.contains("pw@") && !logged.contains("s3cret"));
        QVERIFY2(logged.contains("[ProjectCubit] git clone https://git.example.com/team/kite.git → "),
                 qPrintable(logged));
    }

    // A credential reaches git only for the URL's own host: a redirect to another host gets
    // nothing, and a password typed into the URL is on no command line and not in the clone's
    // configuration.
    void credentialReachesOnlyItsHost_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("redirect");
        QTest::newRow("backend credential, redirect to another host") << false << true;
        QTest::newRow("typed password, redirect to another host") << true << true;
        QTest::newRow("backend credential, asked by its host") << false << false;
        QTest::newRow("typed password, asked by its host") << true << false;
    }
    void credentialReachesOnlyItsHost() {
        QFETCH(bool, typed);
        QFETCH(bool, redirect);
        Fixture f;
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);
        const QHostAddress first(QStringLiteral("127.0.0.1"));
        const QHostAddress second(QStringLiteral("127.0.0.2"));
        GitHost origin;
        GitHost other;
        QVERIFY(origin.start(first));
        QVERIFY(other.start(second));
        const QString remotes = f.folder(QStringLiteral("served/team"));
        // makeOrigin returns served/team/Origin.GIT. Renaming it to kite.git makes it match the
        // path in GitHost::url(), and the served root is then the parent of "team".
        QVERIFY(QDir(remotes).rename(QFileInfo(makeOrigin(remotes)).fileName(), QStringLiteral("kite.git")));
        origin.root = QFileInfo(remotes).absolutePath();
        // The other host serves the same repository to anyone: a header that followed the
        // redirect would show on its every request.
        other.root = origin.root;
        const QByteArray password = typed ? "typed-pw-9" : "backend-pw-9";
        const QByteArray basic = "Basic " + QByteArray("me:" + password).toBase64();
        origin.expectedAuthorization = basic;
        if (redirect)
            origin.redirectTo =
                QStringLiteral("https://%1:%2").arg(second.toString()).arg(other.server.port());
        // With a typed password the backend holds no credential, so the URL is the only place the
        // password can come from.
        if (!typed)
            WorkspaceStore::of(f.standin).gitCredentials[first.toString()] =
                Json{{"username", "me"}, {"password", QString::fromLatin1(password).toStdString()}};
        // Turns off git's certificate check for the test servers. The git process inherits the
        // environment, so this must be set before the clone starts.
        const QByteArray noVerify = qgetenv("GIT_SSL_NO_VERIFY");
        qputenv("GIT_SSL_NO_VERIFY", "1");
        const QString parent = f.folder(QStringLiteral("clones"));
        QString error;
        // The error is kept rather than thrown on, so the environment variable is reset even when
        // the clone fails; the checks below look at it afterwards.
        try {
            await(
                f.cubit.cloneFromUrl(origin.url(first, typed ? QStringLiteral("me:") + password : QString()),
                                     std::nullopt, parent));
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        qputenv("GIT_SSL_NO_VERIFY", noVerify);

        // Without at least one recorded request, the checks for an absent password would pass
        // without proving anything.
        QVERIFY(!origin.authorizations.isEmpty());
        QVERIFY2(!origin.commandLines.contains(password), origin.commandLines.constData());
        if (redirect) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(QFile::exists(parent + QStringLiteral("/kite/README.md")));
            // A clone needs one request for the refs and at least one more for the objects, so
            // fewer than two would mean the transfer did not run through this host.
            QVERIFY(other.authorizations.size() >= 2);
            // The first host redirects before it would ask for a credential and the second never
            // asks, so neither may have been sent one.
            for (const QByteArray& sent : other.authorizations + origin.authorizations)
                QVERIFY2(sent.isEmpty(), sent.constData());
            QVERIFY(!other.commandLines.contains(password));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // The first request may arrive without a credential and be refused; the latest one
            // must carry exactly the expected header.
            QCOMPARE(origin.authorizations.last(), basic);
            QVERIFY(QFile::exists(parent + QStringLiteral("/kite/README.md")));
            const QByteArray config = readFile(parent + QStringLiteral("/kite/.git/config"));
            // The newline in the search text ensures that the stored URL ends there, and the URL
            // is built without user information, so a typed name or password would break the
            // match.
            QVERIFY2(config.contains("url = " + origin.url(first).toUtf8() + '\n'), config.constData());
            QVERIFY(!config.contains(password));
        }
    }

    void hostWorkspaceFolder() {
        const QByteArray profile = qgetenv("USERPROFILE");
        const QByteArray home = qgetenv("HOME");
        // With this variable gone, HOME is the only one of the two that can supply the home
        // folder.
        qunsetenv("USERPROFILE");
        qputenv("HOME", "/home/me");
        Project p;
        p.projectId = QStringLiteral("p1");
        QCOMPARE(ProjectCubit::hostWorkspacePathFor(p),
                 std::optional<QString>("/home/me/kestrova-files/projects/p1"));
        // Begins with the accepted folder but resolves to /etc, so comparing the prefix alone
        // would not be enough to reject it.
        p.sandboxWorkspacePath = QStringLiteral("/kestrova-files/../../etc");
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(p));
        p.sandboxWorkspacePath = QStringLiteral("/workspace/p1");
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(p));
        // The id becomes a path segment, and "../x" would climb out of the projects folder. The
        // sandbox path is cleared below so that the id alone causes the refusal.
        p.projectId = QStringLiteral("../x");
        p.sandboxWorkspacePath.reset();
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(p));
        // An explicit host path wins even though the id is still "../x", and it is returned
        // unchanged, backslashes included.
        p.hostProjectPath = QStringLiteral("C:\\src\\kite");
        QCOMPARE(ProjectCubit::hostWorkspacePathFor(p), std::optional<QString>("C:\\src\\kite"));
        qputenv("HOME", home);
        // qgetenv gives a null array for a variable that was not set; in that case it stays unset
        // instead of coming back as an empty one.
        if (!profile.isNull())
            qputenv("USERPROFILE", profile);
    }
};

KS_TEST_GUILESS_MAIN(TstProjectFolders)
} // namespace KS_TEST_UNIT

#include "tst_project_folders.moc"
