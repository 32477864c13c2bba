#pragma once

// The process's crash handler: when the program dies of a fatal signal it writes one report into a
// folder on this computer, and nothing is ever sent anywhere. A report holds the program's version and
// build id (which names the debug symbols of exactly this build), the signal, the return addresses of the crashed thread with the module each lies in and its offset there, the custom keys
// set below and the recent log lines. It never holds memory contents, the environment or the command
// line. The file is created owner-only (0600) and appears whole (written under a temporary name, then
// renamed); a process writes at most one.
//
// Everything the handler writes besides the signal and the addresses is formatted ahead, whenever a
// key or a log line changes, so the handler itself only copies bytes and calls async-signal-safe
// system functions. One handler exists per process. Main thread only.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veltrane::CrashReportWriter {

// A custom key's value: a text, a Boolean or an integer.
using CustomValue = std::variant<std::string, bool, std::int64_t>;

// Makes `folder` the place reports go: created owner-only when missing (its parents too), it must be a
// directory of this user and not a link, and is made owner-only when it is wider. Installs the
// handlers on the first success. False, with the earlier folder (if any) kept, when it cannot be
// prepared.
bool prepare(const std::filesystem::path& folder);

// Whether a crash writes a report (off until switched on).
void setCollectionEnabled(bool enabled);
bool collectionEnabled();

// Sets the keys' values, replacing earlier values of the same keys; keys keep the order of their first
// setting.
void setCustomValues(std::span<const std::pair<std::string, CustomValue>> values);

// Appends a line to the recent log (the last 32 are kept).
void log(std::string_view line);

// Deletes the reports (and any report left half-written) in the folder.
void deleteReports();

// A report's file name begins and ends with these.
inline constexpr std::string_view reportPrefix = "crash-";
inline constexpr std::string_view reportSuffix = ".json";

} // namespace veltrane::CrashReportWriter
