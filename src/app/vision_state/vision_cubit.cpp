/*
 * Loads the five parts of a project's vision into one state and sends its writes to the backend. A
 * read's failure is turned into a value beside its part, and a write's failure into a text for the
 * caller, so neither escapes as an exception. Loads and checklist toggles report through the
 * emitted state, while the plain saves leave the state alone and need a later loadAll to become
 * visible. Coroutines that touch the cubit after a wait go through a QPointer, since it may be
 * destroyed meanwhile.
 */
#include "vision_state/vision_cubit.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/broadcast.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <exception>
#include <utility>

namespace ks::inline vision {

namespace {

// One part of a load: its value, or why the read failed.
template <typename T> struct PartRead {
    // Exactly one of the two is set. T may itself be optional: a set value holding an empty
    // optional is a read that succeeded and found nothing.
    std::optional<T> value;
    std::optional<QString> error;
};

// Settles a read without throwing, so that one failed part never hides the others.
template <typename T> QCoro::Task<PartRead<T>> settle(QCoro::Task<T> read) {
    try {
        T value = co_await std::move(read);
        co_return PartRead<T>{std::move(value), std::nullopt};
    } catch (const std::exception& e) {
        co_return PartRead<T>{std::nullopt, shownErrorText(e)};
    }
}

// Answers none on success, otherwise the text to show. `what` is read after the wait, so it must
// outlive the write; the callers pass string literals.
QCoro::Task<std::optional<QString>> attempt(QCoro::Task<void> write, const char* what) {
    try {
        co_await std::move(write);
        co_return std::nullopt;
    } catch (const std::exception& e) {
        DebugLog::line("[VisionCubit]", QLatin1String(what) + QStringLiteral(" failed: ") + errorText(e));
        co_return shownErrorText(e);
    }
}

// Drops the result so that writes of differing types fit attempt(). An exception still passes
// through to it.
template <typename T> QCoro::Task<void> discardAnswer(QCoro::Task<T> write) {
    co_await std::move(write);
}

} // namespace

VisionCubit::VisionCubit(BackendSession& backend, QString projectId, MaybeNull<Broadcast> projectChanges,
                         QObject* parent)
    : Cubit<VisionState>(VisionInitial{}, parent), m_api(backend.client<ProjectApi>()),
      m_projectId(std::move(projectId)) {
    // A tool that changed the project's data may have written the vision.
    if (projectChanges)
        connect(projectChanges, &Broadcast::changed, this, [this] {
            // The task is not kept: it runs on by itself and reports through the state.
            if (!isClosed())
                loadAll();
        });
}

QCoro::Task<void> VisionCubit::loadAll() {
    if (isClosed())
        co_return;
    QPointer<VisionCubit> self(this);
    ProjectApi& api = m_api;
    // A copy in the coroutine's frame, because the log line after the waits must not depend on the
    // cubit.
    const QString id = m_projectId;
    // Replaces any loaded state, so toggleChecklist ignores calls until the load ends.
    emitState(VisionLoading{});
    try {
        // Started together, awaited in turn.
        auto vision = settle(api.getVision(id));
        auto scope = settle(api.getScope(id));
        auto techStack = settle(api.getTechStack(id));
        auto milestones = settle(api.getMilestones(id));
        auto sessions = settle(api.getBrainstormSessions(id));
        PartRead<std::optional<ProjectVision>> v = co_await std::move(vision);
        PartRead<std::optional<ProjectScope>> s = co_await std::move(scope);
        PartRead<std::optional<ProjectTechStack>> t = co_await std::move(techStack);
        PartRead<std::vector<ProjectMilestone>> m = co_await std::move(milestones);
        PartRead<std::vector<BrainstormSession>> b = co_await std::move(sessions);
        // One check is enough here, as nothing below suspends again.
        if (!self)
            co_return;
        VisionLoaded loaded;
        if (v.value)
            loaded.vision = std::move(*v.value);
        if (s.value)
            loaded.scope = std::move(*s.value);
        if (t.value)
            loaded.techStack = std::move(*t.value);
        if (m.value)
            loaded.milestones = std::move(*m.value);
        if (b.value)
            loaded.sessions = std::move(*b.value);
        // Keeps a failed part apart from an absent one: if only the scope read fails, both leave
        // `scope` empty, but errors.scope is set.
        loaded.errors = {v.error, s.error, t.error, m.error, b.error};
        if (loaded.errors.any())
            DebugLog::line("[VisionCubit]", QStringLiteral("some parts failed to load for ") + id);
        self->emitState(std::move(loaded));
    } catch (const std::exception& e) {
        if (self)
            self->emitState(VisionError{QStringLiteral("Failed to load vision data: ") + shownErrorText(e)});
    }
}

QCoro::Task<std::optional<QString>> VisionCubit::completeMilestone(QString milestoneId) {
    QPointer<VisionCubit> self(this);
    Json body = Json{{"status", "completed"}};
    try {
        auto update = m_api.updateMilestone(m_projectId, milestoneId, std::move(body));
        co_await std::move(update);
    } catch (const std::exception& e) {
        DebugLog::line("[VisionCubit]", QStringLiteral("completeMilestone failed: ") + errorText(e));
        // Leaves before the reload, so the state on show stays as it was.
        co_return shownErrorText(e);
    }
    // With the cubit gone there is nothing to reload, yet the write succeeded and is still
    // answered with none.
    if (self)
        co_await self->loadAll();
    co_return std::nullopt;
}

QCoro::Task<void> VisionCubit::toggleChecklist(QString milestoneId, QString itemId, bool done) {
    const auto* loaded = std::get_if<VisionLoaded>(&state());
    // The guard is per milestone, so checklists of two different milestones can be saved at the
    // same time.
    if (!loaded || isClosed() || m_savingChecklists.contains(milestoneId))
        co_return;
    std::vector<ProjectMilestone> next;
    next.reserve(loaded->milestones.size());
    for (const ProjectMilestone& milestone : loaded->milestones) {
        if (milestone.milestoneId != milestoneId) {
            next.push_back(milestone);
            continue;
        }
        std::vector<ChecklistItem> checklist;
        checklist.reserve(milestone.checklistItems.size());
        // An item without an id never matches and is carried over unchanged.
        for (const ChecklistItem& item : milestone.checklistItems)
            checklist.push_back(item.id && *item.id == itemId ? item.copyWithDone(done) : item);
        next.push_back(milestone.copyWith(std::move(checklist)));
    }
    // `loaded` points into the state being replaced and must not be used after this. `next` is
    // passed as a copy, so it stays whole for the save below.
    emitState(loaded->copyWith(next));

    const ProjectMilestone* target = nullptr;
    for (const ProjectMilestone& milestone : next) {
        if (milestone.milestoneId == milestoneId) {
            target = &milestone;
            break;
        }
    }
    QPointer<VisionCubit> self(this);
    // An unknown milestone has nothing to save and counts as failed, which leads to a reload.
    bool failed = !target;
    if (target) {
        // Sends the whole list, not just the change: toggling one of three items sends all three.
        Json items = Json::array();
        for (const ChecklistItem& item : target->checklistItems)
            items.push_back(item.toJson());
        Json body = Json{{"checklistItems", std::move(items)}};
        // Marked before the signal, so a listener asking isSavingChecklist already gets true.
        m_savingChecklists.insert(milestoneId);
        Q_EMIT busyChanged();
        auto save = attempt(discardAnswer(m_api.updateMilestone(m_projectId, milestoneId, std::move(body))),
                            "toggleChecklist");
        std::optional<QString> error = co_await std::move(save);
        failed = error.has_value();
        if (!self)
            co_return;
        // Cleared before the signal and before any reload, on success and failure alike; otherwise
        // this milestone would ignore further toggles.
        self->m_savingChecklists.remove(milestoneId);
        Q_EMIT self->busyChanged();
    }
    // Checked again because a busyChanged listener may have destroyed the cubit. The reload
    // replaces the early shown tick with the backend's data.
    if (failed && self)
        co_await self->loadAll();
}

QCoro::Task<std::optional<QString>> VisionCubit::saveVision(Json body) {
    auto write = attempt(discardAnswer(m_api.upsertVision(m_projectId, std::move(body))), "saveVision");
    co_return co_await std::move(write);
}

QCoro::Task<std::optional<QString>> VisionCubit::saveScope(Json body) {
    auto write = attempt(discardAnswer(m_api.upsertScope(m_projectId, std::move(body))), "saveScope");
    co_return co_await std::move(write);
}

QCoro::Task<std::optional<QString>> VisionCubit::saveTechStack(Json body) {
    auto write = attempt(discardAnswer(m_api.upsertTechStack(m_projectId, std::move(body))), "saveTechStack");
    co_return co_await std::move(write);
}

QCoro::Task<std::optional<QString>> VisionCubit::createMilestone(Json body) {
    auto write =
        attempt(discardAnswer(m_api.createMilestone(m_projectId, std::move(body))), "createMilestone");
    co_return co_await std::move(write);
}

// This call yields no answer, so it goes to attempt() without discardAnswer.
QCoro::Task<std::optional<QString>> VisionCubit::freezeSpine() {
    auto write = attempt(m_api.freezeSpine(m_projectId), "freezeSpine");
    co_return co_await std::move(write);
}

} // namespace ks::inline vision

#include "moc_vision_cubit.cpp"
