#include "home/home_cubit.h"

HomeCubit::HomeCubit(std::shared_ptr<HomeRepository> repository, QObject* parent)
    : Cubit<HomeState>(HomeState{std::move(repository)}, parent) {}

void HomeCubit::initHome() { emitState(state()); }

void HomeCubit::selectAgent(const QString&) {
    // The agent itself is kept by the chat; the home view only rebuilds.
    emitState(state());
}

void HomeCubit::setActiveProject(const QString& projectId, const std::optional<QString>& projectName) {
    state().repository->activeProjectId = projectId;
    state().repository->activeProjectName = projectName;
    emitState(state());
}
