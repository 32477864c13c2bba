/*
 * Checks and normalises what passes between the application and a wallet around an EVM
 * transaction: the call going out, the hash coming back and the network to switch to. Chain ids
 * leave through hexQuantity in both outgoing objects, so the two spell the same chain alike.
 */
#include "VeltraneCore/signing/WalletTransaction.h"

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Bytes.h"

#include <cstdio>
#include <limits>

namespace veltrane {

std::string hexQuantity(std::uint64_t value) {
    // Room for the longest result: "0x", 16 digits for a full 64-bit value and the closing zero
    // byte. Chain id 42161 gives "0xa4b1".
    char buffer[19];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

WalletTransaction WalletTransaction::make(std::string_view from, std::string_view to, std::string_view data,
                                          std::uint64_t chainID) {
    const auto refuse = [] { return WalletError::invalid("Invalid reviewed wallet transaction."); };
    if (!EthereumSigning::isAddressText(from) || !EthereumSigning::isAddressText(to)) throw refuse();
    if (chainID < 1 || chainID > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw refuse();
    // The prefix is tested here because the decoder also takes digits without it, and the length
    // before decoding, so an oversized text costs no conversion.
    if (!data.starts_with("0x") || data.size() > kMaximumDataLength) throw refuse();
    const auto bytes = bytesFromHex(data);
    // The shortest data that passes is "0x" and 8 digits.
    if (!bytes || bytes->size() < 4) throw refuse();
    return WalletTransaction(asciiLowercased(from), asciiLowercased(to), asciiLowercased(data), chainID);
}

JSONValue WalletTransaction::json() const {
    return JSONValue(JSONValue::Object{
        {"from", from_}, {"to", to_}, {"data", data_}, {"value", "0x0"}, {"chainId", hexQuantity(chainID_)}});
}

std::string WalletTransaction::requireHash(std::string_view text) {
    // Only the form is checked, not whether such a transaction exists. The size test comes first,
    // and the loop stops at the first character that is not a hex digit.
    bool valid = text.size() == 66 && text.substr(0, 2) == "0x";
    for (std::size_t i = 2; valid && i < text.size(); ++i) {
        const char c = text[i];
        valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (!valid) throw WalletError::invalid("Wallet returned no verifiable transaction hash.");
    return asciiLowercased(text);
}

JSONValue EVMDepositNetwork::walletConfiguration() const {
    // The chain id goes out as hex text, the decimals as a JSON number.
    return JSONValue(JSONValue::Object{
        {"chainId", hexQuantity(chainID)},
        {"chainName", name},
        {"nativeCurrency",
         JSONValue(JSONValue::Object{{"name", nativeCurrencyName}, {"symbol", nativeCurrencySymbol}, {"decimals", 18}})},
        {"rpcUrls", JSONValue(JSONValue::Array{rpcURL})},
        {"blockExplorerUrls", JSONValue(JSONValue::Array{explorerURL})},
    });
}

} // namespace veltrane
