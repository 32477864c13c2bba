#pragma once

// What the wallet bridge needs of the funding side: the reviewed EVM transaction a wallet is asked to
// send, the check of the hash a wallet answers with, and the deposit network a wallet is asked to
// switch to (its deployment facts for one environment, filled from the funding core's registry).

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// A validated, lower-cased EVM transaction request: it sends no native currency and leaves gas,
// nonce and fees to the wallet. Made only through `make`, so every transaction a wallet sees has
// passed its checks; two transactions built from inputs that differ only in letter case are equal.
class WalletTransaction {
public:
    // The longest call data text accepted, "0x" included (32,768 bytes).
    static constexpr std::size_t kMaximumDataLength = 65'538;

    // Throws WalletError::invalid("Invalid reviewed wallet transaction.") unless, in this order: `from`
    // and `to` are "0x" and 40 hex digits, `chainID` is 1 ... 2^63 - 1, `data` begins with "0x", is at
    // most kMaximumDataLength characters long, and its digits decode to at least 4 bytes (a selector).
    static WalletTransaction make(std::string_view from, std::string_view to, std::string_view data,
                                  std::uint64_t chainID);

    const std::string& from() const noexcept { return from_; }
    const std::string& to() const noexcept { return to_; }
    const std::string& data() const noexcept { return data_; }
    std::uint64_t chainID() const noexcept { return chainID_; }

    // The parameter object of "eth_sendTransaction" (and the call object of "eth_estimateGas"):
    // "from", "to", "data", "value" "0x0" and "chainId" ("0x" and the chain id in lower-case
    // hexadecimal without leading zeros).
    JSONValue json() const;

    // The hash lower-cased when the whole text is "0x" and 64 hex digits; otherwise throws
    // WalletError::invalid("Wallet returned no verifiable transaction hash.").
    static std::string requireHash(std::string_view text);

    bool operator==(const WalletTransaction&) const = default;

private:
    WalletTransaction(std::string from, std::string to, std::string data, std::uint64_t chainID)
        : from_(std::move(from)), to_(std::move(to)), data_(std::move(data)), chainID_(chainID) {}

    std::string from_;
    std::string to_;
    std::string data_;
    std::uint64_t chainID_;
};

// "0x" followed by the value in lower-case hexadecimal without leading zeros ("0x0" for zero).
std::string hexQuantity(std::uint64_t value);

// One source network's deployment in one environment, as a wallet sees it.
struct EVMDepositNetwork {
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::uint64_t chainID = 0;
    std::string name;  // the network's full name as wallets show it
    std::string nativeCurrencyName;
    std::string nativeCurrencySymbol;
    std::string rpcURL;       // handed to wallets verbatim (a trailing "/" included)
    std::string explorerURL;  // likewise
    std::string usdc;         // the network's USDC contract, lower case

    // True when gas is paid in USDC (the native currency's symbol is "USDC").
    bool gasUsesUSDC() const noexcept { return nativeCurrencySymbol == "USDC"; }

    // The add-network object of a wallet: "chainId", "chainName", "nativeCurrency" (name, symbol,
    // decimals 18), "rpcUrls" and "blockExplorerUrls" (one URL each).
    JSONValue walletConfiguration() const;

    bool operator==(const EVMDepositNetwork&) const = default;
};

} // namespace veltrane
