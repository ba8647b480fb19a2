#pragma once

#include "morvik_state/morvik_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline morvik {

// The learning content of one project: its courses and its generated lessons. Once content
// has been shown, a failed refresh never replaces it with an error or a spinner.
class MorvikCubit : public Cubit<MorvikState> {
    Q_OBJECT
public:
    MorvikCubit(BackendSession& backend, QString projectId, QObject* parent = nullptr);

    const QString& projectId() const { return m_projectId; }
    BackendSession& backend() const { return m_backend; }

    // Shows the spinner unless content is loaded, then fetches.
    QCoro::Task<void> load();
    // Fetches courses, then topics, and publishes both; never fails to its caller.
    QCoro::Task<void> _fetch();

private:
    BackendSession& m_backend;
    QString m_projectId;
};

} // namespace ks::inline morvik
