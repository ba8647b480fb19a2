#pragma once

#include <QString>
#include <optional>

namespace ks::inline home {

// The mode of the signed-in screen; only the home mode is used.
enum class HomeStateConfig { Home };
using HomeMode = HomeStateConfig;

// "HomeStateConfig.HOME"
QString toText(HomeStateConfig config);

// The home data: which mode the home view is in and which project is active.
class HomeRepository {
public:
    explicit HomeRepository(HomeStateConfig stateConfig = HomeStateConfig::Home) : stateConfig(stateConfig) {}

    HomeStateConfig stateConfig;
    std::optional<QString> activeProjectId;
    std::optional<QString> activeProjectName;
};

} // namespace ks::inline home
