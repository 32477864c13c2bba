#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// The candle intervals offered.
enum class Timeframe { m1, m3, m5, m15, m30, h1, h4, d1 };

inline constexpr std::array<Timeframe, 8> kAllTimeframes = {Timeframe::m1,  Timeframe::m3,  Timeframe::m5,
                                                             Timeframe::m15, Timeframe::m30, Timeframe::h1,
                                                             Timeframe::h4,  Timeframe::d1};

// "1m", "3m", "5m", "15m", "30m", "1h", "4h", "1d".
std::string_view rawValue(Timeframe timeframe) noexcept;
// Exactly one of the eight texts (case-sensitive); no value otherwise.
std::optional<Timeframe> parseTimeframe(std::string_view text) noexcept;
std::int64_t milliseconds(Timeframe timeframe) noexcept;

JSONValue toJSON(Timeframe timeframe);
Timeframe fromJSON(const JSONValue& value, std::type_identity<Timeframe>);

// One candle. Identity is the open time `t`.
struct Candle {
    std::int64_t t = 0;  // open time, ms
    std::int64_t T = 0;  // close time, ms
    std::string s;       // coin
    std::string i;       // interval text
    std::string o;
    std::string h;
    std::string l;
    std::string c;
    std::string v;
    std::int64_t n = 0;

    std::int64_t id() const noexcept { return t; }
    double open() const noexcept;
    double high() const noexcept;
    double low() const noexcept;
    double close() const noexcept;
    double volume() const noexcept;

    static Candle fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const Candle&) const = default;
};

} // namespace veltrane
