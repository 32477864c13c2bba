#pragma once

// The native WalletConnect provider's configuration of the process's WalletConnect client: the
// project identifier (a build option, trimmed), the secret-store group with its probe, the metadata
// shown to wallets, the chains proposed on each network, and the two persisted lists of session and
// pairing topics that must not be restored. Confined to the main thread.
//
// One client serves the process: the first `start()` that passes every check configures it; later
// objects adopt it after checking the project identifier again, without probing the keyring.
//
// Unlike lists that only ever grow, the disabled lists are pruned: a topic is dropped once the
// client no longer stores its session or pairing (whose keys went with it).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "support/Clock.h"
#include "support/NetworkEnvironment.h"
#include "support/SecretStore.h"
#include "support/SettingsStore.h"
#include "walletconnect/WalletConnectClient.h"

namespace veltrane {

class NativeWalletConnect {
public:
    static constexpr std::string_view kDisabledTopicsKey = "walletConnect.disabledTopics.v1";
    static constexpr std::string_view kDisabledPairingsKey = "walletConnect.disabledPairings.v1";
    static constexpr std::string_view kRedirect = "veltranex://walletconnect";

    // What the object reads of its surroundings; `standard()` is the application's, tests supply their
    // own (a private keyring, a loopback relay, their own process-wide slot).
    struct Environment {
        // The configured project identifier as it stands (trimmed by projectID()).
        std::function<std::string()> configuredProjectID;
        std::function<std::optional<std::string>()> group;
        std::shared_ptr<SecretStore> secrets;
        std::string relayURL;
        // The application's web address, shown to wallets with its logo.
        std::string webAddress;
        WalletConnectSocketOptions sockets;
        boost::asio::any_io_executor executor;
        std::shared_ptr<Clock> clock;
        // The process's one client, shared by every object of this environment.
        std::shared_ptr<std::shared_ptr<WalletConnectClient>> client;
        // Where the client keeps its pairings and sessions (never a key); none keeps them in memory.
        std::optional<std::filesystem::path> recordsFile;

        static Environment standard();
    };

    explicit NativeWalletConnect(std::shared_ptr<SettingsStore> preferences, Environment environment = Environment::standard());

    // Makes sure the process's client exists and returns it. Throws WalletError::invalid: "WalletConnect
    // is not configured for this build. Use a browser wallet.", "WalletConnect requires a build with
    // access to the system keyring.", "WalletConnect keyring is unavailable in this build (<code>).";
    // the redirect's error unchanged.
    std::shared_ptr<WalletConnectClient> start();

    const std::shared_ptr<WalletConnectClient>& sdk() const { return sdk_; }

    // The configured identifier without surrounding white space and line breaks.
    static std::string projectID(const Environment& environment);
    // Writes and deletes at once a one-byte probe item under a fresh upper-case UUID account.
    static void checkKeychain(SecretStore& secrets, const std::string& group);
    // The chain ids proposed and accepted on a network: each USDC source network's in registry order,
    // then 56 on mainnet.
    static std::vector<std::uint64_t> chains(NetworkEnvironment environment);
    // The metadata shown to wallets.
    static WalletConnectMetadata metadata(const std::string& webAddress);
    // The client's records file under the application's data folder.
    static std::optional<std::filesystem::path> standardRecordsFile();

    std::set<std::string> disabledTopics() const;
    std::set<std::string> disabledPairings() const;
    void disableTopic(const std::string& topic);
    void disablePairing(const std::string& topic);
    // Keeps only the entries whose session or pairing the client still stores.
    void pruneDisabled(const std::set<std::string>& storedSessions, const std::set<std::string>& storedPairings);

private:
    std::set<std::string> readList(std::string_view key) const;
    void writeList(std::string_view key, const std::set<std::string>& values);

    std::shared_ptr<SettingsStore> preferences_;
    Environment environment_;
    std::shared_ptr<WalletConnectClient> sdk_;
};

} // namespace veltrane
