#pragma once

// The process's one crash-reporting controller and the local reporter behind it. Reports never leave
// the computer: a crash writes one report file into the application-data folder and nothing is sent
// anywhere. Main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "VeltraneApp/shell/CrashReportingController.h"

namespace veltrane {

class SettingsStore;

namespace AppCrashReporting {

// Program entry, before the first window: decides once whether this run may report (the environment,
// the arguments, test programs), reads the user's stored choice and switches reporting on when it
// allows. `arguments` is the whole command line, the program path included. The store is kept by the
// shared preference and must outlive it (the program's settings store). A second call does nothing.
void setUp(SettingsStore& preferences, std::span<const std::string> arguments);

// The controller, made (and the gate run) on first use; a use before setUp sees no arguments.
CrashReportingController& controller();

// The user's stored choice, shared by start-up and the privacy pane; null before setUp.
CrashReportingPreferences* preferences();

// Hands the workspace context to the controller (the workspace window calls this on each change).
void update(const CrashReportContext& context);

// Where crash reports are written: "crash-reports" in the application-data folder
// ($XDG_DATA_HOME/VeltraneX, or ~/.local/share/VeltraneX); absent when no folder can be named.
std::optional<std::filesystem::path> reportFolder();

// The local reporter writing into `folder`, which is created (owner only) when missing; null when it
// cannot be prepared. One crash handler exists per process: a second reporter shares it.
std::shared_ptr<CrashReportCollecting> makeReporter(const std::filesystem::path& folder);

} // namespace AppCrashReporting

} // namespace veltrane
