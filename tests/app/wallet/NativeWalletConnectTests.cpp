// The native WalletConnect provider's configuration of the process's client: the project identifier,
// the keyring probe against a real gnome-keyring on a private bus, one client per process, the
// proposed chains, the metadata and the disabled lists.

#include "VeltraneApp/wallet/NativeWalletConnect.h"

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace veltrane {
namespace {

const std::string kProjectID = "0123456789abcdef0123456789ABCDEF";
// The service name of the probe item. The recorder picks out probe writes by comparing with it, so
// a probe under another name would leave probeValues empty and fail the comparison of calls.
const std::string kProbeService = std::string(kApplicationIdentifier) + ".mac.walletconnect.check";

// A secret store that writes through to another and records every call as "write <service>
// <account>", "read ..." or "remove ...".
class RecordingSecretStore final : public SecretStore {
public:
    explicit RecordingSecretStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}

    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override {
        // Noted before the call is passed on, so a call that throws in the inner store is on
        // record too.
        note("read", service, account);
        return inner_->read(service, account);
    }
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override {
        note("write", service, account);
        // Copied here because the span only borrows the caller's bytes, while the test compares
        // them after the call has ended.
        if (service == kProbeService) probeValues.emplace_back(secret.begin(), secret.end());
        inner_->write(service, account, secret, label);
    }
    void remove(std::string_view service, std::string_view account) override {
        note("remove", service, account);
        inner_->remove(service, account);
    }

    // Holds the verb and the service only; the account of calls[i] stands at accounts[i], since
    // note appends to both. probeValues grows on probe writes alone and has its own index.
    std::vector<std::string> calls;
    std::vector<std::string> accounts;
    std::vector<Bytes> probeValues;

private:
    void note(const char* what, std::string_view service, std::string_view account) {
        calls.push_back(std::string(what) + " " + std::string(service));
        accounts.emplace_back(account);
    }

    std::shared_ptr<SecretStore> inner_;
};

struct Fixture {
    explicit Fixture(std::shared_ptr<SecretStore> inner = std::make_shared<InMemorySecretStore>())
        : recording(std::make_shared<RecordingSecretStore>(std::move(inner))) {
        // Reads the member through this at each question, so a test may change projectID after an
        // object was made. For the same reason a Fixture must stay where it was built and outlive
        // its objects.
        environment.configuredProjectID = [this] { return projectID; };
        // A fixed answer, so that no Secret Service is needed; the tests about the real question
        // replace this function before they make the object.
        environment.group = [] { return std::optional<std::string>(NativeKeychainAccess::groupName()); };
        environment.secrets = recording;
        environment.relayURL = "wss://127.0.0.1:9/";
        environment.webAddress = "https://example.test";
        environment.sockets.reports = test::keptIOContext().get_executor();
        // Taken from the line above, so reports has to be assigned first; both then name the same
        // executor.
        environment.executor = environment.sockets.reports;
        environment.clock = std::make_shared<ManualClock>();
        // The outer pointer is the slot that objects share, the inner one starts null. A new slot
        // for each fixture keeps one test's client out of the next.
        environment.client = std::make_shared<std::shared_ptr<WalletConnectClient>>();
    }

    // Gives "" when start succeeds and the exception's text when it does not, so that one
    // comparison covers both results.
    std::string startFailure(NativeWalletConnect& object) {
        try {
            object.start();
            return "";
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    std::string projectID = kProjectID;
    std::shared_ptr<RecordingSecretStore> recording;
    NativeWalletConnect::Environment environment;
    std::shared_ptr<SettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
};

TEST(NativeWalletConnect, TheProjectIdentifierIsTrimmedAndCheckedBeforeTheKeyring) {
    const std::string notConfigured = "WalletConnect is not configured for this build. Use a browser wallet.";
    struct Case {
        std::string configured;
        std::string failure;
    };
    // The good identifier has 32 hexadecimal digits of either case. The others have 31, 33, a "g"
    // in the last of 32 places, a space in the middle (16 + 1 + 16 = 33 characters, which trimming
    // the ends leaves alone), and none.
    const std::vector<Case> cases = {
        {"  " + kProjectID + " \n\t", ""},
        {kProjectID.substr(1), notConfigured},
        {kProjectID + "0", notConfigured},
        {kProjectID.substr(1) + "g", notConfigured},
        {"0123456789abcdef 0123456789abcdef", notConfigured},
        {"", notConfigured},
    };
    for (const auto& c : cases) {
        // A new fixture for each case: the first case succeeds, and its client and its recorded
        // probe would otherwise still be there for the refusals.
        Fixture fixture;
        fixture.projectID = c.configured;
        NativeWalletConnect object(fixture.preferences, fixture.environment);
        EXPECT_EQ(fixture.startFailure(object), c.failure) << "'" << c.configured << "'";
        if (!c.failure.empty()) {
            EXPECT_TRUE(fixture.recording->calls.empty()) << "the keyring was touched for '" << c.configured << "'";
            EXPECT_EQ(object.sdk(), nullptr);
        } else {
            ASSERT_NE(object.sdk(), nullptr);
            EXPECT_EQ(object.sdk()->configuration().projectID, kProjectID);
        }
    }
}

TEST(NativeWalletConnect, EachProbeUsesAFreshAccountAndLeavesNoItemInTheKeyring) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    std::vector<std::string> probeAccounts;
    // Each run has its own fixture and thus an empty client slot. With a shared slot the second
    // start would reuse the client and make no probe to compare.
    for (int run = 0; run < 2; ++run) {
        Fixture fixture(std::make_shared<SecretServiceStore>());
        fixture.environment.group = [] { return NativeKeychainAccess::group(); };
        NativeWalletConnect object(fixture.preferences, fixture.environment);
        ASSERT_EQ(fixture.startFailure(object), "");
        // The whole list is compared, so an additional read, or a second write, fails as well as a
        // missing removal.
        ASSERT_EQ(fixture.recording->calls,
                  (std::vector<std::string>{"write " + kProbeService, "remove " + kProbeService}));
        EXPECT_EQ(fixture.recording->accounts[0], fixture.recording->accounts[1]);
        EXPECT_EQ(fixture.recording->probeValues, (std::vector<Bytes>{Bytes{0x00}}));
        const std::string account = fixture.recording->accounts[0];
        ASSERT_TRUE(parseUUIDText(account));
        // Parsing and printing gives back the same text only when the account was already in the
        // form uuidText writes.
        EXPECT_EQ(uuidText(*parseUUIDText(account)), account) << "not the canonical upper-case form";
        EXPECT_EQ(keyring.itemCount(kProbeService, account), 0);
        probeAccounts.push_back(account);
    }
    EXPECT_NE(probeAccounts[0], probeAccounts[1]);
}

TEST(NativeWalletConnect, ASecondObjectReusesTheClientWithoutAProbeButChecksTheIdentifier) {
    Fixture fixture;
    NativeWalletConnect first(fixture.preferences, fixture.environment);
    const auto client = first.start();
    // The calls of the first start are the baseline; the second start must add none to it.
    const std::size_t probeCalls = fixture.recording->calls.size();
    NativeWalletConnect second(fixture.preferences, fixture.environment);
    EXPECT_EQ(second.start(), client);
    EXPECT_EQ(fixture.recording->calls.size(), probeCalls);
    // The slot holds a client by now, yet the third object has to fail: the identifier is checked
    // before the shared client is handed out.
    fixture.projectID = "not an identifier";
    NativeWalletConnect third(fixture.preferences, fixture.environment);
    EXPECT_EQ(fixture.startFailure(third), "WalletConnect is not configured for this build. Use a browser wallet.");
    // An object that has its client keeps it.
    EXPECT_EQ(first.start(), client);
}

TEST(NativeWalletConnect, WithoutASecretServiceItRequiresTheKeyring) {
    const auto empty = std::filesystem::temp_directory_path() / "vt-no-bus-walletconnect";
    std::filesystem::create_directories(empty);
    const test::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Without an address in the environment, D-Bus libraries look for a socket named "bus" in this
    // directory. An empty one closes that way to the desktop's real bus.
    const test::ScopedVariable runtime("XDG_RUNTIME_DIR", empty.c_str());
    Fixture fixture;
    fixture.environment.group = [] { return NativeKeychainAccess::group(); };
    NativeWalletConnect object(fixture.preferences, fixture.environment);
    EXPECT_EQ(fixture.startFailure(object), "WalletConnect requires a build with access to the system keyring.");
    // With no group the start ends before the probe, so the recorder sees nothing.
    EXPECT_TRUE(fixture.recording->calls.empty());
    EXPECT_EQ(*fixture.environment.client, nullptr) << "a failed start leaves no client";
}

TEST(NativeWalletConnect, AFailedProbeNamesTheStatusAndLeavesNoClient) {
    // The test keeps its own pointer to the inner store, to switch it off and on behind the
    // recorder.
    auto store = std::make_shared<InMemorySecretStore>();
    store->setAvailable(false);
    Fixture fixture(store);
    NativeWalletConnect object(fixture.preferences, fixture.environment);
    EXPECT_EQ(fixture.startFailure(object), "WalletConnect keyring is unavailable in this build (0).");
    EXPECT_EQ(*fixture.environment.client, nullptr);
    store->setAvailable(true);
    EXPECT_EQ(fixture.startFailure(object), "") << "the next start tries again";
}

TEST(NativeWalletConnect, ProposesTheRegistrysChainsAndBinanceChainOnMainnet) {
    const auto testnet = NativeWalletConnect::chains(NetworkEnvironment::testnet);
    const auto mainnet = NativeWalletConnect::chains(NetworkEnvironment::mainnet);
    ASSERT_EQ(testnet.size(), 23u);
    // One more than on testnet: chain 56, which is last here and absent there.
    ASSERT_EQ(mainnet.size(), 24u);
    EXPECT_EQ(testnet.front(), 421614u);  // Arbitrum Sepolia first, in the registry's order
    EXPECT_EQ(std::vector<std::uint64_t>(mainnet.begin(), mainnet.begin() + 3), (std::vector<std::uint64_t>{42161, 1, 43114}));
    EXPECT_EQ(mainnet.back(), 56u);
    EXPECT_EQ(std::count(testnet.begin(), testnet.end(), 56u), 0);
}

TEST(NativeWalletConnect, ShowsTheApplicationsMetadataWithItsRedirect) {
    const WalletConnectMetadata metadata = NativeWalletConnect::metadata("https://example.test");
    EXPECT_EQ(metadata.name, "VeltraneX");
    EXPECT_EQ(metadata.description, "Native Linux Veltrane trading workspace");
    EXPECT_EQ(metadata.url, "https://example.test");
    // The icon's address is the web address with "/assets/logo.svg" appended.
    EXPECT_EQ(metadata.icons, (std::vector<std::string>{"https://example.test/assets/logo.svg"}));
    EXPECT_EQ(metadata.redirect.native, "veltranex://walletconnect");
    EXPECT_FALSE(metadata.redirect.universalLink);
    EXPECT_FALSE(metadata.redirect.linkMode);
    // In turn: empty, no "://", no scheme before it, a scheme that begins with a digit, a space in
    // the scheme, and nothing after "://".
    for (const char* refused : {"", "walletconnect", "://x", "1abc://x", "vel tranex://x", "veltranex://"}) {
        EXPECT_THROW((void)WalletConnectRedirect::make(refused), WalletError) << refused;
    }
}

TEST(NativeWalletConnect, DisabledListsAreSetsAndArePrunedToStoredTopics) {
    Fixture fixture;
    NativeWalletConnect object(fixture.preferences, fixture.environment);
    fixture.preferences->setString(NativeWalletConnect::kDisabledTopicsKey, R"({"not": "an array"})");
    EXPECT_TRUE(object.disabledTopics().empty());
    // One entry that is not a string voids the whole list: "a" is not kept, and it does not come
    // back when topics are added below.
    fixture.preferences->setString(NativeWalletConnect::kDisabledTopicsKey, R"(["a", 1])");
    EXPECT_TRUE(object.disabledTopics().empty());
    object.disableTopic("t1");
    object.disableTopic("t2");
    object.disableTopic("t1");
    object.disablePairing("p1");
    object.disablePairing("p2");
    EXPECT_EQ(object.disabledTopics(), (std::set<std::string>{"t1", "t2"}));
    // The arguments are the topics that still exist. Of t1 and t2 only t2 is among them, so t1
    // goes; t9 was not disabled and is not added. Of p1 and p2 only p1 stays.
    object.pruneDisabled({"t2", "t9"}, {"p1"});
    EXPECT_EQ(object.disabledTopics(), (std::set<std::string>{"t2"}));
    EXPECT_EQ(object.disabledPairings(), (std::set<std::string>{"p1"}));
    EXPECT_EQ(fixture.preferences->string(NativeWalletConnect::kDisabledPairingsKey), R"(["p1"])");
}

} // namespace
} // namespace veltrane
