/*
 * Turns an appearance choice into text: modeName gives a mode's lower-case word, and toString
 * builds the one-line form around it.
 */
#include "theme/theme_state.h"

namespace ks::inline theme {

QString ThemeState::modeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::System:
        return QStringLiteral("system");
    case ThemeMode::Dark:
        // Dark shares the return below the switch, so a value outside the enumerators reads "dark"
        // too.
        break;
    }
    return QStringLiteral("dark");
}

QString ThemeState::toString() const {
    return QStringLiteral("ThemeState(mode: ") + modeName(mode) + QStringLiteral(", isProjectMode: ") +
           (isProjectMode ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", variant: ") + variant + QStringLiteral(")");
}

} // namespace ks::inline theme
