#include "signing/WalletTransaction.h"

#include "signing/WalletError.h"
#include "support/ASCII.h"

#include <cstdio>

namespace veltrane {

std::string hexQuantity(std::uint64_t value) {
    char buffer[19];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

JSONValue WalletTransaction::json() const {
    return JSONValue(JSONValue::Object{
        {"from", from}, {"to", to}, {"data", data}, {"value", "0x0"}, {"chainId", hexQuantity(chainID)}});
}

std::string WalletTransaction::requireHash(std::string_view text) {
    bool valid = text.size() == 66 && text.substr(0, 2) == "0x";
    for (std::size_t i = 2; valid && i < text.size(); ++i) {
        const char c = text[i];
        valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (!valid) throw WalletError::invalid("Wallet returned no verifiable transaction hash.");
    return asciiLowercased(text);
}

JSONValue EVMDepositNetwork::walletConfiguration() const {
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
