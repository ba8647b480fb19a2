#pragma once

#include <functional>

class QWidget;

namespace ks::inline ui {

// The settings screen's sections, in the order of its navigation column.
enum class SettingsSection { Appearance, Providers, Mcps, Models, Sandbox, Updates, Account };

// The bodies of the sections that areas above the settings screen give: such an area's object,
// which the shell makes, sets its section's factory once and clears it when it goes. A section
// the settings screen builds itself has none here; one without either shows a placeholder.
namespace SettingsSections {
using Factory = std::function<QWidget*(QWidget* parent)>;
// An empty factory clears the section's.
void setFactory(SettingsSection section, Factory factory);
// The section's factory; empty when none is set.
Factory factory(SettingsSection section);
} // namespace SettingsSections

} // namespace ks::inline ui
