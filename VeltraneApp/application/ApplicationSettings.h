#pragma once

// The application's own stored settings that its windows follow: the colour scheme choice
// ("appearance"), the menu-bar item ("menuBarVisible") and the text size ("workspaceTextSize"); the
// selected Settings tab ("settings.section") is kept by the Settings window's content. A write through
// here, or a change made elsewhere and reported with `reload`, is announced at once, so every window
// follows it together. Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/platform/DesktopAppearance.h"

namespace veltrane {

class SettingsStore;

// "system" follows the desktop (no scheme of its own), "light" is light, anything else is dark.
std::optional<ColorScheme> preferredColorScheme(std::string_view appearance);
// The scheme the windows are drawn in: the preferred one, else the desktop's preference, else light.
ColorScheme resolvedColorScheme(std::string_view appearance, std::optional<DesktopColorScheme> desktop);
// The stored text size as a scale: 1, 1.25, 1.5 or 2; anything but the four sizes is 1.
double textScaleOf(std::string_view raw);

class ApplicationSettings : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kAppearanceKey = "appearance";
    static constexpr std::string_view kMenuBarVisibleKey = "menuBarVisible";

    explicit ApplicationSettings(SettingsStore& store, QObject* parent = nullptr);

    // "system" unless something else is stored.
    std::string appearance() const;
    // Off unless "true" is stored.
    bool menuBarVisible() const;
    // "100" unless something else is stored (kept as stored; the scale reads it).
    std::string textSizeRaw() const;

    double textScale() const { return textScaleOf(textSizeRaw()); }

    void setAppearance(const std::string& value);
    void setMenuBarVisible(bool value);
    void setTextSizeRaw(const std::string& value);

    // Announces values written straight into the store (by the General settings pane).
    void reload();

    SettingsStore& store() const { return store_; }

Q_SIGNALS:
    void changed();

private:
    void write(std::string_view key, const std::string& value);

    SettingsStore& store_;
};

} // namespace veltrane
