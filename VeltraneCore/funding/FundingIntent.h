#pragma once

// The venue balance a funding operation draws on or credits, and the one reader of typed amounts.

#include "support/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veltrane {

enum class FundingSource { perp, spot };

// "perp" or "spot".
std::string_view rawValue(FundingSource source) noexcept;
std::optional<FundingSource> parseFundingSource(std::string_view text) noexcept;
JSONValue toJSON(FundingSource source);
FundingSource fromJSON(const JSONValue& value, std::type_identity<FundingSource>);

namespace FundingIntent {

// The canonical text of a typed amount for a token with `decimals` fraction digits: the exact value
// without trailing zeros or a trailing point ("5.50" gives "5.5", "007" gives "7"). Throws
// WalletError::invalid("Enter an exact positive amount within the token's decimal precision.") when
// `decimals` exceeds 18, the text is longer than 39 characters, is not 1 to 20 digits with an optional
// point and one or more fraction digits, or has more fraction digits than `decimals`; and
// WalletError::invalid("Amount must be greater than zero.") for zero.
std::string normalize(std::string_view amount, int decimals);

} // namespace FundingIntent

} // namespace veltrane
