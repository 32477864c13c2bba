#pragma once

// The display values of one open position, read once from the venue's decimal texts so that every view
// applies the same rules for what counts as a missing, zero or invalid number. Building one never fails:
// a number that does not read leaves its value absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

struct PositionReadout {
    enum class Side { long_, short_, unavailable };

    enum class MarginMode { cross, isolated };

    // How close the position is to liquidation.
    struct Distance {
        // Signed percent of the mark between the mark and the liquidation price, measured towards
        // liquidation; negative once the mark has passed the liquidation price.
        double percent = 0;
        bool operator==(const Distance&) const = default;
    };
    // The venue reported no liquidation price.
    struct NotReported {
        bool operator==(const NotReported&) const = default;
    };
    // The distance cannot be judged now: stale account data, no usable mark, no size or an unusable
    // liquidation price.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    using Risk = std::variant<Distance, NotReported, Unavailable>;

    // Below this distance, in percent of the mark, a position is at high risk.
    static constexpr double highRiskDistance = 5;
    // The distance at which the risk gauge reads empty.
    static constexpr double gaugeSpan = 30;

    std::string coin;
    Side side = Side::unavailable;
    std::optional<Decimal> size;          // the magnitude; absent when zero or unreadable
    std::optional<Decimal> pnl;           // unrealised, USD, any sign
    std::optional<Decimal> returnPercent; // return on equity in percent
    std::optional<Decimal> entry;         // only when positive
    std::optional<double> mark;           // only when finite and positive
    std::optional<Decimal> liquidation;   // only when positive
    std::optional<Decimal> notional;      // USD, only when not negative
    std::optional<std::int64_t> leverage; // only when at least 1
    std::optional<Decimal> margin;        // USD, only when not negative
    std::optional<MarginMode> marginMode;
    bool accountFresh = false;
    Risk risk = Unavailable{};

    PositionReadout() = default;
    // `mark` is the coin's latest mark price when the caller has one; `accountFresh` says whether the
    // account's position data was received recently enough to be trusted.
    PositionReadout(const Position& position, std::optional<double> mark, bool accountFresh);

    // Strictly within the high-risk distance; a NaN distance is not high risk.
    bool highRisk() const noexcept;
    // The gauge's fill: 1 at or beyond liquidation, 0 at the gauge span or further; absent without a
    // distance.
    std::optional<double> riskFraction() const noexcept;

    bool operator==(const PositionReadout&) const = default;
};

// "Cross", "Isolated".
std::string_view rawValue(PositionReadout::MarginMode mode);
// Exactly the two raw values (letter case counts); anything else gives no mode.
std::optional<PositionReadout::MarginMode> parseMarginMode(std::string_view text);

} // namespace veltrane
