// The readers of numbers typed into the order ticket: price, size and slippage. They refuse only with
// the order error, and what they accept is positive, canonical and idempotent under another rounding.

#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/Decimal.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    if (size == 0) return 0;
    // The first byte picks the market's size decimals and kind; the rest is the typed text.
    const std::int64_t sizeDecimals = data[0] % 10;
    const Market market("BTC", "BTC", 0, sizeDecimals, 50, (data[0] & 0x80) ? Market::Kind::spot : Market::Kind::perp,
                        false, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
    const std::string_view text = fuzz::text(data + 1, size - 1);

    std::string price;
    if (fuzz::refusedOnlyByDocumentedErrors([&] { price = OrderPlanner::normalizePrice(text, market); })) {
        const std::optional<Decimal> value = Decimal::parse(price);
        fuzz::check(value && value->sign() > 0, "a normalised price is not positive");
        fuzz::check(value->canonicalText() == price, "a normalised price is not canonical text");
        fuzz::check(OrderPlanner::normalizePrice(price, market) == price, "price normalisation is not idempotent");
    }
    std::string sized;
    if (fuzz::refusedOnlyByDocumentedErrors([&] { sized = OrderPlanner::normalizeSize(text, sizeDecimals); })) {
        const std::optional<Decimal> value = Decimal::parse(sized);
        fuzz::check(value && value->sign() > 0, "a normalised size is not positive");
        fuzz::check(*value <= OrderPlanner::positiveDecimal(text, "Size"), "a size was rounded up");
        DecimalStatus status;
        const std::optional<Decimal> typed = Decimal::parse(text, &status);
        fuzz::check(typed && !status.inexact && *value <= *typed, "a size was read rounded");
    }
    Decimal fraction;
    if (fuzz::refusedOnlyByDocumentedErrors([&] { fraction = OrderPlanner::slippageFraction(text); })) {
        fuzz::check(fraction >= Decimal::parse("0.0001").value() && fraction <= Decimal::parse("0.1").value(),
                    "a slippage fraction is out of range");
    }
    return 0;
}
