#pragma once

// Which coins wait before their logo is downloaded again: after a failed download a coin waits a
// minute. Expired entries stay until the next failure prunes them or a success for that coin removes
// its entry. Times are read on the clock's continuous clock, so changing the computer's time neither
// shortens nor stretches a wait. Not thread-safe: its owner uses it on one thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace veltrane {

class Clock;

class CoinIconBackoff {
public:
    static constexpr std::chrono::seconds kDelay{60};

    explicit CoinIconBackoff(std::shared_ptr<Clock> clock);

    // True while a recorded time for the symbol is later than now.
    bool isWaiting(std::string_view symbol) const;

    // A failed download: drops every entry whose time is not later than now, then records now plus
    // the delay for the symbol.
    void recordFailure(std::string_view symbol);

    // A successful download: the symbol's entry goes.
    void recordSuccess(std::string_view symbol);

    // Entries held, expired ones included.
    std::size_t entryCount() const { return retryAfter_.size(); }

private:
    std::shared_ptr<Clock> clock_;
    std::map<std::string, double, std::less<>> retryAfter_;
};

} // namespace veltrane
