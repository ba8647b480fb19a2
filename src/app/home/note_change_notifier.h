#pragma once

#include "shared/singleton.h"

#include <QObject>

// Broadcasts that the notes changed (a reply was pinned), so that note lists reload.
class NoteChangeNotifier : public QObject {
    Q_OBJECT
public:
    static NoteChangeNotifier& instance() { return Singleton<NoteChangeNotifier>::instance(); }

    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    friend class Singleton<NoteChangeNotifier>;
    NoteChangeNotifier() = default;
};
