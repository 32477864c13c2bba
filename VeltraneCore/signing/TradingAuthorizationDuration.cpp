/*
 * Maps a stored number of milliseconds to one of the offered durations, names a duration for
 * display, and describes how long an authorization still has to run. Times are in milliseconds,
 * and the current time is passed in by the caller.
 */
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"

#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"

namespace veltrane {

std::optional<TradingAuthorizationDuration> parseTradingAuthorizationDuration(std::uint64_t milliseconds) noexcept {
    // Only an exact match counts; a number between two durations gives nullopt and is not rounded
    // to the nearest.
    for (const auto duration : kTradingAuthorizationDurations) {
        if (rawValue(duration) == milliseconds) return duration;
    }
    return std::nullopt;
}

std::string label(TradingAuthorizationDuration duration) {
    switch (duration) {
    case TradingAuthorizationDuration::hour: return L10n::Common::value1Hour();
    case TradingAuthorizationDuration::day: return L10n::Common::value1Day();
    case TradingAuthorizationDuration::week: return L10n::Common::value7Days();
    case TradingAuthorizationDuration::month: return L10n::TradingSessionPersistence::value1Month30Days();
    case TradingAuthorizationDuration::threeMonths: return L10n::TradingSessionPersistence::value3Months90Days();
    case TradingAuthorizationDuration::sixMonths: return L10n::TradingSessionPersistence::value6Months180Days();
    }
    // Reached only with a value that is none of the enumerators above.
    return {};
}

std::string TradingAuthorizationExpiry::text(std::uint64_t now) const {
    if (!validUntil) return L10n::Common::notAuthorized();
    // Must come before the subtraction, which is unsigned and would wrap for a time already past.
    // The exact moment of expiry counts as expired.
    if (*validUntil <= now) return L10n::Common::expired();
    // Adding 999 lets every comparison below act on the remaining time rounded up to whole seconds.
    const std::uint64_t left = *validUntil - now + 999;
    constexpr std::uint64_t kDay = 86'400'000, kHour = 3'600'000, kMinute = 60'000;
    // The largest unit that fits is used and the rest is dropped, so 25 hours show as 1 day. With
    // 3,599,001 ms remaining, left is 3,600,000 and the text says 1 hour.
    if (left >= kDay) return L10n::TradingSessionPersistence::expiresInD(left / kDay);
    if (left >= kHour) return L10n::TradingSessionPersistence::expiresInH(left / kHour);
    if (left >= kMinute) return L10n::TradingSessionPersistence::expiresInM(left / kMinute);
    return L10n::Common::expiresIn1m();
}

} // namespace veltrane
