#pragma once

// Who the application is to the desktop: one reverse-domain identifier for every mode of the program
// (the workspace and the headless probe share its settings and its secrets), and its version.

#include <string>
#include <string_view>

namespace veltrane {

inline constexpr std::string_view kApplicationIdentifier = "xyz.veltrane.veltranex";
inline constexpr std::string_view kApplicationName = "VeltraneX";

// The version of this build ("0.1.0").
std::string applicationVersion();

} // namespace veltrane
