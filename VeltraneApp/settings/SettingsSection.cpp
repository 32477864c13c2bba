/*
 * Turns a section into its stored text and back, with the parser comparing against rawValue so
 * that both directions share one spelling.
 */
#include "VeltraneApp/settings/SettingsSection.h"

namespace veltrane {

std::string_view rawValue(SettingsSection section) {
    switch (section) {
    case SettingsSection::general: return "general";
    case SettingsSection::marketData: return "marketData";
    case SettingsSection::notifications: return "notifications";
    case SettingsSection::privacy: return "privacy";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "general";
}

std::optional<SettingsSection> parseSettingsSection(std::string_view raw) {
    for (const SettingsSection section : allSettingsSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

} // namespace veltrane
