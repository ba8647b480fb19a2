#pragma once

#include <QHashFunctions>
#include <QString>

namespace ks::inline theme {

enum class ThemeMode { Light, Dark, System };

// The user's appearance choice: theme mode, project-mode flag and the id of the named theme.
struct ThemeState {
    ThemeMode mode = ThemeMode::Dark;
    bool isProjectMode = false;
    QString variant = QStringLiteral("airy");

    // One changed field each: GCC 12 reads empty std::optional arguments of a defaulted
    // copyWith as uninitialized under the sanitizers (-Wmaybe-uninitialized).
    ThemeState withMode(ThemeMode newMode) const { return ThemeState{newMode, isProjectMode, variant}; }
    ThemeState withProjectMode(bool newProjectMode) const {
        return ThemeState{mode, newProjectMode, variant};
    }
    ThemeState withVariant(QString newVariant) const {
        return ThemeState{mode, isProjectMode, std::move(newVariant)};
    }

    bool operator==(const ThemeState& other) const = default;

    // "ThemeState(mode: dark, isProjectMode: false, variant: airy)"
    QString toString() const;
    static QString modeName(ThemeMode mode);
};

inline size_t qHash(const ThemeState& s, size_t seed = 0) {
    return qHashMulti(seed, static_cast<int>(s.mode), s.isProjectMode, s.variant);
}

} // namespace ks::inline theme
