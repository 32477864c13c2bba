#pragma once

// Whether a remembered dashboard (a read-only view of one account) is kept in the secret store for the
// workspace's network. The store is looked up once, when the service is made, without ever unlocking
// anything: an item in a locked keyring counts as present and nothing asks the user. The application
// makes the keyring store only when it has a group in the desktop's secret store; without one the
// service has no store and remembers nothing.
//
// Nothing here writes the item, reads its value or hands a dashboard to `onRestore`: the workspace
// wires `onRestore` to the wallet service for the unlock flow that would. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/wallet/RememberedDashboard.h"

namespace veltrane {

class SecretStore;
class SecretStoreError;
class WalletError;

class DashboardRecoveryStore {
public:
    virtual ~DashboardRecoveryStore() = default;
    // Whether an item exists for the network. Throws WalletError.
    virtual bool contains(NetworkEnvironment environment) = 0;
    // Deletes the network's item; a missing one is no failure. Throws WalletError.
    virtual void remove(NetworkEnvironment environment) = 0;
    // Abandons an authentication that waits for the user; nothing when none does.
    virtual void cancelAuthentication() = 0;
};

// The item of each network in the desktop's secret store: service `service()`, account the network's
// raw text ("mainnet" or "testnet"), under the application's group.
class KeychainDashboardRecoveryStore final : public DashboardRecoveryStore {
public:
    KeychainDashboardRecoveryStore(std::shared_ptr<SecretStore> secrets, std::string group);

    // The application's identifier followed by ".mac.dashboard.v1".
    static std::string service();
    // The failure of a store operation: "Saved account keyring: <message> (<status>)." with
    // "Unknown keyring error" for a store that gave no message.
    static WalletError storeError(const SecretStoreError& error);

    const std::string& group() const { return group_; }
    bool contains(NetworkEnvironment environment) override;
    void remove(NetworkEnvironment environment) override;
    void cancelAuthentication() override {}

private:
    std::shared_ptr<SecretStore> secrets_;
    std::string group_;
};

// What the application hands the dashboard recovery.
class DashboardRecoveryServices {
public:
    std::shared_ptr<DashboardRecoveryStore> store;
    // Where the store is asked, the answer published on `main`: the application's keyring is never
    // asked on the main thread. Without a worker the store is asked on the caller's thread at once.
    std::optional<boost::asio::any_io_executor> worker;
    boost::asio::any_io_executor main;
};

class DashboardRecoveryService : public ChangeNotifier {
    Q_OBJECT

public:
    // Looks the network's item up at once when `services` carries a store.
    DashboardRecoveryService(NetworkEnvironment environment, std::shared_ptr<DashboardRecoveryServices> services,
                             FrameChanges& frames = FrameChanges::main());
    ~DashboardRecoveryService() override = default;

    NetworkEnvironment environment() const { return environment_; }
    bool hasRemembered() const { return *hasRemembered_; }
    // A recovery runs: wallet and order operations wait meanwhile.
    virtual bool busy() const { return *busy_; }
    // The text of the last failed store lookup.
    const std::optional<std::string>& detail() const { return *detail_; }
    const std::optional<std::string>& unlockedAddress() const { return *unlockedAddress_; }
    const std::shared_ptr<DashboardRecoveryServices>& services() const { return services_; }
    const boost::uuids::uuid& operation() const { return operation_; }
    // How often `busy` was announced, for observers that count its changes.
    std::uint64_t busyAnnouncements() const { return busy_.announcements(); }

    // Makes any running recovery stale, abandons the store's pending authentication and ends `busy`.
    virtual void cancel();

    std::function<void(const RememberedDashboard&)> onRestore;

protected:
    // A stand-in with no store (tests of the workspace).
    DashboardRecoveryService();

private:
    void refresh();

    NetworkEnvironment environment_;
    Published<bool> hasRemembered_;
    Published<bool> busy_;
    Published<std::optional<std::string>> detail_;
    Published<std::optional<std::string>> unlockedAddress_;
    std::shared_ptr<DashboardRecoveryServices> services_;
    boost::uuids::uuid operation_;
};

} // namespace veltrane
