#pragma once

#include "shared/app_services.h"

#include <QObject>
#include <QString>

namespace ks::inline home {

// Broadcasts host files that are to be shown in the workspace. A path reaches the listeners
// after the sender's step, never inside `open`; a path sent while nobody listens is lost.
class WorkspaceFileOpener : public QObject {
    Q_OBJECT
public:
    static WorkspaceFileOpener& instance() { return AppServices::current().get<WorkspaceFileOpener>(); }
    WorkspaceFileOpener() = default;

    void open(const QString& path);

Q_SIGNALS:
    void onOpen(const QString& path);

private:
};

} // namespace ks::inline home
