#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"

#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace veltrane {

// The account data do not have the shape or consistency the unified account figures need.
class InvalidSnapshot final : public Error {
public:
    enum class Case { invalidSnapshot };

    InvalidSnapshot() : Error("") {}
    Case kind() const noexcept { return Case::invalidSnapshot; }
};

// Five figures for an account whose spot balances are the collateral of all perpetual trading on every
// perpetual DEX: the unified account ratio, the US-dollar value of the spot balances, the unrealized
// profit and loss, the cross maintenance margin, and the leverage. All exact decimal arithmetic.
struct UnifiedAccountReadout {
    bool isAvailable = false;
    // The largest maintenance-to-free-collateral quotient over the collateral tokens (0.96 is 96 %);
    // absent when a token with maintenance margin has no positive free collateral.
    std::optional<Decimal> ratio;
    std::optional<Decimal> portfolioValue;
    std::optional<Decimal> unrealizedPNL;
    std::optional<Decimal> maintenanceMargin;
    // Cross position value over collateral value; absent with cross positions but no positive collateral.
    std::optional<Decimal> leverage;

    // The readout shown when the figures cannot be computed: not available, every figure absent.
    static const UnifiedAccountReadout unavailable;

    // `spot`: the spot clearinghouse state. `dexStates`: an array of [DEX name, clearinghouse state]
    // pairs, the venue's own DEX named "". `marks`: mark prices by market coin. Throws InvalidSnapshot
    // for inputs without the needed shape or consistency, and OrderValidationError for a decimal
    // member that is absent, not text or malformed. No side effects.
    static UnifiedAccountReadout calculate(const JSONValue& spot, const JSONValue& dexStates,
                                           std::span<const Market> markets,
                                           const std::unordered_map<std::string, double>& marks);

    bool operator==(const UnifiedAccountReadout&) const = default;
};

inline const UnifiedAccountReadout UnifiedAccountReadout::unavailable{};

} // namespace veltrane
