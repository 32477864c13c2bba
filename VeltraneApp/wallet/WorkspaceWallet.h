#pragma once

// Wallets, saved and watch-only accounts and wallet signing, as the workspace reaches them: the narrow
// view of WalletService that the workspace reads and its tests stand in for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/wallet/RememberedDashboard.h"

namespace veltrane {

class WorkspaceWallet {
public:
    virtual ~WorkspaceWallet() = default;

    virtual const std::optional<WalletConnection>& connection() const = 0;
    // The active wallet's display name.
    virtual const std::string& name() const = 0;
    virtual bool connecting() const = 0;
    virtual bool verifyingOwnership() const = 0;
    virtual const std::optional<boost::uuids::uuid>& pairingWalletID() const = 0;
    // The selected saved or watch-only account (a lower-case "0x" address), when there is one.
    virtual const std::optional<std::string>& selectedAccountAddress() const {
        static const std::optional<std::string> none;
        return none;
    }
    // The last wallet error to show, bounded where it entered; none for a wallet that reports none.
    virtual const std::optional<std::string>& error() const {
        static const std::optional<std::string> none;
        return none;
    }
    // Ends the wallet connection (the account panel's "Disconnect").
    virtual void disconnect() {}
    // Where the wallet announces a change of what it shows; none for one that never changes by itself.
    virtual ChangeNotifier* changes() { return nullptr; }

    virtual void configureAccounts(NetworkEnvironment environment) = 0;
    virtual Task<void> restoreSavedWallets(NetworkEnvironment environment,
                                           std::optional<std::string> preferredAddress) = 0;
    virtual Task<void> resumeSavedDashboard(RememberedDashboard dashboard) = 0;
    virtual void clearAuthentication() = 0;
    virtual void tick() = 0;
    virtual void removeWallet(const boost::uuids::uuid& id, bool preserveSession) = 0;
    virtual bool addWatchOnlyAccount(std::string_view address, NetworkEnvironment environment) = 0;

    // Throws unless `connection` is still the wallet's connection and its wallet link is live.
    virtual Task<void> validateConnection(WalletConnection connection) = 0;
    // The last nonce of a wallet-signed venue action; it only grows.
    virtual std::uint64_t lastActionNonce() const = 0;
    // The next nonce for an action started at `startMilliseconds` (wall clock): the larger of the start
    // and the last nonce + 1, stored as the last nonce before it is returned. Throws
    // WalletError::invalid("Signing clock is outside the supported range.") for a start before 1970 or
    // either value at or above 2^64 - 120,001; the last nonce is then unchanged.
    virtual std::uint64_t advanceActionNonce(std::int64_t startMilliseconds) = 0;
    // The connected wallet's EIP-712 signature of `typedData` by `address`, the summary shown beside the
    // request. A wallet that cannot sign refuses with "Reconnect your wallet to approve this action.".
    virtual Task<WalletSignature> sign(JSONValue typedData, std::string address, std::string summary,
                                       std::optional<std::uint64_t> expectedChainID,
                                       std::optional<WalletConnection> expectedConnection, bool automaticallyReview);

    // The previous and the new connection.
    std::function<void(const std::optional<WalletConnection>&, const std::optional<WalletConnection>&)>
        onConnectionChange;
    // An address to watch without a wallet.
    std::function<void(const std::string&)> onWatchAccount;
};

} // namespace veltrane
