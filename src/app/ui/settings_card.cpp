/*
 * Puts a given widget into a named frame with fixed padding; adding it to the layout makes the
 * card its parent.
 */
#include "ui/settings_card.h"

#include <QVBoxLayout>

namespace ks::inline settings {

SettingsCard::SettingsCard(QWidget* child, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    setProperty("ksRole", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(child);
}

} // namespace ks::inline settings

#include "moc_settings_card.cpp"
