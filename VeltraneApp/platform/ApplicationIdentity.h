#pragma once

// Who the application is to the desktop: one reverse-domain identifier for every mode of the program
// (the workspace and the headless probe share its settings and its secrets), and its version.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

inline constexpr std::string_view kApplicationIdentifier = "xyz.veltrane.veltranex";
inline constexpr std::string_view kApplicationName = "VeltraneX";
// The name of the installed desktop file (xyz.veltrane.veltranex.desktop), by which notifications and
// the window name their sender.
inline constexpr std::string_view kDesktopEntry = "xyz.veltrane.veltranex";

// The version of this build ("0.1.0").
std::string applicationVersion();

// The GNU build id of the running program (lower-case hexadecimal, as readelf and the debug symbols'
// /usr/lib/debug/.build-id/ folder write it), by which a crash report's addresses are matched with the
// symbols of exactly this build; empty when the program carries none.
std::string applicationBuildID();

// The application's own data folder: $XDG_DATA_HOME/VeltraneX, else ~/.local/share/VeltraneX (only
// absolute paths count); none when neither can be named. Nothing is created here.
std::optional<std::filesystem::path> applicationDataFolder();

} // namespace veltrane
