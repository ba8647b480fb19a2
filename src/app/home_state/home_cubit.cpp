/*
 * Writes changes into the shared repository first and then emits a new HomeState around the same
 * pointer, so listeners already read the new values.
 */
#include "home_state/home_cubit.h"

namespace ks::inline home {

QString toText(HomeStateConfig config) {
    switch (config) {
    case HomeStateConfig::Home:
        break;
    }
    return QStringLiteral("HomeStateConfig.HOME");
}

HomeCubit::HomeCubit(std::shared_ptr<HomeRepository> repository, QObject* parent)
    : Cubit<HomeState>(HomeState{std::move(repository)}, parent) {}

void HomeCubit::reloadState() {
    emitState(HomeState{state().repository});
}

QCoro::Task<void> HomeCubit::initHome() {
    reloadState();
    co_return;
}

// Both fields are set before the single emission, so no listener sees a new id beside the old
// name.
void HomeCubit::setActiveProject(const std::optional<QString>& projectId,
                                 const std::optional<QString>& projectName) {
    state().repository->activeProjectId = projectId;
    state().repository->activeProjectName = projectName;
    reloadState();
}

void HomeCubit::chatWindow() {
    state().repository->stateConfig = HomeStateConfig::Home;
    reloadState();
}

void HomeCubit::selectAgent(const QString&) {
    reloadState();
}

} // namespace ks::inline home

#include "moc_home_cubit.cpp"
