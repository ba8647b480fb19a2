#pragma once

#include "shared/broadcast.h"
#include "shared/singleton.h"

namespace ks::inline home {

// Broadcasts that the notes changed (a reply was pinned), so that note lists reload.
class NoteChangeNotifier : public Broadcast {
    Q_OBJECT
public:
    static NoteChangeNotifier& instance() { return Singleton<NoteChangeNotifier>::instance(); }

private:
    friend class Singleton<NoteChangeNotifier>;
    NoteChangeNotifier() = default;
};

} // namespace ks::inline home
