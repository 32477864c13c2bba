#pragma once

// The builder fee the app charges on the orders it routes, as a plain value: which orders carry it and
// at what rate. Writing it into a signed order action is the signing layer's business.

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct OrderIntent;

// The builder-fee error. Its description is the application's text for the case.
class BuilderFeeError final : public Error {
public:
    enum class Case { invalidAddress, invalidRate, invalidApproval, invalidContext, signatureMismatch,
                      unsupportedAction, feeChanged };

    static BuilderFeeError make(Case c);

    Case errorCase() const noexcept { return case_; }

private:
    BuilderFeeError(Case c, std::string description) : Error(std::move(description)), case_(c) {}
    Case case_;
};

struct BuilderFee {
    std::string address;               // "0x" and 40 lower-case hexadecimal digits
    std::int64_t tenthsOfBasisPoint = 0; // 1 is 0.001 % of the notional

    // Throws invalidAddress for an address that is not "0x" and 40 hexadecimal digits or is the zero
    // address, invalidRate for a rate outside 1 to 1000. The address is stored lower-cased.
    static BuilderFee make(std::string_view address, std::int64_t tenthsOfBasisPoint);

    // The fee as a fraction of the notional: tenthsOfBasisPoint / 100000.
    Decimal rate() const;

    // The fee an order carries: a spot order only when it sells; a perpetual order always, but the
    // venue allows at most 100 (0.1 %) there, so a higher rate throws invalidRate.
    std::optional<BuilderFee> applicable(const OrderIntent& intent) const;

    bool operator==(const BuilderFee&) const = default;
};

} // namespace veltrane
