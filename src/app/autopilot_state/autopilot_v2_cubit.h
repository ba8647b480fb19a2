#pragma once

#include "autopilot_state/autopilot_v2_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

namespace ks::inline api {
class BackendSession;
class ProjectApi;
} // namespace ks::inline api

namespace ks::inline autopilot {

// The second-generation autopilot of one project: its status, to be read every 8 s while a
// run is live, and the user's commands (start, pause, resume, stop, the three verifications),
// each followed by a read. A failed read keeps the last status, marks it stale and asks to be
// read again later and later (up to a minute apart) while that status was live: falling back
// to "idle" would offer a start on a run that goes on. The holder keeps no timer: the view
// that shows it polls at `pollPeriodMs()` while it is seen.
class AutopilotV2Cubit : public Cubit<AutopilotV2State> {
    Q_OBJECT
public:
    static constexpr int kPollMs = 8'000;
    static constexpr int kMaxBackOffMs = 60'000;

    AutopilotV2Cubit(BackendSession& backend, QString projectId, QObject* parent = nullptr);

    QString projectId() const { return m_projectId; }
    // How often the status wants reading now; 0 when nothing needs following (no live run).
    int pollPeriodMs() const;

    QCoro::Task<void> refresh();
    // Saves the preferred tech stack first when one is given (with the stored choices kept).
    QCoro::Task<void> start(QString techStack);
    QCoro::Task<void> verify(QString kind);
    // "pause", "resume" or "stop".
    QCoro::Task<void> control(QString action);
    void dismissMessage();

private:
    void setBusy(bool busy, std::optional<QString> message);
    QCoro::Task<void> saveTechStack(QString summary);
    // Sends one request while the state says busy; a failure is shown after `failurePrefix`,
    // and the state is read again either way. Ignored while another request runs.
    QCoro::Task<void> runBusy(QString failurePrefix, std::function<QCoro::Task<void>()> request);

    ProjectApi& m_api;
    QString m_projectId;
    // Reads failed in a row, which spread the reads out.
    int m_failures = 0;
};

} // namespace ks::inline autopilot
