#pragma once

// A checked reading of one account's isolated position in one validator perpetual, from which a margin
// change (adding or removing USDC) is prepared and against which it is checked again before signing.

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/MarginTable.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

struct IsolatedMarginState {
    std::string owner; // lower-case account address
    Market market;
    Position position;
    MarginTable table;
    Decimal signedSize;        // positive long, negative short, never zero
    Decimal cash;              // the position's isolated raw USD, signed as the venue reports it
    Decimal mark;              // position value / |size|, above zero
    Decimal equity;            // cash + position value (long) or cash - position value (short)
    Decimal availableToAdd;    // the account's withdrawable USDC
    Decimal availableToRemove; // what may leave while the required margin stays; 0 where removal is barred

    // Reads the state of `owner`'s position in `market` from the account state, the account's
    // abstraction mode text and the market's margin table. Throws OrderValidationError:
    // "Margin adjustment requires a classic USDC perpetual account." (malformed owner, a spot or
    // builder-deployed market, a mode other than "default" and "disabled", an unsupported margin mode),
    // "Select an open isolated position." (not exactly one position in the market, not isolated,
    // leverage outside 1 to the market's maximum, size unreadable or zero), the decimal reader's error
    // for raw USD (also when absent), position value and withdrawable, "Position value or available
    // balance is unavailable.", "Risk calculation exceeds decimal limits", "Position mark is
    // unavailable." and the margin table's tier errors.
    IsolatedMarginState(std::string_view owner, const Market& market, const AccountState& account,
                        std::string_view mode, const MarginTable& table);

    // The margin a position keeps: its value over the smaller of the tier's and the position's
    // leverage, and never less than a tenth of its value.
    static Decimal requiredMargin(const Decimal& positionValue, std::int64_t tierMaxLeverage,
                                  std::int64_t positionLeverage);

    bool operator==(const IsolatedMarginState&) const = default;
};

} // namespace veltrane
