#pragma once

#include "shared/broadcast.h"
#include "shared/singleton.h"

namespace ks::inline project {

// Broadcasts that a tool changed project data, so that every project view reloads.
class ProjectChangeNotifier : public Broadcast {
    Q_OBJECT
public:
    static ProjectChangeNotifier& instance() { return Singleton<ProjectChangeNotifier>::instance(); }

private:
    friend class Singleton<ProjectChangeNotifier>;
    ProjectChangeNotifier() = default;
};

} // namespace ks::inline project
