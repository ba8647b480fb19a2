#include "api/backend_session.h"
#include "project/project_cubit.h"
#include "routes/project_store.h"
#include "routes/workspace_store.h"
#include "shared/debug_log.h"
#include "shared/preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ks;

namespace {
void git(const QString& folder, const QStringList& arguments) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("git"), arguments);
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A bare repository with a commit on "main" and another on "dev".
QString makeOrigin(const QString& root) {
    const QString origin = root + QStringLiteral("/Origin.GIT");
    const QString work = root + QStringLiteral("/work");
    QDir().mkpath(origin);
    QDir().mkpath(work);
    git(origin, {"init", "--bare", "-q", "-b", "main"});
    git(work, {"init", "-q", "-b", "main"});
    QFile readme(work + QStringLiteral("/README.md"));
    readme.open(QIODevice::WriteOnly);
    readme.write("hello\n");
    readme.close();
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

struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    ProjectCubit cubit{env.backend()};
    QTemporaryDir disk;
    Fixture() { env.backend().setToken(QStringLiteral("tok")); }
    QString folder(const QString& name) {
        const QString path = disk.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
};
} // namespace

class TstProjectFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkWritesTheProjectFileAndInitialisesGit() {
        Fixture f;
        const QString folder = f.folder(QStringLiteral("kite"));
        QSignalSpy linked(&f.cubit, &ProjectCubit::projectLinked);
        await(f.cubit.linkProject(folder, QStringLiteral("Kite")));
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
        QCOMPARE((*await(ProjectCubit::checkExistingProjectFile(folder)))["projectId"], Json("old"));
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);
        // A backend answer with only the shared file writes that one.
        f.standin.script(
            "POST", "/api/v1/project/link",
            StandinReply::json(200, R"({"project":{"projectId":"p9","name":"Nine"},"ksFileContent":null})"));
        f.standin.script("GET", "/api/v1/project/p9", StandinReply::json(200, R"({"projectId":"p9"})"));
        ProjectStore::of(f.standin).addProject("Nine", "p9");
        await(f.cubit.linkProject(folder, QStringLiteral("Nine"), QStringLiteral("p9")));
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
        await(f.cubit.loadProjects());
        QStringList busy;
        QObject::connect(&f.cubit, &CubitBase::stateChanged, &f.cubit, [&] {
            if (const auto* list = std::get_if<ProjectsLoaded>(&f.cubit.state()))
                busy << (list->isProcessing ? "busy" : "idle");
        });
        f.standin.script("POST", "/api/v1/project/link", StandinReply::json(500, "{}"));
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.linkProject(f.folder("x"), "X")));
        QCOMPARE(busy, (QStringList{"busy", "idle"}));
    }

    void cloneFromALocalRepository() {
        Fixture f;
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);
        const QString origin = makeOrigin(f.folder(QStringLiteral("remote")));
        const QString parent = f.folder(QStringLiteral("clones"));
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
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"args: $*\" > '%1'\n"
                                    "echo \"prompt: $GIT_TERMINAL_PROMPT\" >> '%1'\n"
                                    "echo \"count: $GIT_CONFIG_COUNT\" >> '%1'\n"
                                    "echo \"key: $GIT_CONFIG_KEY_0\" >> '%1'\n"
                                    "echo \"value: $GIT_CONFIG_VALUE_0\" >> '%1'\n"
                                    "for last; do :; done\n"
                                    "mkdir -p \"$last\"\n")
                         .arg(record)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        WorkspaceStore::of(f.standin).gitCredentials["git.example.com"] =
            Json{{"username", "me"}, {"password", "s3cret"}};
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);

        DebugLog::startCapture();
        await(f.cubit.cloneFromUrl(QStringLiteral("https://me:pw@git.example.com/team/kite.git"),
                                   std::nullopt, f.folder(QStringLiteral("c"))));
        const QString logged = DebugLog::captured().join(QLatin1Char('\n'));
        DebugLog::stopCapture();
        qputenv("PATH", path);

        const QString recorded = QString::fromUtf8(readFile(record));
        QVERIFY2(recorded.contains("args: clone -- https://me:pw@git.example.com/team/kite.git kite"),
                 qPrintable(recorded));
        QVERIFY(recorded.contains("prompt: 0"));
        QVERIFY(recorded.contains("count: 1"));
        QVERIFY(recorded.contains("key: http.https://git.example.com/.extraHeader"));
        QVERIFY(recorded.contains("value: Authorization: Basic " + QByteArray("me:s3cret").toBase64()));
        QVERIFY(!recorded.section('\n', 0, 0).contains("s3cret"));
        QVERIFY(!logged.contains("pw@") && !logged.contains("s3cret"));
        QVERIFY2(logged.contains("[ProjectCubit] git clone https://git.example.com/team/kite.git → "),
                 qPrintable(logged));
    }

    void hostWorkspaceFolder() {
        const QByteArray profile = qgetenv("USERPROFILE");
        const QByteArray home = qgetenv("HOME");
        qunsetenv("USERPROFILE");
        qputenv("HOME", "/home/me");
        Project p;
        p.projectId = QStringLiteral("p1");
        QCOMPARE(ProjectCubit::hostWorkspacePathFor(p),
                 std::optional<QString>("/home/me/kestrova-files/projects/p1"));
        p.sandboxWorkspacePath = QStringLiteral("/kestrova-files/../../etc");
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(p));
        p.sandboxWorkspacePath = QStringLiteral("/workspace/p1");
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(p));
        p.projectId = QStringLiteral("../x");
        p.sandboxWorkspacePath.reset();
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(p));
        p.hostProjectPath = QStringLiteral("C:\\src\\kite");
        QCOMPARE(ProjectCubit::hostWorkspacePathFor(p), std::optional<QString>("C:\\src\\kite"));
        qputenv("HOME", home);
        if (!profile.isNull())
            qputenv("USERPROFILE", profile);
    }
};

QTEST_GUILESS_MAIN(TstProjectFolders)
#include "tst_project_folders.moc"
