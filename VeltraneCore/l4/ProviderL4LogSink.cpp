/*
 * Turns log lines of gRPC and protobuf into short, rate-limited lines on standard error.
 * routeLibraryLogs() installs two callbacks, grpcLine and protobufLine, which translate the
 * library's severity and pass the line to log() on one process-wide sink. log() drops low
 * severities, builds the text, then takes the mutex to count the line against its place and either
 * write it or add it to that place's left-out count.
 */
#include "VeltraneCore/l4/ProviderL4LogSink.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <google/protobuf/stubs/logging.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <unistd.h>

namespace veltrane {

namespace {

// Keeps build directories out of both the output and the counting key: src/core/call.cc becomes
// call.cc. Files of the same name in different directories share a count where their line numbers
// match.
std::string_view baseName(std::string_view file) {
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// At most kLongestText bytes, cut before a continuation byte, with control characters as spaces.
std::string printable(std::string_view text) {
    if (text.size() > ProviderL4LogSink::kLongestText) {
        // text[end] is the first byte dropped. While it continues a character, the cut moves back
        // to that character's lead byte: a three-byte character starting at byte 299 leaves 299
        // bytes, not 300.
        std::size_t end = ProviderL4LogSink::kLongestText;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // A line break left in the text would split one entry over several output lines. Bytes
        // from 0x80 up stay, so UTF-8 characters survive.
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return out;
}

const char* severityName(ProviderL4LogSink::Severity severity) {
    return severity == ProviderL4LogSink::Severity::error ? "error" : "warning";
}

ProviderL4LogSink& processSink() {
    // Never destroyed: gRPC's threads may still log while the process exits.
    static auto* const sink = new ProviderL4LogSink([] { return std::chrono::steady_clock::now(); },
                                                    [](std::string_view line) {
                                                        std::string whole(line);
                                                        whole.push_back('\n');
                                                        // One write, so lines of two threads never mix.
                                                        [[maybe_unused]] const auto written =
                                                            ::write(STDERR_FILENO, whole.data(), whole.size());
                                                    });
    return *sink;
}

void grpcLine(gpr_log_func_args* args) {
    if (args == nullptr) return;
    // A severity not matched below stays debug, which log() drops; protobufLine starts from error
    // instead, so a fatal line is still printed.
    ProviderL4LogSink::Severity severity = ProviderL4LogSink::Severity::debug;
    if (args->severity == GPR_LOG_SEVERITY_INFO) severity = ProviderL4LogSink::Severity::info;
    if (args->severity == GPR_LOG_SEVERITY_ERROR) severity = ProviderL4LogSink::Severity::error;
    processSink().log(ProviderL4LogSink::Library::grpc, severity, args->file ? args->file : "", args->line,
                      args->message ? args->message : "");
}

void protobufLine(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
    ProviderL4LogSink::Severity severity = ProviderL4LogSink::Severity::error;
    if (level == google::protobuf::LOGLEVEL_INFO) severity = ProviderL4LogSink::Severity::info;
    if (level == google::protobuf::LOGLEVEL_WARNING) severity = ProviderL4LogSink::Severity::warning;
    processSink().log(ProviderL4LogSink::Library::protobuf, severity, file ? file : "", line, message);
}

} // namespace

ProviderL4LogSink::ProviderL4LogSink(TimeSource now, Writer write) : now_(std::move(now)), write_(std::move(write)) {}

void ProviderL4LogSink::log(Library library, Severity severity, std::string_view file, int line,
                            std::string_view message) {
    // gRPC's tracing is all debug and info; its warnings are errors already.
    if (severity == Severity::debug || severity == Severity::info) return;
    const std::string_view place = baseName(file);
    std::string text = library == Library::grpc ? std::string("gRPC error at ") : std::string("protobuf ");
    if (library == Library::protobuf) {
        text += severityName(severity);
        text += " at ";
    }
    text += printable(place);
    text += ':';
    text += std::to_string(line);
    if (library == Library::protobuf) {
        text += ": ";
        text += printable(message);
    }

    // Held until write_ returns, so the counts and the order of lines agree. The mutex is not
    // recursive: a writer must not log to this same sink.
    std::lock_guard lock(mutex_);
    PlaceKey key{library, std::string(place), line};
    if (places_.size() >= kMostPlaces && places_.find(key) == places_.end()) {
        key = PlaceKey{library, std::string(), 0};
    }
    const auto now = now_();
    auto [entry, inserted] = places_.try_emplace(std::move(key));
    Place& counted = entry->second;
    // The window starts at the first line after the previous one ran out, not on a fixed clock.
    // leftOut is kept across the restart: with lines at 0, 10, 20, 30 and 40 seconds, the last two
    // are only counted, and a line at 61 seconds is printed with "2 more".
    if (inserted || now - counted.windowStart >= kWindow) {
        counted.windowStart = now;
        counted.printed = 0;
    }
    if (counted.printed >= kLinesPerPlace) {
        ++counted.leftOut;
        return;
    }
    ++counted.printed;
    if (counted.leftOut > 0) {
        text += " (" + std::to_string(counted.leftOut) + " more from there not shown)";
        counted.leftOut = 0;
    }
    write_(text);
}

void ProviderL4LogSink::routeLibraryLogs() {
    // Threads that call this at the same time wait until the first has finished, so each returns
    // with the routing in place.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* name : kClearedVariables) {
            ::unsetenv(name);
        }
        // Set before gRPC reads its verbosity variable at start, which it then leaves alone.
        gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
        gpr_set_log_function(&grpcLine);
        // For a gRPC that another part of the process started before the variables were cleared.
        grpc_tracer_set_enabled("all", 0);
        google::protobuf::SetLogHandler(&protobufLine);
    });
}

} // namespace veltrane
