#pragma once

// The builder fee in the venue's order actions: its wire form, its percentage text (which is signed in
// an approval), whether an order action carries it, and the reads around the user's approval.

#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/JSONValue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::BuilderFeeAction {

// `tenthsOfBasisPoint` / 1000 in plain decimal notation followed by "%": "0.01%" for 10, "1%" for
// 1000, "0%" for 0. No exponent, no trailing zeros, "0" before the point below 1; independent of the
// process locale, because the text is part of a signed message.
std::string percentageText(std::int64_t tenthsOfBasisPoint);

// percentageText of the fee's rate.
std::string percentage(const BuilderFee& fee);

// {"b": address, "f": rate}, in that order.
WireValue wire(const BuilderFee& fee);

// True when the builder account can receive fees: its abstraction mode is "default" or "disabled" and
// its perpetual account value is at least 100 USDC. The value is read first with ReviewDecimal, so a
// malformed value throws even when the mode alone would give false.
bool isEligible(std::string_view accountValue, std::string_view abstraction);

// The rate the user has approved for a builder, from the venue's reply: a JSON integer from 0 to 1000,
// otherwise BuilderFeeError invalidApproval.
std::int64_t approvedLimit(const JSONValue& reply);

// The order action with the fee as its last member "builder", when at least one of its orders
// qualifies (a perpetual order; a spot order only when it sells); unchanged when none does. Throws
// BuilderFeeError unsupportedAction for anything but an "order" action with distinct keys, no
// "builder" yet and a non-empty list of orders each with a uint "a" and a bool "b"; invalidRate when a
// perpetual order would carry more than 0.1 %. The caller's action is never changed.
WireValue appending(const BuilderFee& fee, const WireValue& action);

} // namespace veltrane::BuilderFeeAction
