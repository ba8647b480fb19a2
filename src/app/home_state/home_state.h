#pragma once

#include "home_state/home_repository.h"

#include <memory>

namespace ks::inline home {

// Every home state wraps the same repository, so each emission counts as a change and
// readers always see the current project.
struct HomeState {
    std::shared_ptr<HomeRepository> repository;

    std::optional<QString> activeProjectId() const { return repository->activeProjectId; }
    std::optional<QString> activeProjectName() const { return repository->activeProjectName; }
};

} // namespace ks::inline home
