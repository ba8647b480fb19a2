#pragma once

#include "shared/cubit.h"
#include "theme/theme_state.h"

#include <QCoro/QCoroTask>

namespace ks::inline theme {

// The application-wide appearance choice, kept in the preferences store.
class ThemeCubit : public Cubit<ThemeState> {
    Q_OBJECT
public:
    // Starts as (dark, project mode off, "airy") and starts reading the stored choice.
    explicit ThemeCubit(QObject* parent = nullptr);

    void setTheme(ThemeMode mode);
    // Light <-> dark; from system mode, the opposite of what the desktop shows now.
    void toggleTheme();
    void setProjectMode(bool isProjectMode);
    void setVariant(const QString& variant);

    QCoro::Task<void> _load();

    // Whether the state's mode resolves to dark now (system mode follows the desktop).
    bool isDark() const;

    static constexpr const char* kModeKey = "theme_mode";
    static constexpr const char* kProjectModeKey = "project_mode";
    static constexpr const char* kVariantKey = "theme_variant";

private:
    // An equal state is not a change: no emission, no rebuild.
    void _emitIfChanged(const ThemeState& next);
};

} // namespace ks::inline theme
