/*
 * Shows a labelled toggle that mirrors floatingInputMode in the settings state. A click asks the
 * settings holder to flip the value, then refresh() copies the held value back, so the setting and
 * not the widget decides what is shown. A change made elsewhere arrives through stateChanged and
 * takes the same path.
 */
#include "chat/floating_mode_switch.h"

#include "settings_state/settings_cubit.h"
#include "shared/cubit.h"
#include "ui/text_label.h"
#include "ui/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ks::inline chat {

FloatingModeSwitch::FloatingModeSwitch(SettingsCubit* settings, QWidget* parent)
    : QWidget(parent), m_switch(new ToggleSwitch(this)), m_settings(settings) {
    setObjectName(QStringLiteral("floatingModeSwitch"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    auto* label = new TextLabel(QStringLiteral("Floating input & full-width chat"), this);
    label->setToolTip(
        QStringLiteral("Moves the conversation into a full-width workspace tab and detaches the "
                       "text box into a floating, draggable composer."));
    m_switch->setAccessibleName(label->text());
    row->addWidget(label, 1);
    row->addWidget(m_switch);
    // Bound to clicked and not toggled: the setChecked() in refresh() emits toggled, which would
    // flip the setting again.
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        if (m_settings)
            m_settings->toggleFloatingInputMode();
        refresh();
    });
    if (m_settings)
        connect(m_settings, &CubitBase::stateChanged, this, &FloatingModeSwitch::refresh);
    refresh();
}

void FloatingModeSwitch::refresh() {
    m_switch->setChecked(m_settings && m_settings->state().floatingInputMode);
}

} // namespace ks::inline chat

#include "moc_floating_mode_switch.cpp"
