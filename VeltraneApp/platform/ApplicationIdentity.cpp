#include "platform/ApplicationIdentity.h"

#ifndef VT_APPLICATION_VERSION
#error "the build defines VT_APPLICATION_VERSION for this file"
#endif

#include <cstdlib>

namespace veltrane {

std::string applicationVersion() { return VT_APPLICATION_VERSION; }

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

} // namespace

std::optional<std::filesystem::path> applicationDataFolder() {
    std::optional<std::filesystem::path> data = absoluteVariable("XDG_DATA_HOME");
    if (!data) {
        const auto home = absoluteVariable("HOME");
        if (!home) return std::nullopt;
        data = *home / ".local" / "share";
    }
    return *data / kApplicationName;
}

} // namespace veltrane
