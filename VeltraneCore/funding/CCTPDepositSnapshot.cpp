/*
 * Decides whether a set of source-chain readings still supports a reviewed deposit.
 * needsApproval() chooses between approval and burn, and validate() then checks the chosen
 * transaction against the intent, the fee quote, the age of the readings and the balances. Both
 * change nothing, and validate() reports the first failed check by throwing.
 */
#include "VeltraneCore/funding/CCTPDepositSnapshot.h"

#include "VeltraneCore/signing/WalletError.h"

#include <cmath>

namespace veltrane {

namespace {

// Converts base units back to USDC, the unit in which the balance and the allowance are held.
Decimal depositAmount(const CCTPDepositIntent& intent) { return Decimal::divide(Decimal(intent.units()), kUnitsPerUSDC); }

} // namespace

bool CCTPDepositSnapshot::needsApproval(const CCTPDepositIntent& intent) const {
    if (intent.authorization() != CCTPAuthorization::allowance) return false;
    // An allowance that was not read counts as -1, below any deposit, so the answer is to approve
    // first.
    return allowance.value_or(Decimal(-1)) < depositAmount(intent);
}

void CCTPDepositSnapshot::validate(const CCTPDepositIntent& intent, const std::optional<WalletTransaction>& transaction,
                                   double now) const {
    const auto& route = intent.route();
    quote.validate(route.environment(), route.sourceNetwork(), now);
    // A gas limit means something only for the transaction it was estimated for, so both are
    // present or both absent.
    if (transaction.has_value() != gasLimit.has_value()) {
        throw WalletError::invalid("Refresh the gas estimate for the reviewed CCTP transaction");
    }
    const Decimal amount = depositAmount(intent);
    if (intent.authorization() == CCTPAuthorization::allowance) {
        if (!allowance || allowance->isNaN() || allowance->sign() < 0) {
            throw WalletError::invalid("Refresh the USDC spending allowance before continuing");
        }
        const auto burn = intent.burnTransaction();
        // Only the burn needs the allowance in place; the approval must pass while it is still
        // short, since it is what raises it.
        if (transaction && *transaction == burn && *allowance < amount) {
            throw WalletError::invalid("Confirm the USDC approval on the source network before depositing");
        }
    }

    const auto changed = [] { return WalletError::invalid("CCTP balances or fees changed. Refresh the deposit preview."); };
    if (owner != intent.owner() || environment != route.environment()) throw changed();
    // A fee that fell is accepted, but one that rose above the reviewed fee is not, because the
    // burn carries the reviewed fee as its maximum.
    if (intent.feeUnits() < quote.totalUnits(intent.units())) throw changed();
    // Readings begun at 100 s pass until just before 115 s.
    if (!std::isfinite(startedAt) || !std::isfinite(now) || startedAt < 0 || startedAt > now ||
        !(now < startedAt + kLifetimeSeconds)) {
        throw changed();
    }
    if (availableUSDC.isNaN() || availableUSDC < amount) throw changed();
    if (nativeWei.isNaN() || !(nativeWei > Decimal(0))) throw changed();
    if (gasPrice.isNaN() || !(gasPrice > Decimal(0))) throw changed();
    // Compares with the snapshot's own transaction, so a gas estimate cannot be used for different
    // call data.
    if (transaction != this->transaction) throw changed();

    if (!gasLimit) return;
    const auto network = route.network();
    const auto uncovered = [&] {
        return WalletError::invalid("Insufficient " + network.nativeCurrencySymbol +
                                    " for the CCTP transaction's current gas estimate");
    };
    if (gasLimit->isNaN() || !(*gasLimit > Decimal(0))) throw uncovered();
    Decimal need = Decimal::multiply(*gasLimit, gasPrice);
    if (need.isNaN()) throw uncovered();
    // Where gas is paid in USDC, deposit and gas draw on one balance, counted with 18 decimals.
    // For 5 USDC, 200,000 gas at 20,000,000,000 needs 4e15 + 5e18 = 5.004e18.
    if (network.gasUsesUSDC()) {
        need = Decimal::add(need, Decimal::multiply(amount, Decimal::parse("1e18").value_or(Decimal::nan())));
    }
    if (need.isNaN() || nativeWei < need) throw uncovered();
}

} // namespace veltrane
