#pragma once

#include "home_state/notes_base_cubit.h"

namespace ks::inline home {

// The user's notes that belong to no project.
class NotesCubit : public NotesBaseCubit {
    Q_OBJECT
public:
    explicit NotesCubit(BackendSession& backend, QObject* parent = nullptr)
        : NotesBaseCubit(backend, parent) {}
    QString projectId() const override { return {}; }

protected:
    QString logPrefix() const override { return QStringLiteral("[NotesCubit]"); }
};

} // namespace ks::inline home
