/*
 * Encodes the receiving account and balance as the fixed-layout hook bytes of a forwarded burn.
 */
#include "VeltraneCore/funding/CCTPVeltCoreDestination.h"

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletError.h"

namespace veltrane::CCTPVeltCoreDestination {

namespace {

// Highest byte first: 24 becomes 00 00 00 18.
void appendBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

} // namespace

Bytes hook(std::string_view recipient, FundingSource account) {
    if (!EthereumSigning::isAddressText(recipient)) throw WalletError::invalid("Invalid receiving VeltCore account");
    const auto address = bytesFromHex(recipient);
    // The size check keeps the layout fixed, since later offsets assume 20 bytes.
    if (!address || address->size() != 20) throw WalletError::invalid("Invalid receiving VeltCore account");
    static constexpr std::string_view magic = "cctp-forward";
    Bytes out;
    out.reserve(kHookSize);
    out.insert(out.end(), magic.begin(), magic.end());
    out.insert(out.end(), 12, 0);
    appendBigEndian32(out, 0);
    // The payload is 20 address bytes plus 4 for the dex, hence 24; with the 32 bytes before it
    // the total is 56.
    appendBigEndian32(out, 24);
    out.insert(out.end(), address->begin(), address->end());
    appendBigEndian32(out, account == FundingSource::perp ? 0u : 0xFFFFFFFFu);
    return out;
}

} // namespace veltrane::CCTPVeltCoreDestination
