// Provider tokens in the real Secret Service (a private bus with a throwaway gnome-keyring): one item
// per profile bound to its id, network and endpoint; the token rule applied before the keyring is
// touched; unusable stored items; and a locked keyring.

#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/marketdata/KeychainMarketDataCredentials.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/TestTasks.h"

namespace veltrane {
namespace {

// Runs KeychainMarketDataCredentials against a Secret Service keyring and checks how tokens are
// keyed, replaced, validated and reported when unreadable. Rig resets the shared keyring, then
// puts a counting wrapper around the real store and builds the credentials on it, so a test can
// tell whether a call got as far as the store. Loads and saves run to completion through runTask,
// and failureOf turns their exceptions into short names to compare. Each test that uses a Rig must
// check its ready flag first.
const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kService = std::string(kApplicationIdentifier) + ".market-data.quicknode";

// The default id is drawn anew on each call, so two plain calls give different profiles with the
// same endpoint. The host is chosen to fit the network's domain in kDomains.
MarketDataProfile profileOf(NetworkEnvironment environment = NetworkEnvironment::testnet,
                            boost::uuids::uuid id = randomUUID()) {
    const std::string host = environment == NetworkEnvironment::mainnet ? "node1.main.l4provider.test"
                                                                         : "node1.trial.l4provider.test";
    return MarketDataProfile{id, ProviderL4Configuration(environment, host, kDomains)};
}

// The real store, counting the calls that reach it.
class CountingSecretStore final : public SecretStore {
public:

    std::optional<SecretBytes> read(std::string_view s, std::string_view a) override {
        // Counted before the call is passed on, so a call that throws is counted as well.
        ++calls;
        return store_.read(s, a);
    }
    void write(std::string_view s, std::string_view a, std::span<const std::uint8_t> v, std::string_view l) override {
        ++calls;
        store_.write(s, a, v, l);
    }
    void remove(std::string_view s, std::string_view a) override {
        ++calls;
        store_.remove(s, a);
    }
    std::atomic<int> calls{0};

private:
    SecretServiceStore store_;
};

// The keyring is shared between tests, so reset() runs during initialization, ahead of the store
// and credentials declared after it.
struct Rig {
    test::PrivateSecretService& keyring = test::PrivateSecretService::shared();
    bool ready = keyring.reset();
    std::shared_ptr<CountingSecretStore> store = std::make_shared<CountingSecretStore>();
    std::shared_ptr<KeychainMarketDataCredentials> credentials = KeychainMarketDataCredentials::make(store, kService);

    // Gives nullopt when nothing is stored; a failed load throws through here, which failureOf
    // relies on.
    std::optional<std::string> token(const MarketDataProfile& profile) {
        const auto credential = test::runTask(credentials->load(profile));
        if (!credential) return std::nullopt;
        return credential->metadataValue();
    }
    void save(std::string token, const MarketDataProfile& profile) {
        test::runTask(credentials->save(std::move(token), profile));
    }
    // Asks the keyring itself, so it does not raise the store's call count.
    int items(const MarketDataProfile& profile) {
        return keyring.itemCount(kService, KeychainMarketDataCredentials::account(profile));
    }
};

// An empty result means nothing was thrown. An exception of another type is not caught and fails
// the test.
template <class F>
std::string failureOf(F call) {
    try {
        call();
    } catch (const ProviderL4ConfigurationError& error) {
        return error.errorCase() == ProviderL4ConfigurationError::Case::invalidCredential ? "invalidCredential" : "other";
    } catch (const MarketDataCredentialError& error) {
        return error.errorCase() == MarketDataCredentialError::Case::keychain ? "keychain" : "invalidStoredCredential";
    }
    return "";
}

TEST(KeychainMarketDataCredentials, TheAccountBindsTheTokenToIdNetworkAndEndpoint) {
    const MarketDataProfile profile = profileOf(NetworkEnvironment::testnet);
    std::string id = uuidText(profile.id);
    // The account uses the lower-case id. The cast to unsigned char is needed because tolower is
    // undefined for negative values.
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The host was given without a port, so ":10000" is added on the way to the account name.
    EXPECT_EQ(KeychainMarketDataCredentials::account(profile), id + "|testnet|node1.trial.l4provider.test:10000");
}

TEST(KeychainMarketDataCredentials, SavesReplacesAndRemovesOneItemPerProfile) {
    Rig rig;
    ASSERT_TRUE(rig.ready) << rig.keyring.failure();
    const MarketDataProfile profile = profileOf();
    EXPECT_EQ(rig.token(profile), std::nullopt);
    rig.save("first-token", profile);
    rig.save("second-token", profile);
    EXPECT_EQ(rig.items(profile), 1);
    EXPECT_EQ(rig.token(profile), "second-token");
    test::runTask(rig.credentials->remove(profile));
    // The second removal finds no item and must still succeed.
    test::runTask(rig.credentials->remove(profile));
    EXPECT_EQ(rig.items(profile), 0);
    EXPECT_EQ(rig.token(profile), std::nullopt);
}

TEST(KeychainMarketDataCredentials, ProfilesWithDifferentIdsNeverShareAToken) {
    Rig rig;
    ASSERT_TRUE(rig.ready) << rig.keyring.failure();
    const MarketDataProfile one = profileOf();
    const MarketDataProfile two = profileOf();  // the same endpoint, another id
    // Makes sure the endpoints are equal, so that the id alone can keep the two tokens apart.
    ASSERT_EQ(one.configuration, two.configuration);
    rig.save("token-one", one);
    EXPECT_EQ(rig.token(two), std::nullopt);
    rig.save("token-two", two);
    EXPECT_EQ(rig.token(one), "token-one");
    EXPECT_EQ(rig.token(two), "token-two");
    // The same id on the other network is another account too.
    EXPECT_EQ(rig.token(profileOf(NetworkEnvironment::mainnet, one.id)), std::nullopt);
}

TEST(KeychainMarketDataCredentials, TheTokenRuleAppliesBeforeTheKeyringIsTouched) {
    Rig rig;
    ASSERT_TRUE(rig.ready) << rig.keyring.failure();
    const MarketDataProfile profile = profileOf();
    // Tests both upper limits at once: 4096 characters is the longest length accepted, and '~' is
    // the last printable ASCII character.
    const std::string longest(4096, '~');
    rig.save(longest, profile);
    EXPECT_EQ(rig.token(profile), longest);
    // Taken after the load above, which itself reaches the store.
    const int calls = rig.store->calls;
    const std::string refused[] = {std::string(4097, 'a'), "with space", "line\nbreak", "caf\xc3\xa9", "", "tab\t"};
    for (const std::string& token : refused) {
        EXPECT_EQ(failureOf([&] { rig.save(token, profile); }), "invalidCredential") << token.size();
    }
    // Must be compared before the next token() call, because a load raises the count too.
    EXPECT_EQ(rig.store->calls, calls);
    EXPECT_EQ(rig.token(profile), longest);
}

TEST(KeychainMarketDataCredentials, AnUnusableStoredItemIsReported) {
    Rig rig;
    ASSERT_TRUE(rig.ready) << rig.keyring.failure();
    const MarketDataProfile profile = profileOf();
    // Writes to the same account without going through the credentials, whose token rule would
    // refuse these values.
    SecretServiceStore raw;
    const auto stored = [&](std::vector<std::uint8_t> value) {
        raw.write(kService, KeychainMarketDataCredentials::account(profile), value, "Test item");
        return failureOf([&] { rig.token(profile); });
    };
    // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte.
    EXPECT_EQ(stored({0xc3, 0x28, 0x41}), "invalidStoredCredential");  // not UTF-8
    EXPECT_EQ(stored({'a', ' ', 'b'}), "invalidStoredCredential");
    EXPECT_EQ(stored(std::vector<std::uint8_t>(4097, 'a')), "invalidStoredCredential");
    // A valid value written the same way loads, so the refusals above come from the contents and
    // not from the way they were stored.
    EXPECT_EQ(stored({'o', 'k'}), "");
}

TEST(KeychainMarketDataCredentials, ALockedKeyringIsAKeychainFailure) {
    Rig rig;
    ASSERT_TRUE(rig.ready) << rig.keyring.failure();
    const MarketDataProfile profile = profileOf();
    rig.save("token", profile);
    // Locked only after the save, so an item does exist; the load must report a failure and not
    // pass it off as a missing token, which would give "".
    ASSERT_TRUE(rig.keyring.lockDefaultKeyring());
    EXPECT_EQ(failureOf([&] { rig.token(profile); }), "keychain");
    EXPECT_EQ(failureOf([&] { rig.save("token-2", profile); }), "keychain");
}

} // namespace
} // namespace veltrane
