// Dashboard recovery: the lookup of the remembered dashboard's item on a real Secret Service (a private
// bus with a throwaway gnome-keyring), with and without a store, on a locked keyring and when the
// keyring fails, and cancelling.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/SecretStore.h"
#include "tests/support/PrivateSecretService.h"

namespace veltrane {
namespace {

// No test here reads these bytes back; the tests ask only whether an item is present, so the
// content carries no meaning.
const std::vector<std::uint8_t> kRecord = {'{', '}'};

// Only `store` is filled in; the other members keep their defaults, so services built this way are
// good for the lookup and not for a whole recovery.
std::shared_ptr<DashboardRecoveryServices> keyringServices(std::shared_ptr<SecretStore> secrets) {
    auto services = std::make_shared<DashboardRecoveryServices>();
    services->store = std::make_shared<KeychainDashboardRecoveryStore>(std::move(secrets), "xyz.veltrane.veltranex.Secret");
    return services;
}

// Writes through the plain secret store, past the recovery store, so the pair of service() and
// rawValue(environment) has to be the very key the lookup uses. The tests below spell the same
// accounts as "mainnet" and "testnet".
void remember(SecretStore& secrets, NetworkEnvironment environment) {
    secrets.write(KeychainDashboardRecoveryStore::service(), rawValue(environment), kRecord, "Remembered dashboard");
}

TEST(DashboardRecovery, TheItemIsTheApplicationsDashboardOfTheNetwork) {
    // Pinned as a literal: under a changed name, items already written would no longer be found.
    EXPECT_EQ(KeychainDashboardRecoveryStore::service(), "xyz.veltrane.veltranex.mac.dashboard.v1");
}

TEST(DashboardRecovery, WithoutAStoreNothingIsRememberedAndCancelOnlyEndsTheOperation) {
    FrameChanges frames;
    DashboardRecoveryService service(NetworkEnvironment::mainnet, nullptr, frames);
    EXPECT_FALSE(service.hasRemembered());
    EXPECT_EQ(service.detail(), std::nullopt);
    // cancel() has to change the operation value even when nothing is running, so a value taken
    // before it no longer compares equal afterwards.
    const auto before = service.operation();
    service.cancel();
    EXPECT_NE(service.operation(), before);
    EXPECT_FALSE(service.busy());
    EXPECT_FALSE(service.hasRemembered());
    EXPECT_EQ(service.detail(), std::nullopt);
    // Idle: nothing announced about `busy`, nothing for the frame at all.
    EXPECT_EQ(service.busyAnnouncements(), 0u);
    EXPECT_EQ(frames.pendingCount(), 0u);
}

TEST(DashboardRecovery, AnItemCountsOnlyForItsOwnNetwork) {
    auto& keyring = test::PrivateSecretService::shared();
    // The keyring is shared between tests, so each one that uses it resets it first and stops
    // there if that fails.
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    auto secrets = std::make_shared<SecretServiceStore>();
    FrameChanges frames;
    remember(*secrets, NetworkEnvironment::testnet);
    // The answer is asked of a temporary straight after construction, with nothing run in between,
    // so the lookup must be complete by then.
    EXPECT_FALSE(DashboardRecoveryService(NetworkEnvironment::mainnet, keyringServices(secrets), frames).hasRemembered());
    EXPECT_TRUE(DashboardRecoveryService(NetworkEnvironment::testnet, keyringServices(secrets), frames).hasRemembered());
    // Without this removal both items would exist and the last expectation, that testnet finds
    // nothing, would fail.
    secrets->remove(KeychainDashboardRecoveryStore::service(), "testnet");
    remember(*secrets, NetworkEnvironment::mainnet);
    EXPECT_TRUE(DashboardRecoveryService(NetworkEnvironment::mainnet, keyringServices(secrets), frames).hasRemembered());
    EXPECT_FALSE(DashboardRecoveryService(NetworkEnvironment::testnet, keyringServices(secrets), frames).hasRemembered());
}

TEST(DashboardRecovery, AnItemOfALockedKeyringCountsWithoutAPrompt) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    auto secrets = std::make_shared<SecretServiceStore>();
    // The order matters: the item is written while the keyring is open, and the lock comes before
    // the service is built, so its lookup meets a locked keyring.
    remember(*secrets, NetworkEnvironment::mainnet);
    ASSERT_TRUE(keyring.lockDefaultKeyring());
    FrameChanges frames;
    DashboardRecoveryService service(NetworkEnvironment::mainnet, keyringServices(secrets), frames);
    EXPECT_TRUE(service.hasRemembered());
    // A locked keyring is not reported as a failure, so there is no text to show.
    EXPECT_EQ(service.detail(), std::nullopt);
    // Reading would need the user: the lookup never did.
    EXPECT_THROW(secrets->read(KeychainDashboardRecoveryStore::service(), "mainnet"), SecretStoreError);
}

TEST(DashboardRecovery, RemovingAMissingItemSucceeds) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    KeychainDashboardRecoveryStore store(std::make_shared<SecretServiceStore>(), "xyz.veltrane.veltranex.Secret");
    // Nothing was written since the reset, so this removal has no item to act on and must still
    // not throw.
    EXPECT_NO_THROW(store.remove(NetworkEnvironment::testnet));
    EXPECT_FALSE(store.contains(NetworkEnvironment::testnet));
}

// The detail is a fixed prefix, the message and the number in brackets: "Not allowed" with -34018
// gives "Saved account keyring: Not allowed (-34018)." An error without a message falls back to
// "Unknown keyring error" and 0.
TEST(DashboardRecovery, AKeyringFailureShowsItsTextAndNumber) {
    struct Case {
        const char* what;
        SecretStoreError error;
        std::string detail;
    };
    const Case cases[] = {
        {"with the service's message", SecretStoreError::failed(-34018, "Not allowed"),
         "Saved account keyring: Not allowed (-34018)."},
        {"without one", SecretStoreError::unavailable(), "Saved account keyring: Unknown keyring error (0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every operation throws a copy of the same error, so the result does not depend on which
        // one the lookup calls.
        struct FailingStore final : SecretStore {
            explicit FailingStore(SecretStoreError e) : error(std::move(e)) {}
            SecretStoreError error;
            std::optional<SecretBytes> read(std::string_view, std::string_view) override { throw error; }
            void write(std::string_view, std::string_view, std::span<const std::uint8_t>, std::string_view) override {
                throw error;
            }
            void remove(std::string_view, std::string_view) override { throw error; }
            bool contains(std::string_view, std::string_view) override { throw error; }
        };
        FrameChanges frames;
        DashboardRecoveryService service(NetworkEnvironment::mainnet,
                                         keyringServices(std::make_shared<FailingStore>(c.error)), frames);
        // The exception must not escape the service. False alone would look like an empty keyring;
        // the detail tells the two apart.
        EXPECT_FALSE(service.hasRemembered());
        EXPECT_EQ(service.detail(), c.detail);
    }
}

TEST(DashboardRecovery, AKeyringThatIsGoneFillsTheDetail) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    keyring.stopKeyring();
    FrameChanges frames;
    SecretServiceStore::Options options;
    options.timeLimit = std::chrono::milliseconds(2000);
    DashboardRecoveryService service(NetworkEnvironment::mainnet,
                                     keyringServices(std::make_shared<SecretServiceStore>(options)), frames);
    EXPECT_FALSE(service.hasRemembered());
    // An assertion, not an expectation, because the lines below dereference the detail.
    ASSERT_TRUE(service.detail().has_value());
    // Only the prefix and the closing bracket are checked, since the message and number here come
    // from the real failure and not from the test.
    EXPECT_TRUE(service.detail()->starts_with("Saved account keyring: ")) << *service.detail();
    EXPECT_TRUE(service.detail()->ends_with(").")) << *service.detail();
}

} // namespace
} // namespace veltrane
