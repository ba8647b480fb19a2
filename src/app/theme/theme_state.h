#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

enum class ThemeMode { Light, Dark, System };

// The user's appearance choice: theme mode, project-mode flag and the id of the named theme.
struct ThemeState {
    ThemeMode mode = ThemeMode::Dark;
    bool isProjectMode = false;
    QString variant = QStringLiteral("airy");

    ThemeState copyWith(std::optional<ThemeMode> newMode = {}, std::optional<bool> newProjectMode = {},
                        std::optional<QString> newVariant = {}) const {
        return ThemeState{newMode.value_or(mode), newProjectMode.value_or(isProjectMode),
                          newVariant.value_or(variant)};
    }

    bool operator==(const ThemeState& other) const = default;

    // "ThemeState(mode: dark, isProjectMode: false, variant: airy)"
    QString toString() const;
    static QString modeName(ThemeMode mode);
};

inline size_t qHash(const ThemeState& s, size_t seed = 0) {
    return qHashMulti(seed, static_cast<int>(s.mode), s.isProjectMode, s.variant);
}
