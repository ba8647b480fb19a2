#pragma once

#include "home/home_state.h"
#include "shared/cubit.h"

// The home state: the active project that the chat and the history read at each use.
class HomeCubit : public Cubit<HomeState> {
    Q_OBJECT
public:
    explicit HomeCubit(std::shared_ptr<HomeRepository> repository, QObject* parent = nullptr);

    void initHome();
    void selectAgent(const QString& agentName);
    void setActiveProject(const QString& projectId, const std::optional<QString>& projectName);

};
