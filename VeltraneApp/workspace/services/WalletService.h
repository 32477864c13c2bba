#pragma once

// Wallets, saved and watch-only accounts and wallet signing, as the workspace reaches them.
// IdleWalletService is the service before the wallet subsystem exists: no wallet, never connecting;
// its operations change nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "signing/WalletConnection.h"
#include "support/NetworkEnvironment.h"
#include "support/Task.h"

namespace veltrane {

// A dashboard remembered for a network: the watch-only account to reopen.
struct RememberedDashboard {
    int version = 1;
    std::string address;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string walletName;

    bool operator==(const RememberedDashboard&) const = default;
};

class WalletService {
public:
    virtual ~WalletService() = default;

    virtual const std::optional<WalletConnection>& connection() const = 0;
    // The active wallet's display name.
    virtual const std::string& name() const = 0;
    virtual bool connecting() const = 0;
    virtual bool verifyingOwnership() const = 0;
    virtual const std::optional<boost::uuids::uuid>& pairingWalletID() const = 0;

    virtual void configureAccounts(NetworkEnvironment environment) = 0;
    virtual Task<void> restoreSavedWallets(NetworkEnvironment environment,
                                           std::optional<std::string> preferredAddress) = 0;
    virtual Task<void> resumeSavedDashboard(RememberedDashboard dashboard) = 0;
    virtual void clearAuthentication() = 0;
    virtual void tick() = 0;
    virtual void removeWallet(const boost::uuids::uuid& id, bool preserveSession) = 0;
    virtual bool addWatchOnlyAccount(std::string_view address, NetworkEnvironment environment) = 0;

    // The previous and the new connection.
    std::function<void(const std::optional<WalletConnection>&, const std::optional<WalletConnection>&)>
        onConnectionChange;
    // An address to watch without a wallet.
    std::function<void(const std::string&)> onWatchAccount;
};

class IdleWalletService final : public WalletService {
public:
    const std::optional<WalletConnection>& connection() const override { return connection_; }
    const std::string& name() const override { return name_; }
    bool connecting() const override { return false; }
    bool verifyingOwnership() const override { return false; }
    const std::optional<boost::uuids::uuid>& pairingWalletID() const override { return pairing_; }
    void configureAccounts(NetworkEnvironment) override {}
    Task<void> restoreSavedWallets(NetworkEnvironment, std::optional<std::string>) override { co_return; }
    Task<void> resumeSavedDashboard(RememberedDashboard) override { co_return; }
    void clearAuthentication() override {}
    void tick() override {}
    void removeWallet(const boost::uuids::uuid&, bool) override {}
    bool addWatchOnlyAccount(std::string_view, NetworkEnvironment) override { return false; }

private:
    std::optional<WalletConnection> connection_;
    std::string name_;
    std::optional<boost::uuids::uuid> pairing_;
};

} // namespace veltrane
