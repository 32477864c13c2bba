#pragma once

// The venue's side of a CCTP deposit: its destination domain and the hook data that tells the CCTP
// forwarder on the venue's EVM which account to credit, and on which balance. The deposit intent and
// the deposit-credit check build the hook with the same function, so equal inputs give equal bytes.

#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/support/Bytes.h"

#include <cstdint>
#include <string_view>

namespace veltrane::CCTPVeltCoreDestination {

// The venue's CCTP destination domain, on both environments.
inline constexpr std::uint64_t domain = 19;
inline constexpr std::size_t kHookSize = 56;

// 56 bytes: "cctp-forward" and 12 zero bytes, version 0 and payload length 24 (4 bytes each,
// big-endian), the 20 recipient bytes, then the destination dex (0 for perp, 0xFFFFFFFF for spot).
// Throws WalletError::invalid("Invalid receiving VeltCore account") unless `recipient` is "0x" and 40
// hex digits of either case.
Bytes hook(std::string_view recipient, FundingSource account);

} // namespace veltrane::CCTPVeltCoreDestination
