#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// The account's trading fee rates as the venue reports them ("userFees" reply). Every rate is a
// fraction of an order's notional value (0.00045 is 0.045 %); maker rates may be negative (a rebate).
struct UserFeeRates {
    Decimal perpMaker;        // "userAddRate"
    Decimal perpTaker;        // "userCrossRate"
    Decimal spotMaker;        // "userSpotAddRate"
    Decimal spotTaker;        // "userSpotCrossRate"
    Decimal referralDiscount; // "activeReferralDiscount": fraction taken off the account's own charges

    // Reads the reply. Each member counts only as a JSON string holding strict decimal text; anything
    // else (a number, null, a missing member, a reply that is not an object) throws the strict
    // reader's "Account data contains an invalid decimal value". Rates that cannot be right (a
    // negative taker rate, a discount outside 0 to 1, any rate beyond 1 in magnitude) throw
    // OrderValidationError "Invalid account fee rates".
    static UserFeeRates fromResponse(const JSONValue& response);

    bool operator==(const UserFeeRates&) const = default;
};

} // namespace veltrane
