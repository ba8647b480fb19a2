#pragma once

#include "shared/singleton.h"

#include <QObject>

// Broadcasts that a tool changed project data, so that every project view reloads.
class ProjectChangeNotifier : public QObject {
    Q_OBJECT
public:
    static ProjectChangeNotifier& instance() { return Singleton<ProjectChangeNotifier>::instance(); }

    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    friend class Singleton<ProjectChangeNotifier>;
    ProjectChangeNotifier() = default;
};
