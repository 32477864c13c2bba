#pragma once

// Name lookup with the system resolver that a caller can always give up on. The system's call cannot
// be interrupted, so every lookup runs on a thread of a small pool of its own (UninterruptibleCalls)
// and the caller waits for its outcome: a caller that is cancelled (or whose time limit passes) stops
// waiting at once, the abandoned lookup finishes on its thread and its late answer is dropped, and the
// next lookup takes another thread instead of waiting behind it. At most `kLookupThreads` lookups run
// at once; more wait for a free thread.

#include <cstddef>
#include <string>
#include <vector>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// The resolver gave no addresses for a host name; the text is the system's reason.
class HostLookupError final : public Error {
public:
    explicit HostLookupError(std::string reason) : Error(std::move(reason)) {}
};

inline constexpr std::size_t kLookupThreads = 8;

// The addresses (IPv4 or IPv6 text, in the resolver's order) of `host`. Throws HostLookupError, or
// CancellationError when the calling task is cancelled (also before the lookup could start).
Task<std::vector<std::string>> lookUpHostAddresses(std::string host);

} // namespace veltrane
