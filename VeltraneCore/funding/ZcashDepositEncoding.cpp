/*
 * Decodes a TEX address to its 20-byte hash and encodes that hash again with a transparent address
 * prefix. Network, length, characters and checksum are checked before any byte is used.
 */
#include "VeltraneCore/funding/ZcashDepositEncoding.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Base58.h"
#include "VeltraneCore/support/Bech32.h"

#include <algorithm>

namespace veltrane::ZcashDepositEncoding {

std::string transparentAddress(std::string_view tex, NetworkEnvironment environment) {
    const bool mainnet = environment == NetworkEnvironment::mainnet;
    const std::string_view humanPart = mainnet ? "tex" : "textest";
    constexpr std::size_t dataLength = 38;
    // The 38 characters are 32 of data and 6 of checksum, so the totals are 3 + 1 + 38 = 42 and 7
    // + 1 + 38 = 46.
    if (tex.size() != humanPart.size() + 1 + dataLength || !tex.starts_with(humanPart) || tex[humanPart.size()] != '1') {
        throw APIError::malformed("Invalid Zcash TEX address network or length");
    }
    std::vector<std::uint8_t> values;
    values.reserve(dataLength);
    for (const char c : tex.substr(humanPart.size() + 1)) {
        const auto v = Bech32::value(c);
        if (!v) throw APIError::malformed("Invalid Zcash TEX address encoding");
        values.push_back(*v);
    }
    // The checksum covers the human part too, so it is verified over all 38 values before the last
    // six are dropped.
    if (!Bech32::verifies(humanPart, values, Bech32::kBech32mConstant)) {
        throw APIError::malformed("Invalid Zcash TEX address checksum");
    }
    // The 32 groups before the six of the checksum.
    const std::vector<std::uint8_t> groups(values.begin(), values.begin() + (dataLength - 6));
    const auto hash = Bech32::groupsToBytes(groups);
    // 32 groups of 5 bits are 160 bits, exactly 20 bytes.
    if (!hash || hash->size() != 20) throw APIError::malformed("Invalid Zcash recipient hash");
    Bytes payload(22);
    // Two version bytes precede the hash and select the network.
    payload[0] = mainnet ? 0x1C : 0x1D;
    payload[1] = mainnet ? 0xB8 : 0x25;
    std::copy(hash->begin(), hash->end(), payload.begin() + 2);
    return Base58::encodeCheck(payload);
}

} // namespace veltrane::ZcashDepositEncoding
