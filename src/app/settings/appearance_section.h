#pragma once

#include "shared/not_null.h"

#include <QPointer>
#include <QWidget>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline theme {
class ThemeCubit;
}
namespace ks::inline ui {
class ToggleSwitch;
}

namespace ks::inline settings {

class SettingsCubit;

// The Appearance section: theme mode, the named colour themes and the chat and workspace
// switches. It follows the theme holder and the settings store while it is shown.
class AppearanceSection : public QWidget {
    Q_OBJECT
public:
    AppearanceSection(MaybeNull<ThemeCubit> theme, MaybeNull<SettingsCubit> settings,
                      MaybeNull<BackendSession> backend = nullptr, QWidget* parent = nullptr);

private:
    void refresh();
    QWidget* switchRow(const QString& name, const QString& title, const QString& subtitle,
                       std::function<void()> toggle, QWidget* parent);

    QPointer<ThemeCubit> m_theme;
    QPointer<SettingsCubit> m_settings;
    QList<QWidget*> m_modeOptions;
    QList<QWidget*> m_swatches;
    QMap<QString, ToggleSwitch*> m_switches;
};

} // namespace ks::inline settings
