#pragma once

#include <QString>

#include <optional>

enum class HomeMode { HOME };

// The home data: which mode the home view is in and which project is active.
class HomeRepository {
public:
    explicit HomeRepository(HomeMode mode = HomeMode::HOME) : mode(mode) {}

    HomeMode mode;
    std::optional<QString> activeProjectId;
    std::optional<QString> activeProjectName;
};
