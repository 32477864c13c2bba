#include "shell/AppCrashReporting.h"

namespace veltrane::AppCrashReporting {

void setUp(SettingsStore&, std::span<const std::string>) {}

CrashReportingController& controller() {
    static CrashReportingController instance(false, {});
    return instance;
}

CrashReportingPreferences* preferences() { return nullptr; }

void update(const CrashReportContext& context) { controller().updateContext(context); }

std::optional<std::filesystem::path> reportFolder() { return std::nullopt; }

std::shared_ptr<CrashReportCollecting> makeReporter(const std::filesystem::path&) { return nullptr; }

} // namespace veltrane::AppCrashReporting
