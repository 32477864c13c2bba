#pragma once

// Where the L4 stream's libraries may write. gRPC and protobuf print to standard error on their own:
// gRPC's tracers, switched on by GRPC_TRACE, print whole requests (the provider token among their
// headers), and protobuf logs a line for every string field that is not UTF-8, as often as hostile input
// sends one. So before gRPC starts, routeLibraryLogs() clears gRPC's tracing and verbosity variables and
// hands both libraries' lines to one sink, which
// - drops gRPC's debug and info lines (all of its tracing) and prints its errors by their place in gRPC's
//   source alone, never their text, which may quote request metadata;
// - prints protobuf's warnings and errors (texts about the schema, never a field's value) bounded in
//   length, and drops its info lines;
// - prints at most three lines a minute from any one place; the next line printed from there says how
//   many were left out.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace veltrane {

class ProviderL4LogSink {
public:
    enum class Library { grpc, protobuf };
    enum class Severity { debug, info, warning, error };

    using TimeSource = std::function<std::chrono::steady_clock::time_point()>;
    // Takes one whole line, without its line break.
    using Writer = std::function<void(std::string_view line)>;

    static constexpr int kLinesPerPlace = 3;
    static constexpr std::chrono::seconds kWindow{60};
    // Longest protobuf text printed, in bytes (cut at a character boundary).
    static constexpr std::size_t kLongestText = 300;
    // Places told apart; lines from further places are counted together.
    static constexpr std::size_t kMostPlaces = 256;
    // What routeLibraryLogs() clears: gRPC's tracers and the verbosity of its log and stack traces.
    static constexpr std::array<const char*, 3> kClearedVariables{"GRPC_TRACE", "GRPC_VERBOSITY",
                                                                  "GRPC_STACKTRACE_MINLOGLEVEL"};

    ProviderL4LogSink(TimeSource now, Writer write);

    // One line of a library. Safe from any thread.
    void log(Library library, Severity severity, std::string_view file, int line, std::string_view message);

    // Clears kClearedVariables, turns gRPC's tracers off and routes gRPC's and protobuf's logs to a sink
    // on standard error, once per process; later calls do nothing. The L4 client calls it before it opens
    // its first channel.
    static void routeLibraryLogs();

private:
    struct Place {
        std::chrono::steady_clock::time_point windowStart;
        int printed = 0;
        std::int64_t leftOut = 0;
    };
    using PlaceKey = std::tuple<Library, std::string, int>;

    const TimeSource now_;
    const Writer write_;
    std::mutex mutex_;
    std::map<PlaceKey, Place> places_;
};

} // namespace veltrane
