#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace ks::inline shared {

// Watches one folder and everything below it for every kind of change (create, modify,
// delete, move), one kernel watch per folder; folders that appear later are picked up.
// Linux uses inotify; elsewhere `start` reports that it cannot watch.
class RecursiveDirWatcher : public QObject {
    Q_OBJECT
public:
    // Folders for which this answers true are neither watched nor descended into.
    using SkipFolder = std::function<bool(const QString& absolutePath)>;

    explicit RecursiveDirWatcher(QObject* parent = nullptr);
    ~RecursiveDirWatcher() override;

    // Starts watching; false with `error()` set when the watch cannot start.
    bool start(const QString& root, SkipFolder skip = {});
    void stop();
    QString error() const { return m_error; }
    int watchedFolderCount() const { return int(m_paths.size()); }

Q_SIGNALS:
    // The absolute path of what changed; the root itself when the kernel dropped events.
    void changed(const QString& path);

private:
    void addTree(const QString& folder);
    void addFolder(const QString& folder);
    void readEvents();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_paths; // watch descriptor → folder
    SkipFolder m_skip;
    QString m_error;
    QString m_root;
};

} // namespace ks::inline shared
