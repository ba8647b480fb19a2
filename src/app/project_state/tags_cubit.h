#pragma once

#include "models/tag_records.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <variant>
#include <vector>

namespace ks::inline api {
class BackendSession;
class TagsApi;
} // namespace ks::inline api

namespace ks::inline project {

struct TagsInitial {};
struct TagsLoading {};
struct TagsLoaded {
    std::vector<TagSummary> tags; // as the backend ordered them
};
struct TagsError {};

using TagsState = std::variant<TagsInitial, TagsLoading, TagsLoaded, TagsError>;

// The user's tag cloud. Its owner starts the first load and closes it when dropping it.
class TagsCubit : public Cubit<TagsState> {
    Q_OBJECT
public:
    explicit TagsCubit(BackendSession& backend, QObject* parent = nullptr);

    // Any state may start a load; every load passes through TagsLoading.
    QCoro::Task<void> load();
    // The entities carrying `tag`, or none when the lookup failed. Emits no state.
    QCoro::Task<std::optional<TagEntriesByType>> getByTag(QString tag);

private:
    TagsApi& m_api;
};

} // namespace ks::inline project
