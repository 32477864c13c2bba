#pragma once

#include "VeltraneCore/support/Decimal.h"

#include <optional>
#include <string_view>

namespace veltrane {

// The hexadecimal quantities of EVM JSON-RPC (chain ids, balances, gas figures, block numbers,
// receipt statuses) as exact decimals.
namespace EthereumQuantity {

// "0x" (lower-case x) and 1 to 64 hex digits of either case, leading zeros allowed. Throws
// APIError::malformed("Invalid chain quantity") for no text (a missing or non-string JSON value) or any
// other text, and APIError::malformed("Chain quantity exceeds exact decimal precision") for a value the
// decimal type cannot hold exactly.
Decimal parse(std::optional<std::string_view> text);

} // namespace EthereumQuantity

} // namespace veltrane
