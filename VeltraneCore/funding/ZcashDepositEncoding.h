#pragma once

// The Unit bridge may give a ZEC deposit address as a TEX address (ZIP 320: bech32m of a 20-byte
// transparent key hash); its guardians may have signed either that text or the ordinary transparent
// address of the same hash. This converts the first into the second.

#include "VeltraneCore/support/NetworkEnvironment.h"

#include <string>
#include <string_view>

namespace veltrane::ZcashDepositEncoding {

// "tex1…" (mainnet, 42 characters) or "textest1…" (testnet, 46) to the Base58Check P2PKH address
// ("t1…" or "tm…", 35 characters). APIError::malformed: "Invalid Zcash TEX address network or length",
// "Invalid Zcash TEX address encoding", "Invalid Zcash TEX address checksum", "Invalid Zcash recipient
// hash".
std::string transparentAddress(std::string_view tex, NetworkEnvironment environment);

} // namespace veltrane::ZcashDepositEncoding
