// The host-folder routines of the project holder: linking and cloning folders, where a
// project lives on this machine and the automatic git initialisation.

#include "api/account_api.h"
#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_state/project_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/host_path.h"
#include "shared/preferences.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QUrl>

namespace ks::inline project {

namespace {
const char kPrefix[] = "[ProjectCubit]";

void writeProjectFile(const QString& path, const Json& content) {
    QSaveFile file(path);
    // Each step runs only if the one before it worked. Without a commit QSaveFile throws its
    // temporary file away and an existing project file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(json::dump(content)) < 0 || !file.commit())
        throw PlainException(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                             file.errorString());
}

// Whether the folder or one above it already holds a repository: a new one inside would
// be nested in the user's existing work tree.
bool insideGitWorkTree(const QString& folder) {
    QDir dir(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        // Tests for existence, not for a folder, because in linked work trees and submodules
        // ".git" is a plain file.
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git"))))
            return true;
        // cdUp() fails at the root, which ends the loop. For /work/app with a repository in /work
        // the first turn finds nothing and the second returns true.
        if (!dir.cdUp())
            return false;
    }
}

// The URL as it may be shown and logged: without any user name or password in it.
QString shownUrl(const QString& url) {
    // An address that cannot be parsed as a URL, or that has no user part, comes back unchanged.
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.userInfo().isEmpty())
        return parsed.adjusted(QUrl::RemoveUserInfo).toString();
    return url;
}

// Gives git a credential for the URL's exact scheme, host and port only. It travels in git's
// environment (readable by this user alone), never on a command line, and git asks for it only
// when that host wants it: after a redirect to another host git asks again for the new host,
// which this helper does not answer, so the credential never follows a redirect. The user's own
// helpers are set aside for that host so that the given credential is the one used.
void giveCredential(QProcessEnvironment& environment, const QUrl& url, const QString& username,
                    const QString& password) {
    // A line break would let a value add fields of its own to git's credential exchange.
    for (const QString& value : {username, password})
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
            value.contains(QChar(0))) {
            // The clone still goes ahead, only without this credential.
            DebugLog::line(kPrefix, QStringLiteral("git credential not used: it holds a line break"));
            return;
        }
    // The authority keeps an explicit port, so a credential set up for port 8443 is not offered to
    // the same host on another port.
    const QString key =
        QStringLiteral("credential.%1://%2.helper")
            .arg(url.scheme(), url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded));
    // Git reads this many numbered key and value pairs from its environment, so the count must be
    // raised along with any pair added below. An inherited count is overwritten.
    environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("2"));
    environment.insert(QStringLiteral("GIT_CONFIG_KEY_0"), key);
    environment.insert(QStringLiteral("GIT_CONFIG_VALUE_0"), QString());
    environment.insert(QStringLiteral("GIT_CONFIG_KEY_1"), key);
    // The leading "!" makes git run the value as a shell command, with the operation added as its
    // argument. Only "get" is answered; "store" and "erase" print nothing. The shell reads name
    // and password from the environment when it runs, so the configuration text itself does not
    // contain them.
    environment.insert(QStringLiteral("GIT_CONFIG_VALUE_1"),
                       QStringLiteral("!f() { test \"$1\" = get && printf 'username=%s\\npassword=%s\\n' "
                                      "\"$KS_GIT_USERNAME\" \"$KS_GIT_PASSWORD\"; }; f"));
    environment.insert(QStringLiteral("KS_GIT_USERNAME"), username);
    environment.insert(QStringLiteral("KS_GIT_PASSWORD"), password);
}

// `error` is filled only when git could not be started and `errorOutput` only when it was. The
// exit code is -1 until a normal exit supplies a real one.
struct GitRun {
    bool started = false;
    int exitCode = -1;
    QString error;
    QString errorOutput;
};

// The arguments go to git as a list without a shell, so spaces and quotes in paths need no
// escaping. All parameters are taken by value because the coroutine outlives the call that started
// it.
QCoro::Task<GitRun> runGit(QString workingFolder, QStringList arguments, QProcessEnvironment environment) {
    QProcess git;
    git.setWorkingDirectory(workingFolder);
    git.setProcessEnvironment(environment);
    const QString program = QStringLiteral("git");
    GitRun run;
    run.started = co_await qCoro(git).start(program, arguments);
    if (!run.started) {
        run.error = git.errorString();
        co_return run;
    }
    // A clone may take long; the wait is bounded only so that a hung git cannot hang us.
    co_await qCoro(git).waitForFinished(30 * 60 * 1000);
    // After a crash exitCode() means nothing, so -1 is used; callers treat every value but 0 as
    // failure.
    run.exitCode = git.exitStatus() == QProcess::NormalExit ? git.exitCode() : -1;
    run.errorOutput = QString::fromUtf8(git.readAllStandardError());
    co_return run;
}
} // namespace

// ---- link and clone ------------------------------------------------------------------------

QCoro::Task<void> ProjectCubit::linkProject(QString hostProjectPath, QString name,
                                            std::optional<QString> projectId) {
    QPointer<ProjectCubit> self(this);
    if (const auto* list = std::get_if<ProjectsLoaded>(&state()))
        emitState(list->copyWith(std::nullopt, true));
    try {
        ProjectApi& api = m_api;
        // The backend comes first because its answer supplies the content of the project file. A
        // failure in the folder steps after it does not undo the link.
        const Json answer = co_await api.linkProject(hostProjectPath, name, projectId);
        const auto projectJson = answer.find("project");
        if (projectJson == answer.end() || !projectJson->is_object())
            throw FormatException(QStringLiteral("\"project\": expected Map"));
        const Project linked = Project::fromJson(*projectJson);

        const QString ksFolder = HostPath::join(hostProjectPath, QStringLiteral(".ks"));
        if (!QDir().mkpath(ksFolder))
            throw PlainException(QStringLiteral("cannot create ") + ksFolder);
        // The local content wins and only one of the two files is written; when the answer has
        // neither, just the folder is made.
        if (answer.contains("localKsFileContent"))
            writeProjectFile(HostPath::join(ksFolder, QStringLiteral("project.local.json")),
                             answer["localKsFileContent"]);
        else if (answer.contains("ksFileContent"))
            writeProjectFile(HostPath::join(ksFolder, QStringLiteral("project.json")),
                             answer["ksFileContent"]);

        co_await maybeAutoGitInit(hostProjectPath);
        // By now the folder work is complete; without a holder only the list, the signal and the
        // open are left out.
        if (!self)
            co_return;
        // Puts the linked project in front and drops any older entry with its id: relinking B in
        // [A, B] gives [B, A], with B's new data.
        std::vector<Project> next{linked};
        for (const Project& p : m_cachedProjects)
            if (p.projectId != linked.projectId)
                next.push_back(p);
        m_cachedProjects = std::move(next);
        Q_EMIT projectLinked(linked.projectId, linked.name);
        co_await selectProject(linked.projectId);
    } catch (...) {
        if (self) {
            if (const auto* list = std::get_if<ProjectsLoaded>(&state()))
                emitState(list->copyWith(std::nullopt, false));
        }
        throw;
    }
}

QCoro::Task<void> ProjectCubit::linkProject(QString hostProjectPath, QString name) {
    return linkProject(std::move(hostProjectPath), std::move(name), std::optional<QString>());
}

QCoro::Task<QString> ProjectCubit::cloneFromUrl(QString url, std::optional<QString> branch,
                                                QString parentFolder) {
    QPointer<ProjectCubit> self(this);
    url = url.trimmed();
    if (url.isEmpty())
        throw PlainException(QStringLiteral("Remote URL is required."));
    if (branch)
        branch = branch->trimmed();
    // A branch of nothing but spaces counts as none, and git then checks out the remote's default
    // branch.
    if (branch && branch->isEmpty())
        branch.reset();
    const QUrl parsed(url);
    // Empty when the address does not parse as a URL with a host; in that case git is given no
    // credential further down.
    const QString host = parsed.isValid() ? parsed.host() : QString();
    const QStringList pieces = HostPath::split(url);
    QString repoName = pieces.isEmpty() ? QString() : pieces.last();
    // Removes the four characters of the suffix in any letter case: "tool.git" and "tool.GIT" both
    // give "tool". A last piece that is just ".git" becomes empty and is refused next.
    if (repoName.endsWith(QLatin1String(".git"), Qt::CaseInsensitive))
        repoName.chop(4);
    // "." and ".." would make the parent folder, or the one above it, the target of the clone.
    if (repoName.isEmpty() || repoName == QLatin1String("..") || repoName == QLatin1String("."))
        throw PlainException(QStringLiteral("Could not derive a repository name from the URL."));
    const QString target = HostPath::join(parentFolder, repoName);
    // Checked before any credential is requested. Git itself would accept an existing empty
    // folder; this refuses every existing one.
    if (QFileInfo::exists(target))
        throw PlainException(QStringLiteral("A folder named \"") + repoName +
                             QStringLiteral("\" already exists in the selected location."));

    std::optional<QString> credentialProject;
    // The open project's id goes along with the credential request unless it is the default
    // project; otherwise an empty id is sent.
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&state()))
        if (detail->project.projectId != QLatin1String(Project::kDefaultId))
            credentialProject = detail->project.projectId;
    const QString protocol = QStringLiteral("https");
    const QString credentialProjectId = credentialProject.value_or(QString());
    AccountApi& account = m_backend.client<AccountApi>();
    const std::optional<QMap<QString, QString>> credential =
        co_await account.getGitCredential(host, protocol, credentialProjectId);
    // With the holder gone nothing is cloned, and the empty path tells the caller so.
    if (!self)
        co_return QString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nobody can answer a prompt on a terminal here, so git has to fail when a credential is
    // missing instead of waiting for input.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // A password typed into the URL leaves it before git sees it: on git's command line (and
    // its helpers') any user of the machine could read it, and git would keep it in the new
    // repository's configuration. It is given to git like the backend's credential.
    QString cloneUrl = url;
    std::optional<std::pair<QString, QString>> given;
    // A password in the URL takes precedence over the backend's credential. It is decoded, because
    // git expects the plain value: "p%40ss" is handed over as "p@ss".
    if (parsed.isValid() && !parsed.password().isEmpty() && !host.isEmpty()) {
        given = std::pair(parsed.userName(QUrl::FullyDecoded), parsed.password(QUrl::FullyDecoded));
        cloneUrl = parsed.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
    } else if (credential && parsed.scheme() == QLatin1String("https") && !host.isEmpty()) {
        given = std::pair(credential->value(QStringLiteral("username")),
                          credential->value(QStringLiteral("password")));
    }
    if (given)
        giveCredential(environment, parsed, given->first, given->second);
    QStringList arguments{QStringLiteral("clone")};
    if (branch)
        arguments << QStringLiteral("-b") << *branch;
    // "--" ends the options, so an address that begins with a dash is not read as one. Naming the
    // folder makes git create exactly `target` and not a name it derives itself.
    arguments << QStringLiteral("--") << cloneUrl << repoName;

    const GitRun run = co_await runGit(parentFolder, arguments, environment);
    const QString shown = shownUrl(url);
    if (!run.started) {
        DebugLog::line(kPrefix, QStringLiteral("clone failed to start for ") + shown + QStringLiteral(": ") +
                                    run.error);
        throw PlainException(QStringLiteral("Could not run git — is it installed and on PATH? (") +
                             run.error + QLatin1Char(')'));
    }
    if (run.exitCode != 0) {
        DebugLog::line(kPrefix,
                       QStringLiteral("git clone ") + shown + QStringLiteral(" → exit %1").arg(run.exitCode));
        const QString output = run.errorOutput.trimmed();
        if (output.isEmpty())
            throw PlainException(QStringLiteral("git clone failed (exit %1).").arg(run.exitCode));
        throw PlainException(QStringLiteral("git clone failed: ") + output);
    }
    DebugLog::line(kPrefix, QStringLiteral("git clone ") + shown + QStringLiteral(" → ") + target +
                                QStringLiteral(" (ok)"));
    // The clone is already on disk, so its path is returned even though it can no longer be
    // linked.
    if (!self)
        co_return target;
    // If linking fails, the exception goes to the caller and the cloned folder stays.
    co_await linkProject(target, repoName);
    co_return target;
}

QCoro::Task<std::optional<Json>> ProjectCubit::checkExistingProjectFile(QString folder) {
    try {
        const QString ksFolder = HostPath::join(folder, QStringLiteral(".ks"));
        if (!QFileInfo(ksFolder).isDir())
            co_return std::nullopt;
        // Same preference as in linkProject: the local file comes first. The first file that
        // exists decides; if it cannot be opened or parsed the answer is none, and the other file
        // is not tried.
        for (const char* name : {"project.local.json", "project.json"}) {
            QFile file(HostPath::join(ksFolder, QLatin1String(name)));
            if (!file.exists())
                continue;
            if (!file.open(QIODevice::ReadOnly))
                co_return std::nullopt;
            Json content = json::parseObject(file.readAll());
            co_return content;
        }
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

// ---- host folder and git -------------------------------------------------------------------

std::optional<QString> ProjectCubit::hostWorkspacePathFor(const Project& project) {
    if (project.hostProjectPath && !project.hostProjectPath->isEmpty())
        return *project.hostProjectPath;
    const std::optional<QString> home = HostPath::homeFolder();
    if (!home)
        return std::nullopt;
    QString sandbox = project.sandboxWorkspacePath.value_or(QString());
    if (sandbox.isEmpty()) {
        // The id is about to become part of a path, so it must be one plain folder name; with id
        // "abc" the sandbox path ends in "/projects/abc".
        if (!HostPath::isSafeName(project.projectId))
            return std::nullopt;
        sandbox = QLatin1String(HostPath::kSandboxRoot) + QStringLiteral("/projects/") + project.projectId;
    }
    return HostPath::sandboxToHost(*home, sandbox, HostPath::nativeStyle());
}

QCoro::Task<bool> ProjectCubit::isGitRepo(QString folder) {
    // Looks only at this folder and only for a ".git" folder. A ".git" file gives false here and
    // is caught by insideGitWorkTree afterwards.
    co_return QFileInfo(QDir(folder).filePath(QStringLiteral(".git"))).isDir();
}

// A missing git and a failing one both end in a log line and false; neither throws.
QCoro::Task<bool> ProjectCubit::initGitRepo(QString folder) {
    const QStringList arguments{QStringLiteral("init")};
    const GitRun run = co_await runGit(folder, arguments, QProcessEnvironment::systemEnvironment());
    if (!run.started) {
        DebugLog::line(kPrefix, QStringLiteral("git init skipped (git unavailable?): ") + run.error);
        co_return false;
    }
    if (run.exitCode == 0) {
        DebugLog::line(kPrefix, QStringLiteral("git init → ") + folder);
        co_return true;
    }
    DebugLog::line(kPrefix, QStringLiteral("git init failed (%1): ").arg(run.exitCode) + run.errorOutput);
    co_return false;
}

QCoro::Task<void> ProjectCubit::maybeAutoGitInit(std::optional<QString> folder) {
    try {
        if (!folder || folder->isEmpty())
            co_return;
        const auto enabled = Preferences::instance().readBool(QStringLiteral("gitInitEnabled"));
        // Only a setting that was read and is false turns this off; one that could not be read
        // leaves it on.
        if (enabled.ok() && !enabled.value)
            co_return;
        if (!QDir().mkpath(*folder))
            throw PlainException(QStringLiteral("cannot create ") + *folder);
        // Comes before the wider check so that a folder with its own repository, the ordinary case
        // after a clone, returns without a log line.
        if (co_await isGitRepo(*folder))
            co_return;
        if (insideGitWorkTree(*folder)) {
            DebugLog::line(kPrefix,
                           QStringLiteral("maybeAutoGitInit skipped: inside an existing repository: ") +
                               *folder);
            co_return;
        }
        co_await initGitRepo(*folder);
    } catch (const std::exception& e) {
        // Swallowed on purpose of the contract: linkProject and createProjectWithAi go on to open
        // the project whether or not git could be set up.
        DebugLog::line(kPrefix, QStringLiteral("maybeAutoGitInit skipped: ") + errorText(e));
    }
}

} // namespace ks::inline project
