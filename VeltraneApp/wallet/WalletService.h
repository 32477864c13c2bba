#pragma once

// The one owner of the user's wallets: which wallet is connected and how (the wallet page served by
// the loopback bridge, or a WalletConnect session held by a provider), which accounts the user keeps
// or watches on the current network, and which account the workspace shows. Every service that needs
// a wallet signature or the connected address reads it here.
//
// Confined to the main thread. Asynchronous operations run on the main executor and may be overtaken
// at every await: a connect or restore keeps the operation token it started with and drops its result
// once the token was replaced. The connection changes only through setConnection(). Shutdowns of the
// bridge and of providers run as background tasks chained through the last stop task.
//
// Texts from wallets (the page's wallet name, a session's peer name, failure messages) are bounded
// where they enter and shown only as plain text. The page address carries the bridge's secret: it is
// kept for the bridge's life and never logged, stored or shown; the browser opens the bridge's private
// launch file instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/WalletConnectProvider.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/signing/WalletBridge.h"
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/wallet/ActionNonce.h"
#include "VeltraneCore/wallet/WalletAccountStore.h"

namespace veltrane {

class DesktopBrowser;

class WalletService final : public ChangeNotifier, public WorkspaceWallet {
    Q_OBJECT

public:
    enum class ConnectionSource { browser, walletConnect };

    // The wallet the user prefers on the wallet page; the raw value is also the display name.
    enum class Choice { okxWallet, metaMask, walletConnect, coinbaseWallet, rabby };
    static std::string_view rawValue(Choice choice);

    // One WalletConnect session, pending (no connection yet) or approved.
    struct WalletSession {
        boost::uuids::uuid id{};
        std::shared_ptr<WalletConnectProvider> provider;
        std::optional<WalletConnection> connection;
        std::string name;

        bool operator==(const WalletSession&) const = default;
    };

    struct ConnectedWallet {
        boost::uuids::uuid id{};
        WalletConnection connection;
        std::string name;

        bool operator==(const ConnectedWallet&) const = default;
    };

    // One row of the account menu.
    struct AccountWallet {
        boost::uuids::uuid id{};
        std::string address;
        std::string name;
        bool connected = false;

        bool operator==(const AccountWallet&) const = default;
    };

    struct Options {
        // The main thread's executor, where the service's tasks run; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The executor of the wallet bridge; the shared network runtime's when empty.
        boost::asio::any_io_executor network;
        // The wall clock (nonces, the ownership proof's expiry) and the bridge's clock; the system's when null.
        std::shared_ptr<Clock> clock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // The desktop's browser; the system's when null.
        std::shared_ptr<DesktopBrowser> browser;
        // The wallet page as shipped (marker and preferred-wallet statement in place); the built-in page
        // when empty. An empty text is a missing page.
        std::function<std::string()> page;
        // The WalletConnect project identifier; the configured one when none (ApplicationConfiguration).
        std::optional<std::string> projectID;
    };

    WalletService(std::shared_ptr<WalletConnectProvider> walletConnect, std::shared_ptr<SettingsStore> preferences,
                  WalletConnectProviderFactory providerFactory = defaultWalletConnectProviderFactory());
    WalletService(std::shared_ptr<WalletConnectProvider> walletConnect, std::shared_ptr<SettingsStore> preferences,
                  WalletConnectProviderFactory providerFactory, Options options);
    ~WalletService() override;
    WalletService(const WalletService&) = delete;
    WalletService& operator=(const WalletService&) = delete;

    // MARK: Observable state

    const std::vector<SavedWalletAccount>& savedAccounts() const { return *savedAccounts_; }
    const std::optional<std::string>& selectedAccountAddress() const override { return *selectedAccountAddress_; }
    ChangeNotifier* changes() override { return this; }
    const std::optional<NetworkEnvironment>& accountEnvironment() const { return *accountEnvironment_; }
    const std::optional<boost::uuids::uuid>& activeWalletID() const { return *activeWalletID_; }
    const std::optional<boost::uuids::uuid>& pairingWalletID() const override { return *pairingWalletID_; }
    const std::optional<WalletConnection>& connection() const override { return *connection_; }
    // Why the last connection ended when the wallet or its session ended it (the wallet's failure
    // text, bounded, or "Wallet disconnected"); none while connected and after the trader's own
    // disconnect or switch to a watched account. Set before onConnectionChange is told.
    const std::optional<std::string>& connectionEndReason() const { return connectionEnd_; }
    ConnectionSource connectionSource() const { return *connectionSource_; }
    const std::string& name() const override { return *name_; }
    bool connecting() const override { return *connecting_; }
    const std::optional<std::string>& error() const override { return *error_; }
    // Whether the wallet page is served; its address itself is not handed out.
    bool servingPage() const { return bridgeURL_->has_value(); }
    const std::optional<std::string>& pairingURI() const { return *pairingURI_; }
    bool verifyingOwnership() const override { return *verifyingOwnership_; }
    const std::optional<WalletOwnershipProof>& ownership() const { return *ownership_; }
    const std::vector<WalletSession>& walletSessions() const { return *walletSessions_; }

    const boost::uuids::uuid& browserAccountID() const { return browserAccountID_; }
    const std::optional<std::string>& browserApplicationURL() const { return browserApplicationURL_; }
    const std::shared_ptr<WalletConnectProvider>& walletConnect() const { return walletConnect_; }
    const std::shared_ptr<WalletBridge>& bridge() const { return bridge_; }

    std::vector<ConnectedWallet> connectedWallets() const;
    std::vector<AccountWallet> accountWallets() const;
    bool walletConnectAvailable() const;
    // While WalletConnect is not available: why, as one sentence naming what to set and where.
    std::optional<std::string> walletConnectProblem() const;

    // MARK: Nonces of wallet-signed venue actions

    // max(now in ms, last + 1), stored before it is returned; "Signing clock is outside the supported
    // range." when the clock or the last nonce is at or above 2^64 - 120,001.
    std::uint64_t nextActionNonce();
    std::uint64_t lastActionNonce() const override { return nonce_.last(); }
    std::uint64_t advanceActionNonce(std::int64_t startMilliseconds) override;

    // MARK: Accounts

    void configureAccounts(NetworkEnvironment environment) override;
    bool addWatchOnlyAccount(std::string_view address, NetworkEnvironment environment) override;
    Task<void> selectAccountWallet(boost::uuids::uuid id);
    Task<void> selectWallet(boost::uuids::uuid id);
    void removeWallet(const boost::uuids::uuid& id, bool preserveSession) override;
    void disconnect() override;
    void disconnectAccountWallet(const boost::uuids::uuid& id);
    void stop(bool preserveSession);
    // The task of the last stop; empty before the first.
    const TaskHandle& stopTask() const { return stopTask_; }

    // MARK: Connecting and restoring

    Task<void> connect(std::optional<Choice> choice, bool browser, NetworkEnvironment environment);
    Task<void> restoreSavedWallets(NetworkEnvironment environment, std::optional<std::string> preferredAddress) override;
    Task<void> resumeSavedDashboard(RememberedDashboard dashboard) override;

    // MARK: Wallet requests

    // Throws unless `connection` is still the live connection of its route.
    Task<void> validateConnection(WalletConnection connection) override;
    // The wallet's EIP-712 signature of `typedData` by `address`, checked to recover to that address.
    Task<WalletSignature> sign(JSONValue typedData, std::string address, std::string summary,
                               std::optional<std::uint64_t> expectedChainID,
                               std::optional<WalletConnection> expectedConnection, bool automaticallyReview) override;
    Task<WalletConnection> switchDepositNetwork(NetworkEnvironment environment, WalletConnection expected,
                                                USDCSourceNetwork sourceNetwork);
    void showWalletBrowser();

    // MARK: Upkeep

    void clearAuthentication() override;
    void tick() override;

private:
    friend struct WalletServiceTestAccess;

    void setConnection(std::optional<WalletConnection> connection, std::optional<std::string> endedBecause = std::nullopt);
    // Removes a session the wallet ended, with the reason its connection ended.
    void dropWallet(const boost::uuids::uuid& id, std::string reason);
    void setError(std::optional<std::string> text);
    void rememberAccount(std::string_view address, std::string_view name, std::optional<bool> watchOnly);
    void forgetAccount(const std::string& address);
    void selectReadOnlyAccount(const std::string& address);
    void saveAccounts();
    void chainStop(std::shared_ptr<WalletBridge> bridge, std::vector<std::shared_ptr<WalletConnectProvider>> providers,
                   bool preserveSession);

    // Marks a connect as running and takes over the wallet: its new operation token.
    boost::uuids::uuid beginConnecting();
    Task<void> connectWalletConnect(NetworkEnvironment environment);
    Task<void> connectBrowser(std::optional<Choice> choice);
    Task<void> runBrowserEvents(std::shared_ptr<WalletEventStream> stream);
    std::shared_ptr<WalletConnectProvider> provider();

    void receive(const WalletEvent& event, ConnectionSource source);
    void receiveWalletConnect(const WalletEvent& event, const boost::uuids::uuid& id);
    void activateWallet(const boost::uuids::uuid& id);

    const WalletSession* session(const boost::uuids::uuid& id) const;
    void setSessions(std::vector<WalletSession> sessions);
    std::uint64_t nowMilliseconds() const;

    boost::asio::any_io_executor main_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<DesktopBrowser> browser_;
    std::function<std::string()> page_;
    // Why WalletConnect cannot be used here (a sentence saying what to set); none when it can.
    std::optional<std::string> walletConnectProblem_;
    // Expires with the service: tasks check it after every await before touching the service.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    Published<std::vector<WalletSession>> walletSessions_;
    Published<std::vector<SavedWalletAccount>> savedAccounts_;
    Published<std::optional<std::string>> selectedAccountAddress_;
    Published<std::optional<NetworkEnvironment>> accountEnvironment_;
    boost::uuids::uuid browserAccountID_;
    Published<std::optional<boost::uuids::uuid>> activeWalletID_;
    Published<std::optional<boost::uuids::uuid>> pairingWalletID_;
    WalletConnectProviderFactory providerFactory_;
    Published<std::optional<WalletConnection>> connection_;
    std::optional<std::string> connectionEnd_;
    Published<ConnectionSource> connectionSource_;
    Published<std::string> name_;
    Published<bool> connecting_;
    Published<std::optional<std::string>> error_;
    Published<std::optional<std::string>> bridgeURL_;
    Published<std::optional<std::string>> pairingURI_;
    std::shared_ptr<WalletBridge> bridge_;
    TaskHandle eventTask_;
    bool eventTaskRunning_ = false;
    TaskHandle stopTask_;
    boost::uuids::uuid operation_;
    std::optional<boost::uuids::uuid> restoreOperation_;
    boost::uuids::uuid ownershipOperation_;
    ActionNonce nonce_;
    std::optional<std::string> browserApplicationURL_;
    std::shared_ptr<WalletConnectProvider> walletConnect_;
    Published<bool> verifyingOwnership_;
    Published<std::optional<WalletOwnershipProof>> ownership_;
    WalletAccountStore store_;
};

} // namespace veltrane
