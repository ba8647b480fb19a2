/*
 * Keeps theme mode, project mode and variant as one state, loaded from the preferences at
 * construction. The setters emit the changed state, through a check that drops equal ones, and
 * then write their preference. Whether dark applies is worked out on demand, asking the desktop
 * only in system mode.
 */
#include "theme/theme_cubit.h"

#include "shared/preferences.h"
#include "theme/app_theme.h"
#include "theme/system_appearance.h"

namespace ks::inline theme {

namespace {
QString key(const char* k) {
    return QString::fromLatin1(k);
}
} // namespace

ThemeCubit::ThemeCubit(QObject* parent) : Cubit<ThemeState>(ThemeState{}, parent) {
    _load();
}

// Nothing is awaited and a QCoro task starts at once, so loading is finished when the constructor
// returns.
QCoro::Task<void> ThemeCubit::_load() {
    Preferences& prefs = Preferences::instance();
    const QString storedMode = prefs.getString(key(kModeKey));
    // Stays in force when the stored mode is missing or unknown.
    ThemeMode mode = ThemeMode::Dark;
    if (storedMode == QLatin1String("light"))
        mode = ThemeMode::Light;
    else if (storedMode == QLatin1String("system"))
        mode = ThemeMode::System;
    const bool projectMode = prefs.getBool(key(kProjectModeKey), false);
    const QString variant = prefs.getString(key(kVariantKey), QStringLiteral("airy"));
    // Comes before the emit, so listeners run with the variant already applied.
    AppTheme::applyVariant(variant);
    _emitIfChanged(ThemeState{mode, projectMode, variant});
    co_return;
}

void ThemeCubit::_emitIfChanged(const ThemeState& next) {
    if (next == state())
        return;
    emitState(next);
}

void ThemeCubit::setTheme(ThemeMode mode) {
    _emitIfChanged(state().withMode(mode));
    Preferences::instance().setString(key(kModeKey), ThemeState::modeName(mode));
}

void ThemeCubit::toggleTheme() {
    switch (state().mode) {
    case ThemeMode::System:
        // Picks the opposite of what the desktop shows: on a dark desktop System becomes Light,
        // then Dark, then Light again. Toggling never leads back to System.
        setTheme(SystemAppearance::instance().isDark() ? ThemeMode::Light : ThemeMode::Dark);
        return;
    case ThemeMode::Dark:
        setTheme(ThemeMode::Light);
        return;
    case ThemeMode::Light:
        setTheme(ThemeMode::Dark);
        return;
    }
}

void ThemeCubit::setProjectMode(bool isProjectMode) {
    _emitIfChanged(state().withProjectMode(isProjectMode));
    Preferences::instance().setBool(key(kProjectModeKey), isProjectMode);
}

void ThemeCubit::setVariant(const QString& variant) {
    AppTheme::applyVariant(variant);
    _emitIfChanged(state().withVariant(variant));
    Preferences::instance().setString(key(kVariantKey), variant);
}

bool ThemeCubit::isDark() const {
    switch (state().mode) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        break;
    }
    return SystemAppearance::instance().isDark();
}

} // namespace ks::inline theme

#include "moc_theme_cubit.cpp"
