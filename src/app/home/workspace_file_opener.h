#pragma once

#include "shared/singleton.h"

#include <QObject>
#include <QString>

namespace ks::inline home {

// Broadcasts host files that are to be shown in the workspace. A path reaches the listeners
// after the sender's step, never inside `open`; a path sent while nobody listens is lost.
class WorkspaceFileOpener : public QObject {
    Q_OBJECT
public:
    static WorkspaceFileOpener& instance() { return Singleton<WorkspaceFileOpener>::instance(); }

    void open(const QString& path);

Q_SIGNALS:
    void onOpen(const QString& path);

private:
    friend class Singleton<WorkspaceFileOpener>;
    WorkspaceFileOpener() = default;
};

} // namespace ks::inline home
