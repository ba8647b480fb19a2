/*
 * Turns backend tag requests into cubit states and lookup results. A load goes through TagsLoading
 * and ends in TagsLoaded or TagsError, while a tag lookup hands its answer straight to the caller.
 * Both log a std::exception here instead of passing it on.
 */
#include "project_state/tags_cubit.h"

#include "api/backend_session.h"
#include "api/tags_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QPointer>

namespace ks::inline project {

TagsCubit::TagsCubit(BackendSession& backend, QObject* parent)
    : Cubit<TagsState>(TagsInitial{}, parent), m_api(backend.client<TagsApi>()) {}

QCoro::Task<void> TagsCubit::load() {
    if (isClosed())
        co_return;
    // The cubit may be destroyed while the request is pending; the pointer is then null and the
    // resumed coroutine emits nothing.
    QPointer<TagsCubit> self(this);
    emitState(TagsLoading{});
    try {
        std::vector<TagSummary> tags = co_await m_api.getTagCloud();
        if (self)
            self->emitState(TagsLoaded{std::move(tags)});
    } catch (const std::exception& e) {
        DebugLog::line("[TagsCubit]", QStringLiteral("load error: ") + errorText(e));
        if (self)
            self->emitState(TagsError{});
    }
}

QCoro::Task<std::optional<TagEntriesByType>> TagsCubit::getByTag(QString tag) {
    try {
        co_return co_await m_api.getByTag(tag);
    } catch (const std::exception& e) {
        DebugLog::line("[TagsCubit]", QStringLiteral("getByTag error: ") + errorText(e));
        co_return std::nullopt;
    }
}

} // namespace ks::inline project

#include "moc_tags_cubit.cpp"
