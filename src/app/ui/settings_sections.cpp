/*
 * Keeps one table from section to factory for the whole process; a lookup hands out a copy.
 */
#include "ui/settings_sections.h"

#include <map>

namespace ks::inline ui {

namespace {
// Built on the first call, so it is ready even during another file's static initialization.
std::map<SettingsSection, SettingsSections::Factory>& factories() {
    static std::map<SettingsSection, SettingsSections::Factory> registered;
    return registered;
}
} // namespace

void SettingsSections::setFactory(SettingsSection section, Factory factory) {
    if (factory)
        factories()[section] = std::move(factory);
    else
        factories().erase(section);
}

SettingsSections::Factory SettingsSections::factory(SettingsSection section) {
    const auto it = factories().find(section);
    return it != factories().end() ? it->second : Factory();
}

} // namespace ks::inline ui
