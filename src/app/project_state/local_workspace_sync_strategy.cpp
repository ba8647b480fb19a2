/*
 * Exports a project's context document into a folder of its own. sync picks and creates the
 * folder, checks where it really lies, then renders and writes one file after another. The path is
 * checked twice: exportFolder compares the text of the path before anything is created, and sync
 * compares the resolved paths afterwards, because links can be resolved only once the folder
 * exists. The markdown builders only turn the document into bytes and touch no disk. A failure is
 * logged and passed on to the caller.
 */
#include "project_state/local_workspace_sync_strategy.h"

#include "shared/app_paths.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/host_path.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace ks::inline project {

namespace {
void writeFile(const QString& path, const QByteArray& content) {
    // A link put in the folder would take the write wherever it points (the save replaces the
    // link's target, not the link).
    if (QFileInfo(path).isSymLink())
        throw PlainException(QStringLiteral("not writing through a link: ") + path);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed save leaves
    // the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlainException(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                             file.errorString());
    // The result needs no check here: QSaveFile remembers a failed write and commit() then returns
    // false.
    file.write(content);
    if (!file.commit())
        throw PlainException(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                             file.errorString());
}

QString logTime(const std::optional<QDateTime>& at) {
    if (!at)
        return QStringLiteral("?");
    const QDateTime local = at->toLocalTime();
    // Only the minutes are padded and the year is left out: 5 March, 09:07 local time gives "3/5
    // 9:07".
    return QStringLiteral("%1/%2 %3:%4")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour())
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}
} // namespace

QString LocalWorkspaceSyncStrategy::exportFolder(const QString& projectId) {
    const QString base = AppPaths::supportDir() + QStringLiteral("/kestrova/projects");
    if (!HostPath::isSafeName(projectId))
        throw PlainException(QStringLiteral("not a valid project id for the export: ") + projectId);
    const QString folder = base + QLatin1Char('/') + projectId;
    const QString cleanBase = QDir::cleanPath(QFileInfo(base).absoluteFilePath());
    const QString cleanFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The slash matters: without it a sibling such as "projects-old" would pass as lying inside
    // "projects".
    if (!cleanFolder.startsWith(cleanBase + QLatin1Char('/')))
        throw PlainException(QStringLiteral("export folder escapes its base: ") + projectId);
    return folder;
}

QByteArray LocalWorkspaceSyncStrategy::recentLogsMarkdown(const ProjectContextDoc& doc) {
    QString out = QStringLiteral("# Recent Activity\n\n");
    for (const LogEntry& entry : doc.recentLogs)
        out += QStringLiteral("- ") + logTime(entry.createdAt) + QStringLiteral(" — ") +
               entry.content.value_or(QStringLiteral("(no content)")) + QLatin1Char('\n');
    return out.toUtf8();
}

QByteArray LocalWorkspaceSyncStrategy::plansMarkdown(const ProjectContextDoc& doc) {
    QString out = QStringLiteral("# Plans\n\n");
    for (const PlanSummary& plan : doc.activePlans) {
        out += QStringLiteral("## ") + plan.title.value_or(QStringLiteral("(untitled)")) +
               QStringLiteral(" [") + plan.status.value_or(QStringLiteral("?")) + QStringLiteral("]\n");
        for (const QString& objective : plan.objectives)
            out += QStringLiteral("- ") + objective + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray LocalWorkspaceSyncStrategy::openTasksMarkdown(const ProjectContextDoc& doc) {
    QString out = QStringLiteral("# Open Tasks\n\n");
    // A task with priority "high" and text "Ship" becomes "- [ ] [HIGH] Ship"; a missing priority
    // shows as "?".
    for (const TaskSummary& task : doc.openTasks)
        out += QStringLiteral("- [ ] [") + (task.priority ? task.priority->toUpper() : QStringLiteral("?")) +
               QStringLiteral("] ") + task.text.value_or(QStringLiteral("(no text)")) + QLatin1Char('\n');
    return out.toUtf8();
}

QByteArray LocalWorkspaceSyncStrategy::notesMarkdown(const ProjectContextDoc& doc) {
    QString out = QStringLiteral("# Notes\n\n");
    // An empty list gets a placeholder line here, while the other summaries are left with just
    // their heading.
    if (doc.recentNoteTitles.isEmpty())
        out += QStringLiteral("(no notes)\n");
    for (const QString& title : doc.recentNoteTitles)
        out += QStringLiteral("- ") + title + QLatin1Char('\n');
    return out.toUtf8();
}

QCoro::Task<void> LocalWorkspaceSyncStrategy::sync(QString projectId, ProjectContextDoc doc) {
    // The body awaits nothing, so with QCoro's eagerly started tasks the files are written before
    // the call returns; an exception waits in the task until it is awaited.
    try {
        const QString folder = exportFolder(projectId);
        if (!QDir().mkpath(folder))
            throw PlainException(QStringLiteral("cannot create ") + folder);
        // A link placed in the base, as the project's folder or above it, must not carry the
        // export out of the base.
        const QString realBase =
            QFileInfo(AppPaths::supportDir() + QStringLiteral("/kestrova/projects")).canonicalFilePath();
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        // canonicalFilePath() is empty for a path that does not exist. Both sides are resolved, so
        // a link above the support folder changes nothing, while a project folder that is itself a
        // link resolves to something other than base plus id and is refused.
        if (realBase.isEmpty() || realFolder != QDir(realBase).filePath(projectId))
            throw PlainException(QStringLiteral("export folder leaves its base through a link: ") + folder);
        writeFile(folder + QStringLiteral("/project.json"), json::dumpIndented(doc.toJson(), 2) + '\n');
        writeFile(folder + QStringLiteral("/recent-logs.md"), recentLogsMarkdown(doc));
        writeFile(folder + QStringLiteral("/plans-summary.md"), plansMarkdown(doc));
        writeFile(folder + QStringLiteral("/open-tasks.md"), openTasksMarkdown(doc));
        writeFile(folder + QStringLiteral("/notes.md"), notesMarkdown(doc));
        DebugLog::line(QStringLiteral("[WorkspaceSync] synced ") + projectId + QStringLiteral(" to ") +
                       folder);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[WorkspaceSync] failed to sync ") + projectId + QStringLiteral(": ") +
                       errorText(e));
        throw;
    }
    co_return;
}

} // namespace ks::inline project
