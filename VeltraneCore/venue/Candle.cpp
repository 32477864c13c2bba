/*
 * Maps timeframes to their texts and lengths, and converts candles to and from JSON. rawValue() is
 * the one place where the timeframe texts are defined; parsing and JSON output both go through it.
 * A candle keeps its prices and volume as texts, and the accessors parse them on each call.
 */
#include "VeltraneCore/venue/Candle.h"

#include <array>

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

// The switch has no default, so compilers can warn when a new timeframe lacks a case. The return
// after it covers values outside the enumerators.
std::string_view rawValue(Timeframe timeframe) noexcept {
    switch (timeframe) {
    case Timeframe::m1: return "1m";
    case Timeframe::m3: return "3m";
    case Timeframe::m5: return "5m";
    case Timeframe::m15: return "15m";
    case Timeframe::m30: return "30m";
    case Timeframe::h1: return "1h";
    case Timeframe::h4: return "4h";
    case Timeframe::d1: return "1d";
    }
    return "1m";
}

// Compares against rawValue() of each entry in kAllTimeframes, so a new timeframe must be added to
// that array as well or its text will not be recognised.
std::optional<Timeframe> parseTimeframe(std::string_view text) noexcept {
    for (Timeframe timeframe : kAllTimeframes) {
        if (rawValue(timeframe) == text) {
            return timeframe;
        }
    }
    return std::nullopt;
}

// Each length is the count times its unit: "4h" is 4 * 3,600,000 = 14,400,000. It has its own
// switch, which must be kept in step with rawValue().
std::int64_t milliseconds(Timeframe timeframe) noexcept {
    switch (timeframe) {
    case Timeframe::m1: return 60'000;
    case Timeframe::m3: return 180'000;
    case Timeframe::m5: return 300'000;
    case Timeframe::m15: return 900'000;
    case Timeframe::m30: return 1'800'000;
    case Timeframe::h1: return 3'600'000;
    case Timeframe::h4: return 14'400'000;
    case Timeframe::d1: return 86'400'000;
    }
    return 60'000;
}

JSONValue toJSON(Timeframe timeframe) { return JSONValue(rawValue(timeframe)); }

// The unnamed type_identity parameter carries no data. It only selects this overload, because
// functions can't be overloaded on return type alone.
Timeframe fromJSON(const JSONValue& value, std::type_identity<Timeframe>) {
    auto text = value.string();
    if (!text) {
        throw JSONError::typeMismatch("a string for the timeframe", value);
    }
    auto timeframe = parseTimeframe(*text);
    if (!timeframe) {
        throw JSONError::dataCorrupted("unknown timeframe");
    }
    return *timeframe;
}

// The accessors leave the stored texts as they are, so equality and toJSON() work on the venue's
// exact digits and not on rounded doubles.
double Candle::open() const noexcept { return decimalTextValue(o); }
double Candle::high() const noexcept { return decimalTextValue(h); }
double Candle::low() const noexcept { return decimalTextValue(l); }
double Candle::close() const noexcept { return decimalTextValue(c); }
double Candle::volume() const noexcept { return decimalTextValue(v); }

Candle Candle::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a candle");
    // Found in one walk over the object (keys in byte order), then read in the order that decides which
    // missing or mistyped field is reported.
    static constexpr std::array<std::string_view, 10> keys = {"T", "c", "h", "i", "l", "n", "o", "s", "t", "v"};
    // The names bind by position and must follow the order of keys: "T" is first and goes to
    // closeTime, "t" is ninth and goes to openTime. Swapping two price names would still compile
    // and silently exchange those prices.
    const auto [closeTime, close, high, interval, low, count, open, coin, openTime, volume] =
        json::findMembers(value, keys);
    Candle candle;
    candle.t = json::requireInt64Value(*openTime, "t");
    candle.T = json::requireInt64Value(*closeTime, "T");
    candle.s = json::requireStringValue(*coin, "s");
    candle.i = json::requireStringValue(*interval, "i");
    candle.o = json::requireStringValue(*open, "o");
    candle.h = json::requireStringValue(*high, "h");
    candle.l = json::requireStringValue(*low, "l");
    candle.c = json::requireStringValue(*close, "c");
    candle.v = json::requireStringValue(*volume, "v");
    candle.n = json::requireInt64Value(*count, "n");
    return candle;
}

JSONValue Candle::toJSON() const {
    json::ObjectBuilder b;
    b.set("t", t).set("T", T).set("s", s).set("i", i).set("o", o).set("h", h).set("l", l).set("c", c).set("v", v).set(
        "n", n);
    return b.build();
}

} // namespace veltrane
