/*
 * Loads one project's courses and topics and publishes them as a single state. load() decides
 * about the spinner and awaits _fetch(), which collects both lists in a local value, so a failure
 * of the second request never publishes half a result.
 */
#include "morvik_state/morvik_cubit.h"

#include "api/backend_session.h"
#include "morvik_state/morvik_api.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>

namespace ks::inline morvik {

MorvikCubit::MorvikCubit(BackendSession& backend, QString projectId, QObject* parent)
    : Cubit<MorvikState>(MorvikInitial{}, parent), m_backend(backend), m_projectId(std::move(projectId)) {}

QCoro::Task<void> MorvikCubit::load() {
    if (!std::holds_alternative<MorvikLoaded>(state()))
        emitState(MorvikLoading{});
    co_await _fetch();
}

QCoro::Task<void> MorvikCubit::_fetch() {
    // The cubit can be destroyed while a reply is awaited. The requests therefore use locals, and
    // members are touched again only after this guard is checked.
    QPointer<MorvikCubit> self(this);
    MorvikApi& api = m_backend.client<MorvikApi>();
    const QString projectId = m_projectId;
    std::optional<QString> failure;
    MorvikLoaded loaded;
    try {
        loaded.courses = co_await api.listCourses(projectId);
        loaded.topics = co_await api.listTopics(projectId);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    if (!self)
        co_return;
    if (!failure) {
        emitState(std::move(loaded));
    } else if (!std::holds_alternative<MorvikLoaded>(state())) {
        emitState(MorvikError{*failure});
    }
}

} // namespace ks::inline morvik

#include "moc_morvik_cubit.cpp"
