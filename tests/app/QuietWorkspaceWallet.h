#pragma once

// A wallet for services that only sign and check connections: the workspace members they never call
// answer "nothing" (no name, no pairing, no saved wallets), leaving connection, its check and nonces to
// the test's own wallet.

#include <optional>
#include <string>
#include <string_view>

#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane::test {

struct QuietWorkspaceWallet : WorkspaceWallet {
    const std::string& name() const override { return walletName; }
    bool connecting() const override { return false; }
    bool verifyingOwnership() const override { return false; }
    const std::optional<boost::uuids::uuid>& pairingWalletID() const override { return pairing; }
    void configureAccounts(NetworkEnvironment) override {}
    Task<void> restoreSavedWallets(NetworkEnvironment, std::optional<std::string>) override { co_return; }
    Task<void> resumeSavedDashboard(RememberedDashboard) override { co_return; }
    void clearAuthentication() override {}
    void tick() override {}
    void removeWallet(const boost::uuids::uuid&, bool) override {}
    bool addWatchOnlyAccount(std::string_view, NetworkEnvironment) override { return false; }

    std::string walletName = "Test wallet";
    std::optional<boost::uuids::uuid> pairing;
};

} // namespace veltrane::test
