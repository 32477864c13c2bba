#pragma once

// What the program decides about crash reports: whether this run may report at all (decided once at
// start-up), starting the reporter once when the user's preference allows it, switching collection
// off again, and handing the reporter the workspace context whenever it changes. The reporter itself
// (what it records and where) sits behind `CrashReportCollecting`. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VeltraneCore/marketdata/ConnectionState.h"

namespace veltrane {

class SettingsStore;

// "offline", "connecting", "live", "reconnecting" or "stale": the case name.
std::string_view crashReportName(ConnectionState state);

// A custom key of a crash report and its value.
struct CrashReportField {
    std::string key;
    std::variant<std::string, bool, std::int64_t> value;

    bool operator==(const CrashReportField&) const = default;
};

// The workspace context a crash report carries.
struct CrashReportContext {
    bool usesL4 = false;
    ConnectionState connection = ConnectionState::offline;
    bool chartExpanded = false;

    // "book_mode" ("l4" or "l2"), "market_connection" (the state's name) and "chart_expanded", always
    // all three.
    std::vector<CrashReportField> fields() const;

    bool operator==(const CrashReportContext&) const = default;
};

// The version of the set of keys above, recorded as "diagnostic_schema" when the reporter starts.
inline constexpr std::int64_t kCrashReportDiagnosticSchema = 1;

// The reporter as the controller uses it.
class CrashReportCollecting {
public:
    virtual ~CrashReportCollecting() = default;

    // Switches the automatic collection of crashes on or off.
    virtual void setCollectionEnabled(bool enabled) = 0;
    // Deletes the reports that are kept but not yet handed on.
    virtual void deleteUnsentReports() = 0;
    // Sets "diagnostic_schema" to 1, then logs "application_started".
    virtual void recordStart() = 0;
    // Sets all the context's fields at once, then logs "workspace_context_changed".
    virtual void updateContext(const CrashReportContext& context) = 0;
};

// Whether this run may report crashes: not when "VT_DISABLE_CRASH_REPORTING" is exactly "1", not
// when any argument (the program path included) begins with "--", and not inside a test program.
// `environment` answers the value of a variable, absent when it is not set.
bool crashReportingPermitted(const std::function<std::optional<std::string>(std::string_view)>& environment,
                             std::span<const std::string> arguments, bool testHost);

// Test programs mark themselves before anything asks the gate, so no test run ever reports.
class CrashReportingTestHost {
public:
    CrashReportingTestHost() = delete;

    static bool marked() noexcept { return marked_; }
    static void mark() noexcept { marked_ = true; }

private:
    static inline bool marked_ = false;
};

class CrashReportingController {
public:
    // Makes the reporter when reporting is first switched on; absent when it cannot be made (tried
    // again at the next switch on).
    using ReporterFactory = std::function<std::shared_ptr<CrashReportCollecting>()>;

    CrashReportingController(bool permitted, ReporterFactory makeReporter);

    // On: starts the reporter once per process (and hands it the latest context); off: switches
    // collection off and drops unsent reports. Once started, switching on again has no effect until the
    // next launch. Ignored when the run may not report.
    void setEnabled(bool enabled);
    // Keeps the context and, once started, hands it on unless it equals the one handed on last.
    void updateContext(const CrashReportContext& context);

    bool permitted() const { return permitted_; }
    bool active() const { return active_; }

private:
    bool permitted_;
    ReporterFactory makeReporter_;
    std::shared_ptr<CrashReportCollecting> reporter_;
    std::optional<CrashReportContext> latestContext_;
    std::optional<CrashReportContext> reportedContext_;
    bool active_ = false;
};

// The user's choice under "privacy.crashReportingEnabled": on unless "false" is stored. A change is
// stored and then handed to `onChange`; setting the value it already has does nothing.
class CrashReportingPreferences {
public:
    static constexpr std::string_view key = "privacy.crashReportingEnabled";

    CrashReportingPreferences(SettingsStore& preferences, std::function<void(bool)> onChange);

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);

private:
    SettingsStore& preferences_;
    std::function<void(bool)> onChange_;
    bool enabled_;
};

} // namespace veltrane
