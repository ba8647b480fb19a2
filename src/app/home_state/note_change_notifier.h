#pragma once

#include "shared/app_services.h"
#include "shared/broadcast.h"

namespace ks::inline home {

// Broadcasts that the notes changed (a reply was pinned), so that note lists reload.
class NoteChangeNotifier : public Broadcast {
    Q_OBJECT
public:
    static NoteChangeNotifier& instance() { return AppServices::current().get<NoteChangeNotifier>(); }
    NoteChangeNotifier() = default;

private:
};

} // namespace ks::inline home
