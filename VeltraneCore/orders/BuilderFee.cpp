/*
 * Builds checked builder fees, turns them into a fraction of the notional and decides per order
 * whether the fee applies. The rate is limited twice: on creation to the widest range, and again
 * for perpetual orders, whose limit is lower.
 */
#include "VeltraneCore/orders/BuilderFee.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"

namespace veltrane {

namespace {

const std::string& describe(BuilderFeeError::Case c) {
    using C = BuilderFeeError::Case;
    switch (c) {
    case C::invalidAddress:
    case C::invalidRate:
        return L10n::BuilderFees::invalidConfiguration();
    case C::invalidApproval:
        return L10n::BuilderFees::readFailed();
    case C::invalidContext:
        return L10n::BuilderFees::changedContext();
    case C::signatureMismatch:
        return L10n::BuilderFees::signatureMismatch();
    case C::unsupportedAction:
        return L10n::BuilderFees::invalidAction();
    // Leaves the switch for the final return, which also gives the function a result for a value
    // outside the enumerators.
    case C::feeChanged:
        break;
    }
    return L10n::BuilderFees::feeChanged();
}

constexpr std::int64_t maximumPerpetualRate = 100;

} // namespace

BuilderFeeError BuilderFeeError::make(Case c) { return BuilderFeeError(c, describe(c)); }

BuilderFee BuilderFee::make(std::string_view address, std::int64_t tenthsOfBasisPoint) {
    // One letter case for storage lets the defaulted equality treat differently cased spellings of
    // an address as the same.
    std::string lowered = asciiLowercased(address);
    if (!Address::isValid(address) || lowered == "0x0000000000000000000000000000000000000000") {
        throw BuilderFeeError::make(BuilderFeeError::Case::invalidAddress);
    }
    if (tenthsOfBasisPoint < 1 || tenthsOfBasisPoint > 1000) {
        throw BuilderFeeError::make(BuilderFeeError::Case::invalidRate);
    }
    return BuilderFee{std::move(lowered), tenthsOfBasisPoint};
}

// A value of 45 gives 0.00045, which is 0.045 %.
Decimal BuilderFee::rate() const { return Decimal(tenthsOfBasisPoint) / Decimal(100000); }

std::optional<BuilderFee> BuilderFee::applicable(const OrderIntent& intent) const {
    if (intent.market.kind == Market::Kind::spot) {
        return intent.side == OrderSide::sell ? std::optional<BuilderFee>(*this) : std::nullopt;
    }
    // Checked after the spot branch, so a rate of 500 is returned for a spot sale but throws for a
    // perpetual order.
    if (tenthsOfBasisPoint > maximumPerpetualRate) {
        throw BuilderFeeError::make(BuilderFeeError::Case::invalidRate);
    }
    return *this;
}

} // namespace veltrane
