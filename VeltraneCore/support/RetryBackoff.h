#pragma once

// The wait between the attempts of a connection that keeps coming back by itself (the market streams,
// the account stream, the WalletConnect relay): the first retry waits `first`, each failed attempt
// doubles the wait up to `longest`, and a connection that delivered starts again from `first`. One
// policy for every reconnecting stream of the program, so that they all come back alike.

#include <algorithm>
#include <chrono>

namespace veltrane {

class RetryBackoff {
public:
    struct Policy {
        std::chrono::nanoseconds first;
        std::chrono::nanoseconds longest;

        bool operator==(const Policy&) const = default;
    };

    // Every stream's policy: 1 s, doubling to 30 s.
    static constexpr Policy kStreams{std::chrono::seconds(1), std::chrono::seconds(30)};

    constexpr explicit RetryBackoff(Policy policy = kStreams) noexcept : policy_(policy), wait_(policy.first) {}

    // The wait before the next attempt.
    constexpr std::chrono::nanoseconds wait() const noexcept { return wait_; }

    // The wait before the next attempt; the one after it doubles (within the longest).
    constexpr std::chrono::nanoseconds next() noexcept {
        const std::chrono::nanoseconds now = wait_;
        wait_ = std::min(wait_ * 2, policy_.longest);
        return now;
    }

    // The connection delivered: the next failure waits the first delay again.
    constexpr void reset() noexcept { wait_ = policy_.first; }

    constexpr const Policy& policy() const noexcept { return policy_; }

private:
    Policy policy_;
    std::chrono::nanoseconds wait_;
};

} // namespace veltrane
