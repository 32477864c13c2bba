#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/Task.h"

#include <string>

namespace veltrane {

// A reader of a wallet's USDC balance on a source chain, as an exact number of USDC.
class DepositBalanceReadClient {
public:
    virtual ~DepositBalanceReadClient() = default;
    virtual Task<Decimal> usdcBalance(std::string owner, std::string token) const = 0;
};

} // namespace veltrane
