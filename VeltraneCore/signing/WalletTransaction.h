#pragma once

// What the wallet bridge needs of the funding side: the reviewed EVM transaction a wallet is asked to
// send, the check of the hash a wallet answers with, and the deposit network a wallet is asked to
// switch to (its deployment facts for one environment).

#include "support/JSONValue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

struct WalletTransaction {
    std::string from;  // "0x" address that sends it
    std::string to;    // "0x" address
    std::string data;  // "0x" call data
    std::uint64_t chainID = 0;

    // The parameter object of "eth_sendTransaction": "from", "to", "data", "value" "0x0" and
    // "chainId" ("0x" and the chain id in lower-case hexadecimal without leading zeros).
    JSONValue json() const;

    // The hash lower-cased when the whole text is "0x" and 64 hex digits; otherwise throws
    // WalletError::invalid("Wallet returned no verifiable transaction hash.").
    static std::string requireHash(std::string_view text);

    bool operator==(const WalletTransaction&) const = default;
};

// "0x" followed by the value in lower-case hexadecimal without leading zeros ("0x0" for zero).
std::string hexQuantity(std::uint64_t value);

// One source network's deployment in one environment, as a wallet sees it.
struct EVMDepositNetwork {
    std::uint64_t chainID = 0;
    std::string name;  // the network's full name as wallets show it
    std::string nativeCurrencyName;
    std::string nativeCurrencySymbol;
    std::string rpcURL;
    std::string explorerURL;

    // The add-network object of a wallet: "chainId", "chainName", "nativeCurrency" (name, symbol,
    // decimals 18), "rpcUrls" and "blockExplorerUrls" (one URL each).
    JSONValue walletConfiguration() const;

    bool operator==(const EVMDepositNetwork&) const = default;
};

} // namespace veltrane
