/*
 * Turns a chosen leverage into the venue's wire action, after checking it against the market kept
 * in the snapshot.
 */
#include "VeltraneApp/execution/LeverageAdjustment.h"

#include <string>

#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/LeverageAdjustment.h"

namespace veltrane {

WireValue LeverageAdjustment::action(std::int64_t value) const {
    // The unsigned casts below rely on this check: a negative asset id would wrap to a huge
    // number, so it is refused too, under the same message.
    if (value < 1 || value > market.maxLeverage || market.assetID < 0) {
        throw WalletError::invalid(L10n::LeverageAdjustment::chooseLeverageBetween1And(std::to_string(market.maxLeverage)));
    }
    return ExchangeAction::leverage(static_cast<std::uint64_t>(market.assetID), static_cast<std::uint64_t>(value),
                                    current.type == "cross");
}

} // namespace veltrane
