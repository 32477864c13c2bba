#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

// The lifetimes a trading session may be authorised for, in milliseconds.
enum class TradingAuthorizationDuration : std::uint64_t {
    hour = 3'600'000,
    day = 86'400'000,
    week = 604'800'000,
    month = 2'592'000'000,
    threeMonths = 7'776'000'000,
    sixMonths = 15'552'000'000,
};

// Every duration, shortest first (the order of the picker).
inline constexpr std::array<TradingAuthorizationDuration, 6> kTradingAuthorizationDurations{
    TradingAuthorizationDuration::hour,  TradingAuthorizationDuration::day,
    TradingAuthorizationDuration::week,  TradingAuthorizationDuration::month,
    TradingAuthorizationDuration::threeMonths, TradingAuthorizationDuration::sixMonths,
};

constexpr std::uint64_t rawValue(TradingAuthorizationDuration duration) noexcept {
    return static_cast<std::uint64_t>(duration);
}
// The duration of exactly these milliseconds; none for every other value.
std::optional<TradingAuthorizationDuration> parseTradingAuthorizationDuration(std::uint64_t milliseconds) noexcept;
// "1 hour", "1 day", "7 days", "1 month (30 days)", ...
std::string label(TradingAuthorizationDuration duration);

// The trading-authorisation expiry shown for a wallet: none when it has no authorisation.
struct TradingAuthorizationExpiry {
    std::optional<std::uint64_t> validUntil;

    // "Not authorized", "Expired", or "Expires in" the remaining time rounded up to whole seconds and
    // then down to whole days, hours or minutes ("Expires in <1m" below a minute). `now` in wall-clock
    // milliseconds since 1970.
    std::string text(std::uint64_t now) const;

    bool operator==(const TradingAuthorizationExpiry&) const = default;
};

} // namespace veltrane
