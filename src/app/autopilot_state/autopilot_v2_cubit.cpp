/*
 * Holds the second-generation autopilot's state for one project and sends its commands. The
 * commands start, verify and control all go through runBusy, which lets one run at a time, turns a
 * failure into a message and then reads the status again. That read, refresh, replaces the status
 * or marks the old one stale, and its failure count stretches the period pollPeriodMs gives.
 */
#include "autopilot_state/autopilot_v2_cubit.h"

#include "api/autopilot_exclusion.h"
#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <algorithm>

namespace ks::inline autopilot {

AutopilotV2Cubit::AutopilotV2Cubit(BackendSession& backend, QString projectId, QObject* parent)
    : Cubit<AutopilotV2State>(AutopilotV2State{}, parent), m_api(backend.client<ProjectApi>()),
      m_projectId(std::move(projectId)) {}

// Zero when the cubit is closed or the run is not live. Otherwise each failed read in a row
// doubles the period, so three give eight times kPollMs unless the cap comes first. The loop ends
// at the cap, so a long run of failures cannot overflow the int.
int AutopilotV2Cubit::pollPeriodMs() const {
    if (isClosed() || !state().isLive())
        return 0;
    int period = kPollMs;
    for (int i = 0; i < m_failures && period < kMaxBackOffMs; ++i)
        period *= 2;
    return std::min(period, kMaxBackOffMs);
}

QCoro::Task<void> AutopilotV2Cubit::refresh() {
    // The cubit may be destroyed while the request is under way, so after the await this pointer
    // is checked before any member is touched.
    QPointer<AutopilotV2Cubit> self(this);
    ProjectApi& api = m_api;
    const QString projectId = m_projectId;
    const std::optional<Json> status = co_await api.getAutopilotV2Status(projectId);
    if (!self || isClosed())
        co_return;
    // Copied after the await, so a busy flag or message set meanwhile is kept.
    AutopilotV2State next = state();
    if (status && status->is_object()) {
        next.status = *status;
        next.stale = false;
        m_failures = 0;
    } else {
        // Keep what was last known; a live run stays live on screen.
        next.stale = next.status.has_value();
        ++m_failures;
    }
    emitState(std::move(next));
}

// Replaces the message as well as the flag: passing nullopt clears the one on show.
void AutopilotV2Cubit::setBusy(bool busy, std::optional<QString> message) {
    AutopilotV2State next = state();
    next.busy = busy;
    next.message = std::move(message);
    emitState(std::move(next));
}

void AutopilotV2Cubit::dismissMessage() {
    // Built field by field: GCC 12 reads a moved state whose message was just reset as
    // uninitialized (-Wmaybe-uninitialized in the Release build).
    const AutopilotV2State& now = state();
    emitState(AutopilotV2State{now.status, now.stale, now.busy, std::nullopt});
}

QCoro::Task<void> AutopilotV2Cubit::saveTechStack(QString summary) {
    ProjectApi& api = m_api;
    const QString projectId = m_projectId;
    // The stored tech stack carries the choices the vision panel edits: send them along with
    // the new summary, so a start never wipes them. A stack that cannot be read is not
    // written over either: the start fails with the read's error.
    const std::optional<ProjectTechStack> current = co_await api.getTechStack(projectId);
    // Stays an empty object when no stack is stored, so the body has a techStack either way.
    Json stack = Json::object();
    if (current)
        for (const auto& [category, choice] : current->choices)
            stack[json::toStd(category)] = json::toStd(choice);
    Json body = Json::object();
    body["techStack"] = std::move(stack);
    body["summary"] = json::toStd(summary);
    co_await api.upsertTechStack(projectId, body);
}

// The request is taken by value so that it lives in this coroutine's frame: the lambdas passed in
// are coroutines themselves and read their captures from it after they suspend.
QCoro::Task<void> AutopilotV2Cubit::runBusy(QString failurePrefix,
                                            std::function<QCoro::Task<void>()> request) {
    QPointer<AutopilotV2Cubit> self(this);
    // A command given while another runs is dropped without a message. The flag is set before the
    // first await, so a second call cannot slip in between.
    if (state().busy)
        co_return;
    setBusy(true, std::nullopt);
    // Carried out of the handlers because C++ allows no co_await inside a catch block, and the
    // refresh below must follow a failure too.
    std::optional<QString> failure;
    try {
        co_await request();
    } catch (const RefusedException& e) {
        // A refusal is shown in its own words, without the prefix.
        failure = e.message;
    } catch (const std::exception& e) {
        failure = failurePrefix + shownErrorText(e);
    }
    if (!self || isClosed())
        co_return;
    setBusy(false, failure);
    // Comes after the message is set and leaves it in place, since refresh changes only the status
    // and the stale mark.
    co_await refresh();
}

QCoro::Task<void> AutopilotV2Cubit::start(QString techStack) {
    ProjectApi& api = m_api;
    const QString projectId = m_projectId;
    const QString summary = techStack.trimmed();
    return runBusy(QStringLiteral("Could not start: "),
                   [this, &api, projectId, summary]() -> QCoro::Task<void> {
                       // The order matters: a throw from this check leaves the stored tech stack
                       // untouched, and a throw from the save prevents the start. A blank summary
                       // skips the save.
                       co_await AutopilotExclusion::ensureFree(api, projectId,
                                                               AutopilotExclusion::Kind::secondGeneration);
                       if (!summary.isEmpty())
                           co_await saveTechStack(summary);
                       co_await api.startAutopilotV2(projectId);
                   });
}

QCoro::Task<void> AutopilotV2Cubit::verify(QString kind) {
    ProjectApi& api = m_api;
    const QString projectId = m_projectId;
    return runBusy(QStringLiteral("Could not start ") + kind + QStringLiteral(" verify: "),
                   [&api, projectId, kind]() -> QCoro::Task<void> {
                       co_await api.runAutopilotV2Verify(projectId, kind);
                   });
}

QCoro::Task<void> AutopilotV2Cubit::control(QString action) {
    ProjectApi& api = m_api;
    const QString projectId = m_projectId;
    // The action is both sent and shown: "pause" would fail with "Could not pause: " and the
    // error's text.
    return runBusy(QStringLiteral("Could not ") + action + QStringLiteral(": "),
                   [&api, projectId, action]() -> QCoro::Task<void> {
                       co_await api.controlAutopilotV2(projectId, action);
                   });
}

} // namespace ks::inline autopilot

#include "moc_autopilot_v2_cubit.cpp"
