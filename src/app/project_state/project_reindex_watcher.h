#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline shared {
class KsTimer;
class RecursiveDirWatcher;
} // namespace ks::inline shared

namespace ks::inline project {

// Watches the open project's linked folder and, once changes have settled for 6 s, asks the
// backend to re-index the project. Dependency, build-output and tool folders are ignored.
class ProjectReindexWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 6000;

    explicit ProjectReindexWatcher(BackendSession& backend, QObject* parent = nullptr);
    ~ProjectReindexWatcher() override;

    void watch(const QString& projectId, const QString& folder);
    void stop();

    // Whether a changed path lies in an ignored folder. Only the part below the watched
    // folder counts: a project kept under a folder called "bin" is still watched.
    static bool _isIgnored(const QString& path, const QString& watchedFolder);

private:
    void _schedule();

    BackendSession& m_backend;
    std::unique_ptr<RecursiveDirWatcher> m_watch;
    QPointer<KsTimer> m_timer;
    std::optional<QString> m_projectId;
    QString m_folder;
};

} // namespace ks::inline project
