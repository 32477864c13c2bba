#pragma once

// What the trading session needs of the wallet service: the current connection and the check that a
// connection is still the live one of its wallet. WalletService provides it through
// WalletServiceSessionWallet; tests script it.

#include <optional>

#include "signing/WalletConnection.h"
#include "support/Task.h"

namespace veltrane {

class WalletService;

class TradingSessionWallet {
public:
    virtual ~TradingSessionWallet() = default;

    virtual const std::optional<WalletConnection>& connection() const = 0;
    // Throws unless the connection is still the live one of its wallet.
    virtual Task<void> validateConnection(WalletConnection connection) = 0;
};

class WalletServiceSessionWallet final : public TradingSessionWallet {
public:
    explicit WalletServiceSessionWallet(WalletService& wallet) : wallet_(wallet) {}

    const std::optional<WalletConnection>& connection() const override;
    Task<void> validateConnection(WalletConnection connection) override;

private:
    WalletService& wallet_;
};

} // namespace veltrane
