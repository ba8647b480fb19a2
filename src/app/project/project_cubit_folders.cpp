// The host-folder routines of the project holder: where a project lives on this machine and
// the automatic git initialisation of a new project folder.

#include "project/project_cubit.h"

#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <QCoro/QCoroProcess>

namespace {
const QString kSandboxRoot = QStringLiteral("/kestrova-files");

// The sandbox path below its root, or none when it is not inside the root or could climb
// out of it.
std::optional<QString> belowSandboxRoot(const QString& sandboxPath) {
    // The slash in the prefix test matters: "/kestrova-files2/a" starts with the root's text but
    // is another folder. The root itself passes and leaves an empty rest.
    if (sandboxPath != kSandboxRoot && !sandboxPath.startsWith(kSandboxRoot + QLatin1Char('/')))
        return std::nullopt;
    const QString rest = sandboxPath.mid(kSandboxRoot.size());
    for (const QString& part : rest.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return std::nullopt;
    // The rest keeps its leading slash, "/kestrova-files/projects/p1" gives "/projects/p1", so the
    // caller can append it to a folder name as it is.
    return rest;
}
} // namespace

// A linked host folder wins and is returned unchanged. Otherwise the sandbox path, or a default
// one made from the project id, is moved from the sandbox root to the folder "kestrova-files" in
// the user's home.
std::optional<QString> ProjectCubit::hostWorkspacePathFor(const Project& project) {
    if (project.hostProjectPath && !project.hostProjectPath->isEmpty())
        return *project.hostProjectPath;
    // USERPROFILE wins as soon as it is set, even to an empty text; HOME is read only when it is
    // not set at all.
    const QString home = qEnvironmentVariableIsSet("USERPROFILE") ? qEnvironmentVariable("USERPROFILE")
                                                                  : qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    QString sandbox = project.sandboxWorkspacePath.value_or(QString());
    if (sandbox.isEmpty()) {
        // The id becomes one folder name in the path, so an id with a separator or ".." is
        // refused. An empty id would name the shared "projects" folder itself.
        if (project.projectId.isEmpty() || project.projectId.contains(QLatin1Char('/')) ||
            project.projectId.contains(QLatin1Char('\\')) || project.projectId.contains(QLatin1String("..")))
            return std::nullopt;
        sandbox = kSandboxRoot + QStringLiteral("/projects/") + project.projectId;
    }
    const std::optional<QString> rest = belowSandboxRoot(sandbox);
    if (!rest)
        return std::nullopt;
    // With the home "/home/u" and the project id "p1" this gives
    // "/home/u/kestrova-files/projects/p1".
    QString path = home + QDir::separator() + QStringLiteral("kestrova-files") + *rest;
    return QDir::toNativeSeparators(path);
}

QCoro::Task<bool> ProjectCubit::isGitRepo(QString folder) {
    co_return QFileInfo(QDir(folder).filePath(QStringLiteral(".git"))).isDir();
}

QCoro::Task<bool> ProjectCubit::initGitRepo(QString folder) {
    QProcess git;
    git.setWorkingDirectory(folder);
    const QString program = QStringLiteral("git");
    const QStringList arguments{QStringLiteral("init")};
    const bool started = co_await qCoro(git).start(program, arguments);
    if (!started) {
        DebugLog::line(QStringLiteral("[ProjectCubit] git init skipped (git unavailable?): ") + git.errorString());
        co_return false;
    }
    co_await qCoro(git).waitForFinished(120'000);
    // An exit code means something only after a normal exit, so a crashed git must be ruled out
    // first.
    if (git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0) {
        DebugLog::line(QStringLiteral("[ProjectCubit] git init → ") + folder);
        co_return true;
    }
    DebugLog::line(QStringLiteral("[ProjectCubit] git init failed (%1): ").arg(git.exitCode()) +
                   QString::fromUtf8(git.readAllStandardError()));
    co_return false;
}

// The folder is taken by value, so the coroutine owns its text across the waits. Errors end in the
// log and do not reach the caller.
QCoro::Task<void> ProjectCubit::maybeAutoGitInit(std::optional<QString> folder) {
    try {
        if (!folder || folder->isEmpty())
            co_return;
        const auto enabled = Preferences::instance().readBool(QStringLiteral("gitInitEnabled"));
        // Only a setting that was read and is false stops here; one that cannot be read counts as
        // enabled.
        if (enabled.ok() && !enabled.value)
            co_return;
        // Creates missing parents too and succeeds when the folder exists. It must come before git
        // starts, which needs an existing working directory.
        if (!QDir().mkpath(*folder))
            throw PlainException(QStringLiteral("cannot create ") + *folder);
        if (co_await isGitRepo(*folder))
            co_return;
        co_await initGitRepo(*folder);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectCubit] maybeAutoGitInit skipped: ") + errorText(e));
    }
}
