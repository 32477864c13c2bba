#pragma once

// The Settings window's four tabs, in tab order. The selected one is kept under "settings.section" as
// its raw value.

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

enum class SettingsSection { general, marketData, notifications, privacy };

inline constexpr std::array<SettingsSection, 4> allSettingsSections{
    SettingsSection::general, SettingsSection::marketData, SettingsSection::notifications, SettingsSection::privacy};

inline constexpr std::string_view settingsSectionKey = "settings.section";

// "general", "marketData", "notifications", "privacy".
std::string_view rawValue(SettingsSection section);
// Exactly the four raw values (letter case counts); anything else is no section.
std::optional<SettingsSection> parseSettingsSection(std::string_view raw);

} // namespace veltrane
