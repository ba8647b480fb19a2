/*
 * Turns bursts of file changes under one folder into single re-index requests. watch() replaces
 * the previous watch, changes outside ignored folders go to _schedule(), and its timer sends the
 * request once no further change has restarted it. stop() ends both the watch and a pending
 * request, and it also runs before a new watch and on destruction.
 */
#include "project_state/project_reindex_watcher.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/recursive_dir_watcher.h"

#include <QDir>
#include <QFileInfo>

namespace ks::inline project {

namespace {
const char kProjectReindexWatcherPrefix[] = "[ReindexWatcher]";

const char* const kIgnored[] = {".git",  ".ks",      "node_modules", ".dart_tool", "build",
                                "dist",  "target",   ".idea",        ".gradle",    "__pycache__",
                                ".venv", "venv",     ".next",        "out",        "bin",
                                "obj",   "coverage", ".pytest_cache"};

QString normalised(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The size check keeps a lone "/" from being cut to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

ProjectReindexWatcher::ProjectReindexWatcher(BackendSession& backend, QObject* parent)
    : QObject(parent), m_backend(backend) {}

ProjectReindexWatcher::~ProjectReindexWatcher() {
    stop();
}

// With "C:\app\build\x.o" under "C:/app/", below is "/build/x.o", which contains "/build/" and is
// ignored; "/builder/x.o" is not. The endsWith test catches the folder itself, and equally a file
// of that name. A path outside the watched folder is tested whole.
bool ProjectReindexWatcher::_isIgnored(const QString& path, const QString& watchedFolder) {
    const QString full = normalised(path);
    const QString base = normalised(watchedFolder);
    // The part below the watched folder, with a leading "/" so that whole pieces match.
    QString below = full;
    if (!base.isEmpty() && (full == base || full.startsWith(base + QLatin1Char('/'))))
        below = full.mid(base.size());
    for (const char* name : kIgnored) {
        const QString piece = QLatin1Char('/') + QLatin1String(name);
        if (below.contains(piece + QLatin1Char('/')) || below.endsWith(piece))
            return true;
    }
    return false;
}

void ProjectReindexWatcher::watch(const QString& projectId, const QString& folder) {
    // The same project keeps its watch only while its folder is the same: after a re-link the
    // old folder's changes must stop counting and the new one's must start.
    if (m_projectId == projectId && m_watch && m_folder == QFileInfo(folder).absoluteFilePath())
        return;
    // Also drops a pending timer, which would otherwise fire with the new project's id for a
    // change in the old folder.
    stop();
    m_projectId = projectId;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    auto watcher = std::make_unique<RecursiveDirWatcher>();
    const QString root = QFileInfo(folder).absoluteFilePath();
    // The filter captures root because m_folder is still empty at this point; it is set only once
    // the start has succeeded.
    const bool started = watcher->start(root, [root](const QString& sub) { return _isIgnored(sub, root); });
    if (!started) {
        DebugLog::line(kProjectReindexWatcherPrefix,
                       QStringLiteral("could not watch ") + folder + QStringLiteral(": ") + watcher->error());
        return;
    }
    m_folder = root;
    connect(watcher.get(), &RecursiveDirWatcher::changed, this, [this](const QString& path) {
        if (!_isIgnored(path, m_folder))
            _schedule();
    });
    m_watch = std::move(watcher);
    DebugLog::line(kProjectReindexWatcherPrefix,
                   QStringLiteral("watching ") + folder + QStringLiteral(" for ") + projectId);
}

// A new change replaces the waiting timer, so changes at 0, 4 and 9 s lead to one request at 15 s.
void ProjectReindexWatcher::_schedule() {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = Clock::instance().createPause(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &KsTimer::timeout, this, [this] {
        if (!m_projectId)
            return;
        DebugLog::line(kProjectReindexWatcherPrefix,
                       QStringLiteral("changes settled → reindex ") + *m_projectId);
        m_backend.client<ProjectApi>().reindexProject(*m_projectId);
    });
    m_timer->start(kDebounceMs);
}

// A change still waiting to settle is discarded, not sent. Clearing the id and folder makes a
// later watch() for the same project start afresh.
void ProjectReindexWatcher::stop() {
    m_watch.reset();
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
    m_projectId.reset();
    m_folder.clear();
}

} // namespace ks::inline project

#include "moc_project_reindex_watcher.cpp"
