/*
 * Keeps the list of agent groups as a state that moves from initial through loading to loaded or
 * error. Writes go to the backend first; after success applyOrReload() edits the loaded list with
 * the saved group, or fetches the list anew if none is loaded. Each coroutine holds a QPointer to
 * the cubit, since the cubit may be deleted during a request. Write errors are not thrown to the
 * caller but come back as nullopt or false.
 */
#include "groups_state/agent_group_cubit.h"

#include "api/backend_session.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <algorithm>

namespace ks::inline project {

namespace {

// The three list changes take their list by value and return it, so the list inside the current
// state is never altered in place. They share one signature to fit applyOrReload().
std::vector<AgentGroup> prepend(std::vector<AgentGroup> list, const AgentGroup& group) {
    list.insert(list.begin(), group);
    return list;
}

std::vector<AgentGroup> replace(std::vector<AgentGroup> list, const AgentGroup& group) {
    for (AgentGroup& g : list) {
        // A group whose id is not in the list changes nothing; it is not added.
        if (g.groupId == group.groupId)
            g = group;
    }
    return list;
}

std::vector<AgentGroup> removeId(std::vector<AgentGroup> list, const AgentGroup& group) {
    std::erase_if(list, [&](const AgentGroup& g) { return g.groupId == group.groupId; });
    return list;
}

} // namespace

AgentGroupCubit::AgentGroupCubit(BackendSession& backend, QObject* parent)
    : Cubit<AgentGroupState>(AgentGroupInitial{}, parent), m_api(backend.client<AgentGroupApi>()) {}

std::vector<AgentGroup> AgentGroupCubit::currentGroups() const {
    if (const auto* loaded = std::get_if<AgentGroupLoaded>(&state()))
        return loaded->groups;
    // An empty result can mean that no groups exist or that the list is not loaded; the state
    // tells which.
    return {};
}

std::optional<AgentGroup> AgentGroupCubit::find(const QString& groupId) const {
    if (const auto* loaded = std::get_if<AgentGroupLoaded>(&state())) {
        for (const AgentGroup& g : loaded->groups) {
            if (g.groupId == groupId)
                return g;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> AgentGroupCubit::loadGroups(std::optional<QString> projectId) {
    if (isClosed())
        co_return;
    // Remembered so that applyOrReload() can repeat the load for the same project.
    m_projectId = projectId;
    QPointer<AgentGroupCubit> self(this);
    emitState(AgentGroupLoading{});
    try {
        std::vector<AgentGroup> groups = co_await m_api.listGroups(projectId);
        // If the cubit was deleted during the request, the answer is dropped.
        if (self)
            self->emitState(AgentGroupLoaded{std::move(groups)});
    } catch (const std::exception& e) {
        // The log gets the error's own text, while the state carries the form meant for display.
        DebugLog::line("[AgentGroupCubit]", QStringLiteral("load error: ") + errorText(e));
        if (self)
            self->emitState(AgentGroupError{shownErrorText(e)});
    }
}

void AgentGroupCubit::applyOrReload(std::vector<AgentGroup> (*change)(std::vector<AgentGroup>,
                                                                      const AgentGroup&),
                                    const AgentGroup& group) {
    if (const auto* loaded = std::get_if<AgentGroupLoaded>(&state())) {
        emitState(AgentGroupLoaded{change(loaded->groups, group)});
        return;
    }
    // The task is not awaited. The reload runs on by itself and reports its outcome, errors
    // included, through the state.
    loadGroups(m_projectId);
}

void AgentGroupCubit::writeFailed(const std::exception& e, const char* operation) {
    DebugLog::line("[AgentGroupCubit]", QLatin1String(operation) + QStringLiteral(" error: ") + errorText(e));
    // A loaded list stays on display after a failed write, and the caller learns of the failure
    // from the return value. Only a loading state is replaced by the error.
    if (std::holds_alternative<AgentGroupLoading>(state()))
        emitState(AgentGroupError{shownErrorText(e)});
}

QCoro::Task<std::optional<AgentGroup>> AgentGroupCubit::createGroup(AgentGroupInput input,
                                                                    QString projectId) {
    QPointer<AgentGroupCubit> self(this);
    try {
        AgentGroup saved = co_await m_api.createGroup(std::move(input), std::move(projectId));
        if (self)
            self->applyOrReload(&prepend, saved);
        // The saved group is returned even if the cubit is gone, because the backend has already
        // stored it.
        co_return saved;
    } catch (const std::exception& e) {
        if (self)
            self->writeFailed(e, "createGroup");
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<AgentGroup>> AgentGroupCubit::updateGroup(QString groupId, AgentGroupInput input) {
    QPointer<AgentGroupCubit> self(this);
    try {
        AgentGroup saved = co_await m_api.updateGroup(std::move(groupId), std::move(input));
        if (self)
            self->applyOrReload(&replace, saved);
        co_return saved;
    } catch (const std::exception& e) {
        if (self)
            self->writeFailed(e, "updateGroup");
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AgentGroupCubit::deleteGroup(QString groupId) {
    QPointer<AgentGroupCubit> self(this);
    try {
        co_await m_api.deleteGroup(groupId);
        // removeId() compares nothing but the id, so a blank group with that id is enough.
        AgentGroup gone;
        gone.groupId = groupId;
        if (self)
            self->applyOrReload(&removeId, gone);
        co_return true;
    } catch (const std::exception& e) {
        if (self)
            self->writeFailed(e, "deleteGroup");
        co_return false;
    }
}

} // namespace ks::inline project

#include "moc_agent_group_cubit.cpp"
