#pragma once

// The parsers of a deposit source wallet's balance on Bitcoin (an Esplora "address" document) and of
// an SPL token on Solana (the parsed "getTokenAccountsByOwner" result). Exact decimals only.

#include "VeltraneCore/funding/DepositAsset.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"

#include <string_view>

namespace veltrane::DepositSourceBalance {

// Confirmed outputs less confirmed and pending spends, never below 0, in BTC. The document's
// "address" must equal `owner` exactly, and the three sums be integers >= 0 with funded >= spent;
// else APIError::malformed("Invalid Bitcoin source balance").
Decimal bitcoin(const JSONValue& reply, std::string_view owner);

// The sum of the owner's initialized accounts of the asset's mint (frozen ones are counted as 0), in
// whole tokens. "Missing selected Solana token balances" without the asset's decimals or a "value"
// array; "Solana balance does not match the selected token or wallet" for any account that is not
// exactly one of the owner's of that mint and decimals (a repeated pubkey included); "Solana balance
// exceeds exact decimal precision" when the sum cannot be held exactly.
Decimal solanaTokens(const JSONValue& result, DepositAsset asset, std::string_view mint, std::string_view owner);

} // namespace veltrane::DepositSourceBalance
