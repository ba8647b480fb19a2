#pragma once

#include "home_state/notes_base_cubit.h"

namespace ks::inline home {

// The notes of one project, fixed for the holder's life.
class ProjectNotesCubit : public NotesBaseCubit {
    Q_OBJECT
public:
    ProjectNotesCubit(QString projectId, BackendSession& backend, QObject* parent = nullptr)
        : NotesBaseCubit(backend, parent), m_projectId(std::move(projectId)) {}
    QString projectId() const override { return m_projectId; }

protected:
    QString logPrefix() const override { return QStringLiteral("[ProjectNotesCubit]"); }

private:
    const QString m_projectId;
};

} // namespace ks::inline home
