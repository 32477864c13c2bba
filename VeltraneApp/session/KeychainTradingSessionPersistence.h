#pragma once

// Saved trading sessions in the desktop's Secret Service and the application's data folder. The
// protection key of a session is one secret item (service kService, account "<network>.<owner>.<chain
// id>.<approval id>", label "VeltraneX trading authorization"); it leaves the store only after the
// device owner authenticated for that one request. The sealed record is the file
// "<network>-<approval id>.json" in a folder of the owner's only (0700), itself readable by the owner
// only (0600) from the moment it exists, written whole and flushed to disk with its folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/session/TradingSessionPersistence.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/SecretStore.h"

namespace veltrane {

class DeviceAuthenticationContext;
class DeviceAuthenticator;
class SecretStore;

// A failure of the file system under the saved sessions, with the system's own text.
class TradingSessionFileError final : public Error {
public:
    explicit TradingSessionFileError(std::string text) : Error(std::move(text)) {}
};

class KeychainTradingSessionPersistence final : public TradingSessionPersistence {
public:
    // The service name of every item; persisted, so it never changes.
    static constexpr std::string_view kService = "xyz.veltrane.veltranex.mac.trading-session.v1";
    // Files larger than this are refused when read.
    static constexpr std::uintmax_t kMaximumFileSize = 16'384;
    // How many times a restore asks a keyring that gives no answer in time for the saved key.
    static constexpr int kKeyringReadAttempts = 3;

    // The background members run on `worker` (the application's file worker when empty).
    KeychainTradingSessionPersistence(std::shared_ptr<SecretStore> store,
                                      std::shared_ptr<DeviceAuthenticator> authenticator,
                                      std::filesystem::path directory, std::shared_ptr<Clock> clock,
                                      boost::asio::any_io_executor worker = {});

    // The application's persistence: none without a session bus to find a Secret Service on
    // (NativeKeychainAccess::groupWithoutAsking) or without a data folder. Creates nothing on disk.
    static std::unique_ptr<KeychainTradingSessionPersistence> live(std::shared_ptr<SecretStore> store,
                                                                   std::shared_ptr<DeviceAuthenticator> authenticator,
                                                                   std::shared_ptr<Clock> clock);

    std::vector<SavedTradingAuthorization> records(NetworkEnvironment environment) override;
    void save(const TradingSessionRecovery& recovery, std::span<const std::uint8_t> key) override;
    Task<LockedBytes> unlock(TradingSessionRecovery recovery) override;
    void checkpoint(const TradingSessionRecovery& recovery, bool verified) override;
    void remove(const TradingSessionRecovery& recovery) override;
    void cancelUnlock() override;
    Task<std::vector<SavedTradingAuthorization>> recordsInBackground(NetworkEnvironment environment) override;
    Task<void> checkpointInBackground(TradingSessionRecovery recovery, bool verified) override;
    Task<void> removeInBackground(TradingSessionRecovery recovery) override;
    Task<void> saveInBackground(TradingSessionRecovery recovery, LockedBytes key) override;

    // The item's account and the file of an approval.
    static std::string account(const SessionApproval& approval);
    std::filesystem::path file(const SessionApproval& approval) const;
    const std::filesystem::path& directory() const { return directory_; }

private:
    // The work itself, on whatever thread calls it: nothing but these values is touched.
    struct Disk {
        std::shared_ptr<SecretStore> store;
        std::filesystem::path directory;
        std::shared_ptr<Clock> clock;

        std::uint64_t now() const;
        std::filesystem::path file(const SessionApproval& approval) const;
        std::vector<SavedTradingAuthorization> records(NetworkEnvironment environment) const;
        void checkpoint(const TradingSessionRecovery& recovery, bool verified) const;
        void remove(const TradingSessionRecovery& recovery) const;
        void save(const TradingSessionRecovery& recovery, std::span<const std::uint8_t> key) const;
        // One read of the saved key. A keyring that did not answer (unavailable) gives no answer
        // unless `last`, when it is the error.
        struct KeyAnswer {
            bool answered = false;
            std::optional<SecretBytes> key;
        };
        KeyAnswer readKey(const SessionApproval& approval, bool last) const;
    };

    std::uint64_t now() const;

    std::shared_ptr<SecretStore> store_;
    std::shared_ptr<DeviceAuthenticator> authenticator_;
    std::filesystem::path directory_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<DeviceAuthenticationContext> context_;
    boost::asio::any_io_executor worker_;
    Disk disk_;
};

} // namespace veltrane
