#pragma once

// The nonce of a wallet-signed venue action: the current wall-clock time in milliseconds, or one more
// than the last such nonce of this process when that is larger, so nonces strictly increase even when
// two actions are built in the same millisecond or the clock steps back. Every service that has the
// wallet sign a venue action takes its nonce here, from the wallet service's one counter.

#include <cstdint>

namespace veltrane {

class ActionNonce {
public:
    // Both the last nonce and the clock must stay below this (2^64 - 120,001), which leaves room for an
    // expiry 120,000 ms after the nonce.
    static constexpr std::uint64_t kLimit = 18'446'744'073'709'431'615ULL;

    // The next nonce, stored back as the last one before it is returned. Throws
    // WalletError::invalid("Signing clock is outside the supported range.") when the clock reads
    // before 1970 or either value is at or above kLimit; the counter is then unchanged.
    std::uint64_t next(std::int64_t nowMilliseconds);
    // The same for a clock already read as an unsigned count.
    std::uint64_t nextAt(std::uint64_t nowMilliseconds);

    ActionNonce() = default;
    // A counter that continues from `last`.
    explicit ActionNonce(std::uint64_t last) : last_(last) {}

    std::uint64_t last() const noexcept { return last_; }

private:
    std::uint64_t last_ = 0;
};

} // namespace veltrane
