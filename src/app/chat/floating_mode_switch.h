#pragma once

#include <QPointer>
#include <QWidget>

namespace ks::inline settings {
class SettingsCubit;
}
namespace ks::inline ui {
class ToggleSwitch;
}

namespace ks::inline chat {

// The composer's switch between the docked chat panel and the floating composer; it flips
// the same setting as the appearance settings do.
class FloatingModeSwitch : public QWidget {
    Q_OBJECT
public:
    // Without a settings holder the switch shows off and does nothing.
    FloatingModeSwitch(SettingsCubit* settings, QWidget* parent);

    ToggleSwitch* toggle() const { return m_switch; }

private:
    void refresh();

    ToggleSwitch* m_switch;
    QPointer<SettingsCubit> m_settings;
};

} // namespace ks::inline chat
