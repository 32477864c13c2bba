/*
 * Decides whether a run may report crashes, drives the reporter through start, stop and context
 * updates, and keeps the user's choice in the settings store. The gate's answer is passed in at
 * construction; when it is no, setEnabled and updateContext return before touching any state. A
 * context that arrives before the start is held and handed over once the reporter runs.
 */
#include "VeltraneApp/shell/CrashReportingController.h"

#include <utility>

#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

std::string_view crashReportName(ConnectionState state) {
    switch (state) {
    case ConnectionState::offline: return "offline";
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::live: return "live";
    case ConnectionState::reconnecting: return "reconnecting";
    case ConnectionState::stale: return "stale";
    }
    return "offline";
}

std::vector<CrashReportField> CrashReportContext::fields() const {
    return {
        {"book_mode", std::string(usesL4 ? "l4" : "l2")},
        {"market_connection", std::string(crashReportName(connection))},
        {"chart_expanded", chartExpanded},
    };
}

bool crashReportingPermitted(const std::function<std::optional<std::string>(std::string_view)>& environment,
                             std::span<const std::string> arguments, bool testHost) {
    // Only exactly "1": a "0" or "yes" left in a shell profile must not silence reports unnoticed.
    if (environment("VT_DISABLE_CRASH_REPORTING") == "1") return false;
    // One leading "--" anywhere is enough: "--demo" refuses the whole run, while "-d" or a plain
    // path does not.
    for (const std::string& argument : arguments) {
        if (argument.starts_with("--")) return false;
    }
    return !testHost;
}

CrashReportingController::CrashReportingController(bool permitted, ReporterFactory makeReporter)
    : permitted_(permitted), makeReporter_(std::move(makeReporter)) {}

void CrashReportingController::setEnabled(bool enabled) {
    if (!permitted_) return;
    if (enabled) {
        if (active_) return;
        if (reporter_) {
            reporter_->setCollectionEnabled(true);
        } else {
            auto made = makeReporter_ ? makeReporter_() : nullptr;
            // Leaves active_ false, so a later switch on calls the factory again.
            if (!made) return;
            reporter_ = std::move(made);
            reporter_->setCollectionEnabled(true);
            reporter_->recordStart();
        }
        active_ = true;
        // active_ has to be set first, because updateContext only stores the context while it is
        // false.
        if (latestContext_) updateContext(*latestContext_);
        return;
    }
    if (!active_) return;
    if (reporter_) {
        // Forgets what was handed on last, so the next updateContext passes its context on even if
        // nothing in it changed.
        reportedContext_.reset();
        reporter_->setCollectionEnabled(false);
        reporter_->deleteUnsentReports();
    }
    // Still active: switching on again in this run changes nothing; the stored choice applies at the
    // next launch.
}

void CrashReportingController::updateContext(const CrashReportContext& context) {
    if (!permitted_) return;
    latestContext_ = context;
    if (!active_) return;
    if (reportedContext_ == context) return;
    if (reporter_) reporter_->updateContext(context);
    reportedContext_ = context;
}

CrashReportingPreferences::CrashReportingPreferences(SettingsStore& preferences, std::function<void(bool)> onChange)
    : preferences_(preferences), onChange_(std::move(onChange)), enabled_(preferences.string(key) != "false") {}

void CrashReportingPreferences::setEnabled(bool value) {
    if (value == enabled_) return;
    preferences_.setString(key, value ? "true" : "false");
    // Updated before the callback runs, so a listener that reads enabled() sees the new value.
    enabled_ = value;
    if (onChange_) onChange_(value);
}

} // namespace veltrane
