#pragma once

#include "shared/app_services.h"
#include "shared/broadcast.h"

namespace ks::inline project {

// Broadcasts that a tool changed project data, so that every project view reloads.
class ProjectChangeNotifier : public Broadcast {
    Q_OBJECT
public:
    static ProjectChangeNotifier& instance() { return AppServices::current().get<ProjectChangeNotifier>(); }
    ProjectChangeNotifier() = default;

private:
};

} // namespace ks::inline project
