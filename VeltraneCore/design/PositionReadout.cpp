/*
 * Converts a position's decimal texts into checked optional values and then derives the
 * liquidation risk from them. Each field is parsed on its own, so one bad number does not blank
 * the rest. The risk is decided last because it depends on the mark, size and liquidation price
 * already filtered above it; highRisk() and riskFraction() read only that stored result.
 */
#include "VeltraneCore/design/PositionReadout.h"

#include <algorithm>
#include <cmath>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

std::optional<Decimal> positive(std::optional<Decimal> value) {
    if (value && value->sign() > 0) return value;
    return std::nullopt;
}

std::optional<Decimal> notNegative(std::optional<Decimal> value) {
    if (value && value->sign() >= 0) return value;
    return std::nullopt;
}

// The venue sends the margin type in lower case; any letter case of the two words names the mode,
// anything else (another word, blanks, more words) names none.
std::optional<PositionReadout::MarginMode> marginModeOf(std::string_view type) {
    if (asciiEqualsIgnoringCase(type, "cross")) return PositionReadout::MarginMode::cross;
    if (asciiEqualsIgnoringCase(type, "isolated")) return PositionReadout::MarginMode::isolated;
    return std::nullopt;
}

} // namespace

PositionReadout::PositionReadout(const Position& position, std::optional<double> markPrice, bool fresh)
    : coin(position.coin), accountFresh(fresh) {
    // Splits the signed size into a side and a magnitude: "-2.5" gives short_ and 2.5. Zero or
    // unreadable text leaves both at their defaults, which also makes the risk Unavailable below.
    if (auto signedSize = ReviewDecimal::parseIfValid(position.szi); signedSize && !signedSize->isZero()) {
        side = signedSize->sign() > 0 ? Side::long_ : Side::short_;
        size = signedSize->abs();
    }
    pnl = ReviewDecimal::parseIfValid(position.unrealizedPnl);
    if (auto fraction = ReviewDecimal::parseIfValid(position.returnOnEquity)) {
        // The venue's value is a fraction, so "0.125" becomes 12.5 percent. A product that is NaN,
        // or not finite as a double, is dropped.
        const Decimal percent = Decimal::multiply(*fraction, 100);
        if (!percent.isNaN() && std::isfinite(percent.toDouble())) returnPercent = percent;
    }
    entry = positive(ReviewDecimal::parseIfValid(position.entryPx));
    liquidation = positive(ReviewDecimal::parseIfValid(position.liquidationPx));
    notional = notNegative(ReviewDecimal::parseIfValid(position.positionValue));
    if (position.leverage.value >= 1) leverage = position.leverage.value;
    margin = notNegative(ReviewDecimal::parseIfValid(position.marginUsed));
    marginMode = marginModeOf(position.leverage.type);
    if (markPrice && std::isfinite(*markPrice) && *markPrice > 0) mark = markPrice;

    // The order of these tests decides the outcome. Stale data or a missing mark or size wins over
    // everything else, even when no liquidation price was reported. Next, the raw field is tested
    // to find a price that is absent, and only then the filtered one, so a text such as "0" gives
    // Unavailable rather than NotReported.
    if (!accountFresh || !mark || !size) {
        risk = Unavailable{};
    } else if (!position.liquidationPx) {
        risk = NotReported{};
    } else if (!liquidation) {
        risk = Unavailable{};
    } else if (auto distance = position.liquidationDistance(*mark)) {
        risk = Distance{*distance};
    } else {
        risk = Unavailable{};
    }
}

bool PositionReadout::highRisk() const noexcept {
    const auto* distance = std::get_if<Distance>(&risk);
    // Exactly 5 percent is not high risk, while a negative distance, with the mark already past
    // liquidation, is.
    return distance && distance->percent < highRiskDistance;
}

std::optional<double> PositionReadout::riskFraction() const noexcept {
    const auto* distance = std::get_if<Distance>(&risk);
    if (!distance) return std::nullopt;
    // A distance of 7.5 fills 1 - 7.5 / 30 = 0.75 of the gauge. A distance of -3 gives 1.1 and one
    // of 45 gives -0.5, which the clamp turns into 1 and 0.
    const double fraction = 1 - distance->percent / gaugeSpan;
    // std::clamp would hand a NaN straight back, so it is replaced before the clamp.
    if (std::isnan(fraction)) return 0.0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::string_view rawValue(PositionReadout::MarginMode mode) {
    switch (mode) {
    case PositionReadout::MarginMode::cross: return "Cross";
    case PositionReadout::MarginMode::isolated: return "Isolated";
    }
    return "Cross";
}

// The inverse of rawValue(), and stricter than the reading of the venue's margin type: "cross"
// gives no mode here.
std::optional<PositionReadout::MarginMode> parseMarginMode(std::string_view text) {
    if (text == "Cross") return PositionReadout::MarginMode::cross;
    if (text == "Isolated") return PositionReadout::MarginMode::isolated;
    return std::nullopt;
}

} // namespace veltrane
