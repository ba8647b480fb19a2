#pragma once

#include "home_state/home_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>

namespace ks::inline home {

// The home state: the active project that the chat and the history read at each use.
// Every operation emits a new state around the same repository, so listeners always run.
class HomeCubit : public Cubit<HomeState> {
    Q_OBJECT
public:
    explicit HomeCubit(std::shared_ptr<HomeRepository> repository, QObject* parent = nullptr);

    void reloadState();
    QCoro::Task<void> initHome();
    // Either may be absent: no project is open.
    void setActiveProject(const std::optional<QString>& projectId, const std::optional<QString>& projectName);
    void chatWindow();
    // The agent itself is kept by the chat; the home view only rebuilds.
    void selectAgent(const QString& agentName);
};

} // namespace ks::inline home
