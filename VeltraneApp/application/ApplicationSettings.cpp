/*
 * Reads and writes the application's settings straight through the store, keeping no copy, so each
 * getter gives what is stored now. The setters share write, which announces a change, and the free
 * functions turn stored texts into a colour scheme or a scale.
 */
#include "VeltraneApp/application/ApplicationSettings.h"

#include "VeltraneApp/shell/WorkspaceTextSize.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

std::optional<ColorScheme> preferredColorScheme(std::string_view appearance) {
    if (appearance == "system") return std::nullopt;
    if (appearance == "light") return ColorScheme::light;
    return ColorScheme::dark;
}

ColorScheme resolvedColorScheme(std::string_view appearance, std::optional<DesktopColorScheme> desktop) {
    // Only "system" gets past this line; a desktop that reports no preference then ends up light.
    if (const auto preferred = preferredColorScheme(appearance)) return *preferred;
    return desktop == DesktopColorScheme::dark ? ColorScheme::dark : ColorScheme::light;
}

double textScaleOf(std::string_view raw) {
    const auto size = parseWorkspaceTextSize(raw);
    return scale(size.value_or(WorkspaceTextSize::standard));
}

ApplicationSettings::ApplicationSettings(SettingsStore& store, QObject* parent) : QObject(parent), store_(store) {}

std::string ApplicationSettings::appearance() const { return store_.string(kAppearanceKey).value_or("system"); }

bool ApplicationSettings::menuBarVisible() const { return store_.string(kMenuBarVisibleKey) == "true"; }

std::string ApplicationSettings::textSizeRaw() const {
    return store_.string(workspaceTextSizeKey).value_or(std::string(rawValue(WorkspaceTextSize::standard)));
}

void ApplicationSettings::setAppearance(const std::string& value) { write(kAppearanceKey, value); }

void ApplicationSettings::setMenuBarVisible(bool value) { write(kMenuBarVisibleKey, value ? "true" : "false"); }

void ApplicationSettings::setTextSizeRaw(const std::string& value) { write(workspaceTextSizeKey, value); }

void ApplicationSettings::reload() { Q_EMIT changed(); }

// An unchanged value is neither stored nor announced, so a listener that sets the same value again
// starts no loop. A missing key equals no value: setting "system" for the first time is stored and
// announced. Storing comes before the signal, so listeners read the new value.
void ApplicationSettings::write(std::string_view key, const std::string& value) {
    if (store_.string(key) == value) return;
    store_.setString(key, value);
    Q_EMIT changed();
}

} // namespace veltrane
