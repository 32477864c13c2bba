/*
 * Turns the fee reply into exact decimal rates, refusing it as a whole if one member is unreadable
 * or out of range. All five members are parsed before any range is checked, so a parse error is
 * reported ahead of a range error.
 */
#include "VeltraneCore/venue/UserFeeRates.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <optional>
#include <string_view>

namespace veltrane {

namespace {

// The member's text when the reply is an object holding a string under that key.
std::optional<std::string_view> textMember(const JSONValue& response, std::string_view key) {
    // A reply of another kind yields no text, which the strict reader then reports like a missing
    // member.
    if (response.kind() != JSONValue::Kind::object) {
        return std::nullopt;
    }
    return response[key].string();
}

} // namespace

UserFeeRates UserFeeRates::fromResponse(const JSONValue& response) {
    UserFeeRates rates;
    rates.perpMaker = ReviewDecimal::parse(textMember(response, "userAddRate"));
    rates.perpTaker = ReviewDecimal::parse(textMember(response, "userCrossRate"));
    rates.spotMaker = ReviewDecimal::parse(textMember(response, "userSpotAddRate"));
    rates.spotTaker = ReviewDecimal::parse(textMember(response, "userSpotCrossRate"));
    rates.referralDiscount = ReviewDecimal::parse(textMember(response, "activeReferralDiscount"));

    const Decimal one{1};
    // Maker rates are bounded only in magnitude, so a rebate of -0.0001 passes while the same
    // taker rate is refused. The bounds are inclusive: exactly 1 is accepted.
    const bool invalid = rates.perpTaker < 0 || rates.spotTaker < 0 || rates.referralDiscount < 0 ||
                         rates.referralDiscount > one || rates.perpMaker.abs() > one ||
                         rates.perpTaker.abs() > one || rates.spotMaker.abs() > one || rates.spotTaker.abs() > one;
    if (invalid) {
        throw OrderValidationError::invalid("Invalid account fee rates");
    }
    return rates;
}

} // namespace veltrane
