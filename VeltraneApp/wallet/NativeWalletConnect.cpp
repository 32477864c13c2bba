#include "VeltraneApp/wallet/NativeWalletConnect.h"

#include <fstream>
#include <system_error>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/AtomicFile.h"
#include "VeltraneApp/platform/KeyringWorker.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/wallet/WalletConnectProvider.h"
#include "VeltraneCore/funding/CCTPNetworkRegistry.h"
#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/NativeWalletConnect.h"

namespace veltrane {

namespace {

// The application's web address shown to wallets (its logo lives under it).
constexpr std::string_view kWebAddress = "https://veltrane.xyz";

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The records file is read up to this size; a larger one is not the client's.
constexpr std::size_t kMaximumRecordsFile = 1024 * 1024;

std::optional<std::string> readRecords(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(kMaximumRecordsFile + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto read = static_cast<std::size_t>(file.gcount());
    if (read > kMaximumRecordsFile) return std::nullopt;
    text.resize(read);
    return text;
}

void writeRecords(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all, error);
    // Owner-only from its creation; a failed write keeps the earlier file, which the next change
    // replaces.
    (void)writeFileAtomically(path, text, 0600);
}

} // namespace

WalletConnectProviderFactory nativeWalletConnectFactory(std::shared_ptr<SettingsStore> preferences) {
    return [preferences = std::move(preferences)]() -> std::shared_ptr<WalletConnectProvider> {
        return std::make_shared<NativeWalletConnect>(preferences);
    };
}

std::optional<std::filesystem::path> NativeWalletConnect::standardRecordsFile() {
    const auto folder = applicationDataFolder();
    if (!folder) return std::nullopt;
    return *folder / "WalletConnect" / "sessions.json";
}

namespace {

const std::shared_ptr<std::shared_ptr<WalletConnectClient>>& standardClient() {
    static const auto processClient = std::make_shared<std::shared_ptr<WalletConnectClient>>();
    return processClient;
}

} // namespace

void NativeWalletConnect::Environment::endStandardClient() { standardClient()->reset(); }

NativeWalletConnect::Environment NativeWalletConnect::Environment::standard() {
    const auto& processClient = standardClient();
    Environment environment;
    environment.configuredProjectID = [] { return std::string(walletConnectProjectID()); };
    environment.group = [] { return NativeKeychainAccess::group(); };
    environment.secrets = std::make_shared<SecretServiceStore>();
    environment.keyring = keyringWorker();
    environment.relayURL = std::string(walletConnectRelayURL());
    environment.webAddress = std::string(kWebAddress);
    environment.sockets.reports = MainExecutor::main();
    environment.executor = MainExecutor::main();
    environment.clock = Clock::system();
    environment.client = processClient;
    environment.recordsFile = standardRecordsFile();
    return environment;
}

NativeWalletConnect::NativeWalletConnect(std::shared_ptr<SettingsStore> preferences, Environment environment)
    : preferences_(std::move(preferences)), setup_(std::move(environment)), operation_(randomUUID()) {}

NativeWalletConnect::~NativeWalletConnect() {
    life_.reset();
    subscriptions_.clear();
    if (watchdog_) watchdog_->cancel();
    for (const auto& task : tasks_) task.cancel();
    // A waiter still suspended on the request learns that the session is gone.
    if (auto pending = takePending()) {
        pending->continuation.fail(WalletError::invalid(L10n::Common::walletDisconnected()));
    }
}

std::string NativeWalletConnect::projectID(const Environment& environment) {
    return trimmed(environment.configuredProjectID ? environment.configuredProjectID() : std::string());
}

std::shared_ptr<WalletConnectClient> NativeWalletConnect::adopt(std::string& project) {
    if (sdk_) return sdk_;
    project = projectID(setup_);
    if (!isWalletConnectProjectID(project)) {
        throw WalletError::invalid(L10n::NativeWalletConnect::walletconnectIsNotConfiguredForThisBuildUseABrowser());
    }
    auto& shared = *setup_.client;
    if (!shared) return nullptr;
    sdk_ = shared;
    observe(sdk_);
    return sdk_;
}

std::shared_ptr<WalletConnectClient> NativeWalletConnect::start() {
    std::string project;
    if (auto client = adopt(project)) return client;
    const std::optional<std::string> group = setup_.group();
    if (group) checkKeychain(*setup_.secrets, *group);
    return configure(group, project);
}

Task<std::shared_ptr<WalletConnectClient>> NativeWalletConnect::started() {
    std::string project;
    if (auto client = adopt(project)) co_return client;
    // Whether the keyring is there, and answers, is the Secret Service's to say: asked off this thread,
    // so that a keyring that is slow or does not answer (each call waits out its limit) never holds the
    // loop. The probe's failure is thrown from there as it stands.
    const boost::asio::any_io_executor keyring = setup_.keyring ? setup_.keyring : keyringWorker();
    const std::weak_ptr<int> life = life_;
    auto asking = runOn(keyring, [group = setup_.group, secrets = setup_.secrets]() -> Task<std::optional<std::string>> {
        std::optional<std::string> found = group();
        if (found) checkKeychain(*secrets, *found);
        co_return found;
    });
    const std::optional<std::string> group = co_await std::move(asking);
    if (life.expired()) throw CancellationError();
    // Another start of this object, or another object, may have made the client meanwhile.
    if (auto client = adopt(project)) co_return client;
    co_return configure(group, project);
}

std::shared_ptr<WalletConnectClient> NativeWalletConnect::configure(const std::optional<std::string>& group,
                                                                     const std::string& project) {
    if (!group) {
        throw WalletError::invalid(
            L10n::NativeWalletConnect::walletconnectRequiresASignedMacosBuildWithItsKeychainAccess());
    }
    auto& shared = *setup_.client;
    WalletConnectConfiguration configuration;
    configuration.relayURL = setup_.relayURL;
    configuration.group = *group;
    configuration.projectID = project;
    configuration.socketFactory = setup_.sockets;
    configuration.automaticSocketConnection = true;
    configuration.metadata = metadata(setup_.webAddress);
    configuration.executor = setup_.executor;
    configuration.clock = setup_.clock;
    configuration.secrets = setup_.secrets;
    // The client's keys are read and written where the first start asked the keyring, never here.
    configuration.keyring = setup_.keyring ? setup_.keyring : keyringWorker();
    configuration.keyService = std::string(kApplicationIdentifier) + ".walletconnect";
    if (const auto& file = setup_.recordsFile) {
        configuration.loadRecords = [path = *file] { return readRecords(path); };
        configuration.saveRecords = [path = *file](const std::string& text) { writeRecords(path, text); };
    }
    shared = std::make_shared<WalletConnectClient>(std::move(configuration));
    sdk_ = shared;
    observe(sdk_);
    // The disabled lists keep only what the client still stores: an ended session took its keys. A
    // pairing counts as stored while a session of it is: ending a pairing leaves its sessions, and a
    // disabled pairing must keep them from being restored.
    std::set<std::string> sessions;
    std::set<std::string> pairings;
    for (const auto& session : sdk_->sessions()) {
        sessions.insert(session.topic);
        pairings.insert(session.pairingTopic);
    }
    for (const auto& pairing : sdk_->pairings()) pairings.insert(pairing.topic);
    pruneDisabled(sessions, pairings);
    // Stored sessions are reached again in the background; start-up never waits for the relay.
    sdk_->startRelay();
    return sdk_;
}

void NativeWalletConnect::checkKeychain(SecretStore& secrets, const std::string& group) {
    (void)group;  // every item of the application's store carries its group
    // Appended to one string of known capacity: GCC 12 takes the temporary of a + on a literal for an
    // overflow of its inline buffer (-Warray-bounds), which it is not.
    constexpr std::string_view suffix = ".mac.walletconnect.check";
    std::string service;
    service.reserve(kApplicationIdentifier.size() + suffix.size());
    service.append(kApplicationIdentifier).append(suffix);
    const std::string account = uuidText(randomUUID());
    const std::uint8_t probe[1] = {0x00};
    try {
        secrets.write(service, account, probe, "WalletConnect keyring check");
    } catch (const SecretStoreError& error) {
        throw WalletError::invalid(
            L10n::NativeWalletConnect::walletconnectKeychainIsUnavailableInThisSignedBuild(std::to_string(error.status())));
    }
    try {
        secrets.remove(service, account);
    } catch (const SecretStoreError&) {
        // As with any probe, a failed clean-up does not change the answer.
    }
}

std::vector<std::uint64_t> NativeWalletConnect::chains(NetworkEnvironment environment) {
    std::vector<std::uint64_t> ids;
    for (const USDCSourceNetwork network : kAllUSDCSourceNetworks) {
        const CCTPNetworkDefinition definition = CCTPNetworkRegistry::definition(network);
        ids.push_back(environment == NetworkEnvironment::mainnet ? definition.mainnet.chainID : definition.testnet.chainID);
    }
    if (environment == NetworkEnvironment::mainnet) ids.push_back(56);
    return ids;
}

WalletConnectMetadata NativeWalletConnect::metadata(const std::string& webAddress) {
    WalletConnectMetadata metadata;
    metadata.name = std::string(kApplicationName);
    metadata.description = L10n::NativeWalletConnect::nativeMacosVeltraneTradingWorkspace();
    metadata.url = webAddress;
    metadata.icons = {webAddress + "/assets/logo.svg"};
    metadata.redirect = WalletConnectRedirect::make(std::string(kRedirect));
    return metadata;
}

std::set<std::string> NativeWalletConnect::readList(std::string_view key) const {
    std::set<std::string> values;
    const auto text = preferences_->string(key);
    if (!text) return values;
    try {
        const JSONValue list = JSONValue::parse(*text);
        for (const auto& element : list.array()) {
            const auto value = element.string();
            if (!value) return {};  // not an array of texts: counts as empty
            values.emplace(*value);
        }
    } catch (const JSONError&) {
        return {};
    }
    return values;
}

void NativeWalletConnect::writeList(std::string_view key, const std::set<std::string>& values) {
    JSONValue::Array array;
    for (const auto& value : values) array.emplace_back(value);
    preferences_->setString(key, JSONValue(std::move(array)).write());
}

std::set<std::string> NativeWalletConnect::disabledTopics() const { return readList(kDisabledTopicsKey); }
std::set<std::string> NativeWalletConnect::disabledPairings() const { return readList(kDisabledPairingsKey); }

void NativeWalletConnect::disableTopic(const std::string& topic) {
    auto values = disabledTopics();
    values.insert(topic);
    writeList(kDisabledTopicsKey, values);
}

void NativeWalletConnect::disablePairing(const std::string& topic) {
    auto values = disabledPairings();
    values.insert(topic);
    writeList(kDisabledPairingsKey, values);
}

void NativeWalletConnect::pruneDisabled(const std::set<std::string>& storedSessions,
                                        const std::set<std::string>& storedPairings) {
    auto keepStored = [](std::set<std::string> values, const std::set<std::string>& stored) {
        std::erase_if(values, [&](const std::string& value) { return !stored.contains(value); });
        return values;
    };
    writeList(kDisabledTopicsKey, keepStored(disabledTopics(), storedSessions));
    writeList(kDisabledPairingsKey, keepStored(disabledPairings(), storedPairings));
}

} // namespace veltrane
