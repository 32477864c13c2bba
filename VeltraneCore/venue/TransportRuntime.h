#pragma once

// A one-time check that the network decoders this system runs on can be built here. The verdict is
// computed once per process (at the first HTTP request, WebSocket open or validate()) and never
// recomputed: a failure is cached like a success, so every later request fails with the same error.

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace veltrane {

class TransportRuntime {
public:
    TransportRuntime() = delete;

    // Returns when the cached verdict is success; throws the cached APIError otherwise, on every call.
    static void validate();

    // One decoder to check: its label and a step that builds it (throwing when it cannot).
    struct Entry {
        std::string label;
        std::function<void()> build;
    };

    // The three entries checked, in order: "HTTP response", "HTTP request", "WebSocket".
    static std::vector<Entry> entries();

    // Runs the entries in order; the first that throws gives APIError.malformed("Beast <label> decoder
    // is incompatible with this system runtime"). Null when all pass. Pure apart from the builds.
    static std::exception_ptr evaluate(const std::vector<Entry>& entries);
};

} // namespace veltrane
