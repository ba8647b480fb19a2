#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

// The user's decision on the iteration awaiting approval, shared by the banner and the view
// that both offer it. One decision runs at a time (both places show it busy), and each names
// the iteration it was taken on, so a late or repeated press never decides an iteration the
// user has not seen. A failed decision is dropped: the views stay as the last refresh left
// them and the user can decide again.
class CeoDecisions : public QObject {
    Q_OBJECT
public:
    CeoDecisions(ProjectCubit* projects, QString projectId, QObject* parent = nullptr);

    bool isBusy() const { return m_busy; }
    qint64 iteration() const { return m_iteration; }
    // The iteration now on screen.
    void setIteration(qint64 iteration) { m_iteration = iteration; }

    QCoro::Task<void> approve();
    // `iteration` is the one the reject sheet was opened for.
    QCoro::Task<void> reject(QString notes, qint64 iteration);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    qint64 m_iteration = 0;
    bool m_busy = false;
};

} // namespace ks::inline autopilot
