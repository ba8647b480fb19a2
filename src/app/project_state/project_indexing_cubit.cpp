/*
 * Turns the backend's index status for one project into the IndexingState to show. Selecting a
 * different project or linking one stores its id, emits a first state, starts the timer and polls
 * at once; timer ticks go through the same poll(). An answer that reports indexing keeps the timer
 * running, while an idle one uses up a grace poll or, with none left, stops the timer and emits
 * the final phase. The stored id can change while a request is out, so an answer counts only if
 * its id still matches.
 */
#include "project_state/project_indexing_cubit.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <cmath>

namespace ks::inline project {

namespace {
// A number of the progress object cut to a whole number, or none for any other value. A
// number too large for the field counts as none: converting it would be undefined.
std::optional<qint64> wholeNumber(const Json& progress, const char* key, double limit) {
    auto it = progress.find(key);
    if (it == progress.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_integer()) {
        // Checked before the signed read: an unsigned value above the qint64 range would wrap, so
        // 18446744073709551615 would turn into -1 and pass the limit below.
        if (it->is_number_unsigned() && it->get<quint64>() > quint64(limit))
            return std::nullopt;
        const qint64 whole = it->get<qint64>();
        return std::abs(double(whole)) <= limit ? std::optional<qint64>(whole) : std::nullopt;
    }
    // Cutting comes before the limit check, so 2147483647.6 still fits kIntLimit as 2147483647,
    // and -3.7 gives -3.
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || std::abs(value) > limit)
        return std::nullopt;
    return static_cast<qint64>(value);
}

// Bounds that every value of its kind fits in exactly.
constexpr double kIntLimit = 2147483647.0;
constexpr double kCountLimit = 9007199254740992.0; // 2^53
} // namespace

// Parts are rounded down: 59 gives "~59s left", 119 gives "~1m left", and 3725 gives m = 62 and so
// "~1h 2m left". An unknown, zero or negative time gives an empty label.
QString IndexingState::etaLabel() const {
    if (!etaSeconds || *etaSeconds <= 0)
        return {};
    const qint64 s = *etaSeconds;
    if (s < 60)
        return QStringLiteral("~%1s left").arg(s);
    const qint64 m = s / 60;
    if (m < 60)
        return QStringLiteral("~%1m left").arg(m);
    return QStringLiteral("~%1h %2m left").arg(s / 3600).arg(m % 60);
}

ProjectIndexingCubit::ProjectIndexingCubit(BackendSession& backend, QObject* parent)
    : Cubit<IndexingState>(IndexingState{}, parent), m_api(backend.client<ProjectApi>()) {}

// Selecting the same project again only updates the name, so running polls, remaining grace and a
// settled phase are left alone.
void ProjectIndexingCubit::onProjectSelected(const QString& projectId, const QString& name) {
    if (m_projectId == projectId) {
        m_projectName = name;
        return;
    }
    m_projectId = projectId;
    m_projectName = name;
    m_grace = 0;
    emitState(IndexingState{});
    startPolling();
    poll();
}

// Unlike a selection, this restarts even for the same id, since a new link can lead to new
// indexing. Until that is reported, the grace polls keep Preparing on show.
void ProjectIndexingCubit::onProjectLinked(const QString& projectId, const QString& name) {
    m_projectId = projectId;
    m_projectName = name;
    m_grace = kLinkGracePolls;
    emitState(IndexingState{IndexPhase::Preparing, name, -1, std::nullopt, 0, 0});
    startPolling();
    poll();
}

void ProjectIndexingCubit::closeIndexing() {
    stopPolling();
    close();
}

void ProjectIndexingCubit::startPolling() {
    stopPolling();
    m_timer = Clock::instance().createPause(this);
    connect(m_timer, &KsTimer::timeout, this, [this] { poll(); });
    m_timer->start(kPollMs);
}

void ProjectIndexingCubit::stopPolling() {
    // deleteLater rather than delete, because this can run inside the timer's own timeout handler,
    // by way of poll() and pollOnce().
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

// A percent of -1 means unknown. Missing or unusable fields fall back one by one, so a percent of
// 41.9 becomes 41 even when etaSeconds is null.
IndexingState ProjectIndexingCubit::preparingFrom(const QString& name, const std::optional<Json>& progress) {
    IndexingState s{IndexPhase::Preparing, name, -1, std::nullopt, 0, 0};
    if (!progress || !progress->is_object())
        return s;
    s.percent = static_cast<int>(wholeNumber(*progress, "percent", kIntLimit).value_or(-1));
    s.etaSeconds = wholeNumber(*progress, "etaSeconds", kCountLimit);
    s.filesDone = wholeNumber(*progress, "filesDone", kCountLimit).value_or(0);
    s.filesTotal = wholeNumber(*progress, "filesTotal", kCountLimit).value_or(0);
    return s;
}

void ProjectIndexingCubit::emitFromPoll(IndexingState next) {
    if (next.sameShownAs(state()))
        return;
    emitState(std::move(next));
}

QCoro::Task<void> ProjectIndexingCubit::poll() {
    if (m_polling) {
        m_pollAgain = true;
        co_return;
    }
    QPointer<ProjectIndexingCubit> self(this);
    m_polling = true;
    do {
        m_pollAgain = false;
        try {
            co_await pollOnce();
        } catch (const std::exception& e) {
            DebugLog::line(QStringLiteral("[ProjectIndexing] index status poll failed: ") + errorText(e));
        }
        // Must come before the loop condition, which reads a member: the object may have been
        // destroyed during the await.
        if (!self)
            co_return;
    } while (m_pollAgain);
    m_polling = false;
}

QCoro::Task<void> ProjectIndexingCubit::pollOnce() {
    if (isClosed()) {
        stopPolling();
        co_return;
    }
    if (!m_projectId)
        co_return;
    // Copied because a selection during the request replaces m_projectId. The old answer is then
    // dropped below, and the poll() made by that selection has set m_pollAgain, so the loop asks
    // for the new project straight away.
    const QString projectId = *m_projectId;
    QPointer<ProjectIndexingCubit> self(this);
    const std::optional<Json> status = co_await m_api.getIndexStatus(projectId);
    if (!self || isClosed() || m_projectId != projectId)
        co_return;
    // Only a JSON true counts; 1 or "true" is read as idle, and so is an absent status.
    const bool indexing = status && status->value("indexing", Json()) == Json(true);
    std::optional<QString> phaseText;
    QString name = m_projectName;
    if (status) {
        auto s = status->find("status");
        if (s != status->end() && s->is_string())
            phaseText = json::toQString(s->get<std::string>());
        auto n = status->find("projectName");
        if (n != status->end() && n->is_string() && !n->get<std::string>().empty())
            name = json::toQString(n->get<std::string>());
    }
    if (indexing) {
        // Once indexing has been seen the grace is over, so the next idle answer settles the
        // phase.
        m_grace = 0;
        std::optional<Json> progress;
        if (auto p = status->find("progress"); p != status->end())
            progress = *p;
        emitFromPoll(preparingFrom(name, progress));
        co_return;
    }
    if (m_grace <= 0) {
        // Stopped before the emission, so that polling started by a listener in response is not
        // stopped here.
        stopPolling();
        IndexPhase phase = IndexPhase::Hidden;
        if (phaseText == QStringLiteral("FRESH"))
            phase = IndexPhase::Built;
        else if (phaseText == QStringLiteral("ERROR"))
            phase = IndexPhase::Failed;
        emitFromPoll(IndexingState{phase, name, -1, std::nullopt, 0, 0});
        co_return;
    }
    // With 4 grace polls, idle answers take the count from 4 to 0 while still showing Preparing,
    // and the fifth settles. A request that throws never gets here, so it costs no grace.
    --m_grace;
    emitFromPoll(preparingFrom(name, std::nullopt));
}

} // namespace ks::inline project

#include "moc_project_indexing_cubit.cpp"
