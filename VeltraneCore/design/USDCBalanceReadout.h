#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/AccountState.h"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// One USDC row of the balances table: where the USDC is held, its total, the part locked as margin or
// by open orders, and the part that can be used or moved. A value that does not read is absent.
struct USDCBalanceReadout {
    enum class Account { perp, spot, unified };

    Account account = Account::perp;
    std::optional<Decimal> total;
    std::optional<Decimal> held;
    std::optional<Decimal> available;

    // A list holds at most one row per account kind.
    Account id() const noexcept { return account; }

    // The rows for the latest account data: the perpetual margin account's row (separate balances
    // only), then the spot row, or the unified row when the abstraction mode is "unifiedAccount" or
    // "portfolioMargin" (exactly). `spot` is the spot clearinghouse reply. Never throws.
    static std::vector<USDCBalanceReadout> rows(const std::optional<AccountState>& state, const JSONValue& spot,
                                                const std::optional<std::string>& abstraction);

    bool operator==(const USDCBalanceReadout&) const = default;
};

} // namespace veltrane
