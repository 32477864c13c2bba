/*
 * Holds the process-wide crash reporting objects and connects them to the crash report writer.
 * setUp records the launch arguments, creates the shared preferences and passes their current
 * value to the controller; later changes reach the controller through the callback given to the
 * preferences. The controller is built on first use, with a permission result and a factory that
 * prepares the report folder and returns a reporter. That reporter keeps no state and forwards its
 * calls to CrashReportWriter.
 */
#include "VeltraneApp/shell/AppCrashReporting.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/CrashReportWriter.h"

namespace veltrane::AppCrashReporting {

namespace {

// The reporter over the process's crash handler: nothing leaves the computer.
class LocalCrashReporter final : public CrashReportCollecting {
public:
    void setCollectionEnabled(bool enabled) override { CrashReportWriter::setCollectionEnabled(enabled); }

    // Nothing is ever sent, so every kept report is an unsent one.
    void deleteUnsentReports() override { CrashReportWriter::deleteReports(); }

    void recordStart() override {
        const std::pair<std::string, CrashReportWriter::CustomValue> schema{"diagnostic_schema",
                                                                             kCrashReportDiagnosticSchema};
        CrashReportWriter::setCustomValues({&schema, 1});
        CrashReportWriter::log("application_started");
    }

    void updateContext(const CrashReportContext& context) override {
        std::vector<std::pair<std::string, CrashReportWriter::CustomValue>> values;
        for (const CrashReportField& field : context.fields()) {
            // A field's value is a variant; visiting it passes the alternative it holds on to the
            // writer's own value type.
            std::visit([&](const auto& value) { values.emplace_back(field.key, value); }, field.value);
        }
        CrashReportWriter::setCustomValues(values);
        CrashReportWriter::log("workspace_context_changed");
    }
};

std::vector<std::string>& launchArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::unique_ptr<CrashReportingPreferences>& sharedPreferences() {
    static std::unique_ptr<CrashReportingPreferences> preferences;
    return preferences;
}

// Tells an unset variable, which gives no value, from one set to empty text, which gives an empty
// string.
std::optional<std::string> environmentValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace

// Only the first call has an effect. The arguments must be stored before controller() is called,
// because its static instance reads them once, while it is being constructed; a call to
// controller() or update() ahead of this one would fix the permission with an empty argument list.
void setUp(SettingsStore& preferences, std::span<const std::string> arguments) {
    if (sharedPreferences()) return;
    launchArguments().assign(arguments.begin(), arguments.end());
    CrashReportingController& reporting = controller();
    sharedPreferences() = std::make_unique<CrashReportingPreferences>(
        preferences, [](bool enabled) { controller().setEnabled(enabled); });
    reporting.setEnabled(sharedPreferences()->enabled());
}

CrashReportingController& controller() {
    static CrashReportingController instance(
        crashReportingPermitted(environmentValue, launchArguments(), CrashReportingTestHost::marked()), [] {
            // Gives no reporter when there is no application data folder or the report folder
            // cannot be prepared.
            const auto folder = reportFolder();
            return folder ? makeReporter(*folder) : nullptr;
        });
    return instance;
}

// Null until setUp has run.
CrashReportingPreferences* preferences() { return sharedPreferences().get(); }

void update(const CrashReportContext& context) { controller().updateContext(context); }

std::optional<std::filesystem::path> reportFolder() {
    const auto data = applicationDataFolder();
    if (!data) return std::nullopt;
    return *data / "crash-reports";
}

std::shared_ptr<CrashReportCollecting> makeReporter(const std::filesystem::path& folder) {
    if (!CrashReportWriter::prepare(folder)) return nullptr;
    return std::make_shared<LocalCrashReporter>();
}

} // namespace veltrane::AppCrashReporting
