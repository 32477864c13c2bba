#pragma once

// What the trading session needs of the wallet service: the current connection, the check that a
// connection is still the live one of its wallet, and the wallet's signature of an approval. WalletService provides it through
// WalletServiceSessionWallet; tests script it.

#include <optional>

#include <cstdint>
#include <string>

#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class WalletService;

class TradingSessionWallet {
public:
    virtual ~TradingSessionWallet() = default;

    virtual const std::optional<WalletConnection>& connection() const = 0;
    // Why the last connection ended when the wallet or its session ended it (bounded); none otherwise.
    virtual std::optional<std::string> connectionEndReason() const { return std::nullopt; }
    // Throws unless the connection is still the live one of its wallet.
    virtual Task<void> validateConnection(WalletConnection connection) = 0;
    // The wallet's EIP-712 signature of `typedData` by `address`, shown with `summary` beside the prompt.
    virtual Task<WalletSignature> sign(JSONValue typedData, std::string address, std::string summary,
                                       std::optional<std::uint64_t> expectedChainID,
                                       std::optional<WalletConnection> expectedConnection, bool automaticallyReview) = 0;
};

class WalletServiceSessionWallet final : public TradingSessionWallet {
public:
    explicit WalletServiceSessionWallet(WalletService& wallet) : wallet_(wallet) {}

    const std::optional<WalletConnection>& connection() const override;
    std::optional<std::string> connectionEndReason() const override;
    Task<void> validateConnection(WalletConnection connection) override;
    Task<WalletSignature> sign(JSONValue typedData, std::string address, std::string summary,
                               std::optional<std::uint64_t> expectedChainID,
                               std::optional<WalletConnection> expectedConnection, bool automaticallyReview) override;

private:
    WalletService& wallet_;
};

} // namespace veltrane
