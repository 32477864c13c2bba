/*
 * Builds a market row in one pass: the price is read first, because the change, the price text and
 * the position readout all depend on it. The detail line then takes the first that applies of
 * position, order count and change. Without a context the price and change stay empty, yet a
 * position or an order count still fills the detail.
 */
#include "VeltraneCore/design/MarketRowValues.h"

#include <cmath>

#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

std::optional<double> positiveNumber(std::string_view text) {
    const auto value = parseDouble(text);
    // Zero is refused as well, which keeps the division by the previous day's price defined.
    if (!value || !std::isfinite(*value) || !(*value > 0)) return std::nullopt;
    return value;
}

MarketRowValues::DetailColor signColor(double value) {
    return value > 0 ? MarketRowValues::DetailColor::positive : MarketRowValues::DetailColor::negative;
}

} // namespace

std::string MarketRowValues::orderCountText(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " order" : " orders");
}

MarketRowValues MarketRowValues::make(const NumberFormattingPreferences& numbers, const AssetContext* context,
                                      const std::optional<Position>& position, bool accountFresh,
                                      std::optional<std::int64_t> orderCount) {
    MarketRowValues values;
    if (context != nullptr) {
        // A mid price that is present decides, even when it does not read.
        values.price = positiveNumber(context->midPx ? *context->midPx : context->markPx);
        if (values.price) {
            if (const auto previous = positiveNumber(context->prevDayPx)) {
                // A price of 105 against 100 gives about 5. A tiny previous price can overflow the
                // quotient to infinity, and the change then stays empty.
                const double change = (*values.price / *previous - 1) * 100;
                if (std::isfinite(change)) values.change = change;
            }
        }
    }
    values.priceText = values.price ? NumberDisplay{numbers.selection()}.price(*values.price)
                                    : std::string(kUnavailableFigure);
    if (position) values.readout = PositionReadout(*position, values.price, accountFresh);

    if (values.readout) {
        const auto& pnl = values.readout->pnl;
        values.detail = Format::signedMoney(numbers, pnl);
        // Stale account data keeps the muted colour though the amount is still shown, as does a
        // profit of exactly zero.
        if (accountFresh && pnl && !pnl->isZero()) values.detailColor = pnl->sign() > 0 ? DetailColor::positive
                                                                                          : DetailColor::negative;
    } else if (!orderCount) {
        if (values.change) {
            values.detail = Format::signedNumber(numbers, *values.change, "%");
            // The unrounded change picks the colour, so 0.001 counts as positive although its two
            // decimals are zeros. Testing for zero first matters because `signColor` would call it
            // negative.
            if (*values.change != 0) values.detailColor = signColor(*values.change);
        } else {
            values.detail = std::string(kUnavailableFigure);
        }
    } else {
        values.detail = orderCountText(*orderCount);
    }
    return values;
}

} // namespace veltrane
