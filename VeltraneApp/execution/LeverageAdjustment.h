#pragma once

// The leverage editor's snapshot: the market, the wallet connection and the leverage the account held
// there when the editor opened. It builds the venue action of a chosen value.

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

struct LeverageAdjustment {
    boost::uuids::uuid id{};
    Market market;
    WalletConnection connection;
    Leverage current;

    // The "updateLeverage" action for the market's asset at `value`, cross exactly when the current
    // leverage is "cross". Throws WalletError::invalid "Choose leverage between 1× and <max>×." unless
    // 1 <= value <= the market's maximum leverage.
    WireValue action(std::int64_t value) const;

    bool operator==(const LeverageAdjustment&) const = default;
};

} // namespace veltrane
