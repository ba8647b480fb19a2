/*
 * Keeps a project's skill list in step with the backend and publishes it as a state. A load ends
 * in a fresh list or an error. Upload and update need a loaded state: they snapshot it, publish it
 * as processing, and finish through `settle` with either a newly fetched list or the snapshot. A
 * delete shortens its snapshot locally without fetching. The detail reads and the revision
 * proposal emit nothing. Coroutines that emit after an await hold the cubit through a `QPointer`
 * and stop touching it once it is gone.
 */
#include "home_state/skills_cubit.h"

#include "api/backend_session.h"
#include "api/skill_api.h"
#include "api/token_wait.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>

namespace ks::inline home {

namespace {
void logError(const QString& operation, const QString& error) {
    DebugLog::line("[SkillsCubit]", operation + QStringLiteral(" error: ") + error);
}
} // namespace

SkillsCubit::SkillsCubit(BackendSession& backend, QObject* parent)
    : Cubit<SkillsState>(SkillsInitial{}, parent), m_backend(backend), m_api(backend.client<SkillApi>()) {}

QCoro::Task<void> SkillsCubit::loadSkills() {
    return loadSkills(QString());
}

QCoro::Task<void> SkillsCubit::loadSkills(QString projectId) {
    // Stored ahead of the closed and token checks, so a load that is put off still gets the latest
    // project: the queued call passes an empty id and finds the stored one here.
    if (!projectId.isEmpty())
        m_projectId = projectId;
    if (isClosed())
        co_return;
    // One queued load is enough: it reads the project id when it runs.
    if (deferUntilToken(
            m_backend, this, [this] { loadSkills(); }, &m_waitingForToken))
        co_return;
    QPointer<SkillsCubit> self(this);
    emitState(SkillsLoading{});
    try {
        std::vector<SkillRecord> skills = co_await _fetchUserSkills();
        if (!self)
            co_return;
        SkillsLoaded next;
        // A new state has no category, so the filtered list equals the full one. The copy has to
        // come before the next line moves `skills` away.
        next.filteredSkills = skills;
        next.skills = std::move(skills);
        self->emitState(std::move(next));
    } catch (const std::exception& e) {
        if (self)
            self->emitState(SkillsError{shownErrorText(e)});
    }
}

// Copies the project id up front and touches no member after the await, so the cubit may be gone
// by the time the reply is sorted through.
QCoro::Task<std::vector<SkillRecord>> SkillsCubit::_fetchUserSkills() {
    const QString project = m_projectId;
    const std::vector<SkillRecord> listed = co_await m_api.listSkills(project);
    std::vector<SkillRecord> own;
    for (const SkillRecord& s : listed)
        if (!s.builtin)
            own.push_back(s);
    co_return own;
}

// Builds on the snapshot, whose category is kept: if "x" was selected, the fresh list is filtered
// by "x" again. Without a fresh list the snapshot's lists come back as they were. Either way the
// processing flag is cleared.
void SkillsCubit::settle(const SkillsLoaded& start, std::optional<std::vector<SkillRecord>> fresh) {
    SkillsLoaded next = start;
    if (fresh) {
        // Filtering has to come first, because the next line moves the list out of `fresh`.
        next.filteredSkills = SkillsLoaded::apply(*fresh, start.selectedCategory);
        next.skills = std::move(*fresh);
    }
    next.isProcessing = false;
    emitState(std::move(next));
}

QCoro::Task<std::optional<QString>> SkillsCubit::uploadSkill(QString markdown) {
    const SkillsLoaded* current = loaded();
    if (!current || isClosed())
        co_return std::nullopt;
    QPointer<SkillsCubit> self(this);
    // A copy, because `current` points into the cubit's state, which the next `emitState`
    // replaces.
    const SkillsLoaded start = *current;
    SkillsLoaded busy = start;
    busy.isProcessing = true;
    emitState(std::move(busy));
    const QString project = m_projectId;
    try {
        const Json reply = co_await m_api.uploadSkill(markdown, project, false);
        if (!self)
            co_return std::nullopt;
        // A null reply counts as nothing stored: the snapshot returns without a fetch and the
        // caller gets none.
        if (reply.is_null()) {
            self->settle(start);
            co_return std::nullopt;
        }
        std::vector<SkillRecord> fresh = co_await self->_fetchUserSkills();
        if (!self)
            co_return std::nullopt;
        self->settle(start, std::move(fresh));
        co_return json::optText(reply, "skillName");
    } catch (const std::exception& e) {
        logError(QStringLiteral("uploadSkill"), errorText(e));
        if (self) {
            self->settle(start);
        }
        // Thrown on after the list is restored, and also when the cubit is gone, so the awaiting
        // caller learns of the failure.
        throw;
    }
}

// Follows the same steps as `uploadSkill`, but has no reply to inspect: a call that returns
// without throwing counts as stored, and the list is fetched again.
QCoro::Task<void> SkillsCubit::updateSkill(QString name, QString markdown) {
    const SkillsLoaded* current = loaded();
    if (!current || isClosed())
        co_return;
    QPointer<SkillsCubit> self(this);
    const SkillsLoaded start = *current;
    SkillsLoaded busy = start;
    busy.isProcessing = true;
    emitState(std::move(busy));
    const QString project = m_projectId;
    try {
        co_await m_api.updateSkill(name, markdown, project);
        if (!self)
            co_return;
        std::vector<SkillRecord> fresh = co_await self->_fetchUserSkills();
        if (!self)
            co_return;
        self->settle(start, std::move(fresh));
    } catch (const std::exception& e) {
        logError(QStringLiteral("updateSkill"), errorText(e));
        if (self) {
            self->settle(start);
        }
        throw;
    }
}

QCoro::Task<void> SkillsCubit::deleteSkill(QString name) {
    const SkillsLoaded* current = loaded();
    if (!current || isClosed())
        co_return;
    QPointer<SkillsCubit> self(this);
    const SkillsLoaded start = *current;
    const QString project = m_projectId;
    try {
        const bool deleted = co_await m_api.deleteSkill(name, project);
        if (!self)
            co_return;
        if (!deleted) {
            // The backend still has it: dropping the card would show a state that a reload
            // contradicts, so the skill stays and the user hears why.
            logError(QStringLiteral("deleteSkill"), QStringLiteral("refused for ") + name);
            Q_EMIT self->failed(QStringLiteral("Skill delete failed"));
            co_return;
        }
        SkillsLoaded next = start;
        std::erase_if(next.skills, [&](const SkillRecord& s) { return s.name == name; });
        // Derived from the shortened full list, so both lists lose the skill: with a and b in the
        // selected category, deleting a leaves b in each.
        next.filteredSkills = SkillsLoaded::apply(next.skills, start.selectedCategory);
        self->emitState(std::move(next));
    } catch (const std::exception& e) {
        logError(QStringLiteral("deleteSkill"), errorText(e));
    }
}

void SkillsCubit::selectCategory(std::optional<QString> category) {
    const SkillsLoaded* current = loaded();
    if (!current)
        return;
    SkillsLoaded next = *current;
    // Starts from the full list, not the filtered one, so switching from one category to another
    // finds its skills and no category brings all of them back. `category` is read here before it
    // is moved below.
    next.filteredSkills = SkillsLoaded::apply(next.skills, category);
    next.selectedCategory = std::move(category);
    emitState(std::move(next));
}

QCoro::Task<std::optional<SkillRecord>> SkillsCubit::skillDetail(QString name) {
    const QString project = m_projectId;
    co_return co_await m_api.getSkillDetail(name, project);
}

QCoro::Task<std::optional<QString>> SkillsCubit::skillFileContent(QString name, QString path) {
    const QString project = m_projectId;
    co_return co_await m_api.getSkillFileContent(name, path, project);
}

QCoro::Task<std::optional<QString>> SkillsCubit::proposeRevision(QString request) {
    const QString project = m_projectId;
    try {
        // Shares the upload call; the last argument, false in `uploadSkill`, is what asks for a
        // proposal that is not stored.
        const Json reply = co_await m_api.uploadSkill(request, project, true);
        co_return json::optText(reply, "skillMd");
    } catch (const std::exception& e) {
        logError(QStringLiteral("proposeRevision"), errorText(e));
        co_return std::nullopt;
    }
}

} // namespace ks::inline home

#include "moc_skills_cubit.cpp"
