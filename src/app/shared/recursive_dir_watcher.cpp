/*
 * Watches a folder tree by giving each folder its own inotify watch and turning the kernel's
 * events into the changed signal. start opens the descriptor and walks the tree; after that a
 * socket notifier calls readEvents when events are waiting. An event carries only a watch number
 * and a name, so m_paths is needed to get back to the full path. Folders that appear later are
 * added while events are read.
 */
#include "shared/recursive_dir_watcher.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace ks::inline shared {

RecursiveDirWatcher::RecursiveDirWatcher(QObject* parent) : QObject(parent) {}

RecursiveDirWatcher::~RecursiveDirWatcher() {
    stop();
}

#ifdef Q_OS_LINUX
namespace {
// These overlap on purpose of coverage: writing one new file can raise create, modify and
// close-write, so changed may be emitted several times for the same path.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
}

bool RecursiveDirWatcher::start(const QString& root, SkipFolder skip) {
    stop();
    m_error.clear();
    m_skip = std::move(skip);
    if (!QFileInfo(root).isDir()) {
        m_error = QStringLiteral("not a folder: ") + root;
        return false;
    }
    // Non-blocking lets readEvents read until nothing is left without hanging; close-on-exec keeps
    // the descriptor out of child programs.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RecursiveDirWatcher::readEvents);
    m_root = QFileInfo(root).absoluteFilePath();
    addTree(m_root);
    return true;
}

void RecursiveDirWatcher::stop() {
    // The notifier goes before the descriptor is closed, or it would go on listening to a number
    // the system may hand out again.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_paths.clear();
    m_root.clear();
}

void RecursiveDirWatcher::addFolder(const QString& folder) {
    // A folder that is already watched returns its old number, so after a move inside the tree the
    // insert below replaces the old path with the new one.
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kMask | IN_ONLYDIR);
    // A folder that went away meanwhile, or the watch limit: the rest still works.
    if (wd >= 0)
        m_paths.insert(wd, folder);
}

void RecursiveDirWatcher::addTree(const QString& folder) {
    // Watched before its children are listed, so a subfolder made in between still raises an
    // event. Links are left out of the listing, which keeps one that points upwards from causing
    // endless recursion.
    addFolder(folder);
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString child = it.next();
        if (m_skip && m_skip(child))
            continue;
        addTree(child);
    }
}

void RecursiveDirWatcher::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Advanced before any continue, so each path moves on. The name is padded: a 16-byte
            // header with len 16 steps 32 bytes.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // The kernel dropped events: something changed, no telling what.
            if (event->mask & IN_Q_OVERFLOW) {
                Q_EMIT changed(m_root);
                continue;
            }
            // The kernel has already dropped this watch, for instance because its folder was
            // deleted, so only the map entry is left to remove.
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            const QString folder = m_paths.value(event->wd);
            if (folder.isEmpty())
                continue;
            const QString path =
                event->len > 0 ? folder + QLatin1Char('/') + QFile::decodeName(event->name) : folder;
            // A folder can arrive with content, so its whole subtree is added. What is already
            // inside gets no signal of its own; the one for the folder stands for it. A skipped
            // folder is still announced, just not watched.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                !(m_skip && m_skip(path)))
                addTree(path);
            Q_EMIT changed(path);
        }
    }
}
#else
bool RecursiveDirWatcher::start(const QString& root, SkipFolder) {
    m_error = QStringLiteral("folder watch not available on this system: ") + root;
    return false;
}
void RecursiveDirWatcher::stop() {}
void RecursiveDirWatcher::addFolder(const QString&) {}
void RecursiveDirWatcher::addTree(const QString&) {}
void RecursiveDirWatcher::readEvents() {}
#endif

} // namespace ks::inline shared

#include "moc_recursive_dir_watcher.cpp"
