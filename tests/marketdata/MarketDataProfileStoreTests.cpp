// Provider profiles in the settings: the document's form, the capacity and size limits, the
// consistency rules on save and on load, and versions.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

using Snapshot = MarketDataProfileStore::Snapshot;
using ProfileCase = MarketDataProfileError::Case;

// Suffixes with a leading dot. A host that ends in the first belongs to mainnet and one that ends
// in the second to testnet, so node4.main.l4provider.test is a mainnet node.
const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
constexpr auto kProfileMainnet = NetworkEnvironment::mainnet;
constexpr auto kProfileTestnet = NetworkEnvironment::testnet;

// The id is drawn afresh on each call unless one is passed, so two calls with the same environment
// and n give unequal profiles. Keep the returned profile when a test compares against it later,
// and pass an id to build a duplicate. The host is given without a port.
MarketDataProfile profileOf(NetworkEnvironment environment, int n, boost::uuids::uuid id = randomUUID()) {
    const std::string domain = environment == kProfileMainnet ? "main" : "trial";
    return MarketDataProfile{id, ProviderL4Configuration(environment, "node" + std::to_string(n) + "." + domain +
                                                                          ".l4provider.test",
                                                         kDomains)};
}

// The test and the store share one settings object, so a test can read or replace the raw text
// behind the store's back. settings must stay declared before store, whose initializer uses it.
struct Rig {
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    MarketDataProfileStore store{settings, kDomains};

    // Gives nullopt until something has been written, which is how a test tells a refused first
    // save from a saved document.
    std::optional<std::string> document() const { return settings->string(MarketDataProfileStore::kSettingsKey); }
    // Goes around save and its checks, so that load meets text that save would have refused.
    void store_(std::string text) { settings->setString(MarketDataProfileStore::kSettingsKey, std::move(text)); }
};

// What a call threw, as the store's case, "json", "configuration", or "" for none.
std::string outcome(const std::function<void()>& call) {
    // An exception of another type passes through and fails the test. The switch has no default: a
    // new store case needs its own line here, or it would drop to the last return and read as
    // "nothing thrown".
    try {
        call();
    } catch (const MarketDataProfileError& error) {
        switch (error.errorCase()) {
        case ProfileCase::unsupportedVersion: return "unsupportedVersion";
        case ProfileCase::invalidStore: return "invalidStore";
        case ProfileCase::capacityExceeded: return "capacityExceeded";
        case ProfileCase::notSaved: return "notSaved";
        }
    } catch (const JSONError&) {
        return "json";
    } catch (const ProviderL4ConfigurationError&) {
        return "configuration";
    }
    return "";
}

Snapshot snapshotOf(int profiles) {
    Snapshot snapshot;
    // Even positions are mainnet and odd ones testnet, which the tests rely on when they pick a
    // profile to select. Nothing is selected here.
    for (int i = 0; i < profiles; ++i) snapshot.profiles.push_back(profileOf(i % 2 == 0 ? kProfileMainnet : kProfileTestnet, i));
    return snapshot;
}

// The stored document of a snapshot, written as-is (none of the store's checks).
std::string documentOf(const Snapshot& snapshot, std::int64_t version = 1) {
    // version sets only the outer number; each profile carries its own, written by its toJSON.
    return JSONValue(JSONValue::Object{{"version", JSONValue(version)}, {"snapshot", snapshot.toJSON()}}).write();
}

TEST(MarketDataProfileStore, NothingStoredLoadsTheEmptySnapshot) {
    Rig rig;
    EXPECT_EQ(rig.store.load(), Snapshot{});
    // An empty snapshot is valid and saves as a document.
    rig.store.save(Snapshot{});
    EXPECT_EQ(rig.store.load(), Snapshot{});
}

TEST(MarketDataProfileStore, ARoundTripKeepsTheProfilesInTheirOrderAndTheSelection) {
    Rig rig;
    // 32 is the largest count accepted; the next test has 33 refused.
    Snapshot snapshot = snapshotOf(32);
    // Position 4 is even, so a mainnet profile; position 31 is odd, so testnet, and also the last
    // one, which would go missing first if the list were cut short.
    snapshot.selected[kProfileMainnet] = snapshot.profiles[4].id;
    snapshot.selected[kProfileTestnet] = snapshot.profiles[31].id;
    rig.store.save(snapshot);
    const Snapshot loaded = rig.store.load();
    EXPECT_EQ(loaded, snapshot);
    EXPECT_EQ(loaded.profile(kProfileMainnet), snapshot.profiles[4]);
    EXPECT_EQ(loaded.profile(kProfileTestnet), snapshot.profiles[31]);
}

TEST(MarketDataProfileStore, ThirtyThreeProfilesAreRefusedOnSaveAndOnLoad) {
    Rig rig;
    // A valid document goes in first, so the comparison below shows that a refused save leaves the
    // earlier document in place, not merely that the settings stay empty.
    rig.store.save(snapshotOf(1));
    const auto before = rig.document();
    EXPECT_EQ(outcome([&] { rig.store.save(snapshotOf(33)); }), "capacityExceeded");
    EXPECT_EQ(rig.document(), before);  // nothing written
    rig.store_(documentOf(snapshotOf(33)));
    EXPECT_EQ(outcome([&] { rig.store.load(); }), "capacityExceeded");
}

TEST(MarketDataProfileStore, ADocumentLargerThanSixtyFourKilobytesIsRefusedBeforeItIsRead) {
    Rig rig;
    std::string document = documentOf(snapshotOf(3));
    ASSERT_LT(document.size(), MarketDataProfileStore::kMaximumDocumentBytes);
    // Trailing spaces are legal after a JSON value, so the text grows to exactly the limit and
    // still parses. The assertion above keeps this unsigned subtraction from wrapping round.
    document.append(MarketDataProfileStore::kMaximumDocumentBytes - document.size(), ' ');
    rig.store_(document);
    ASSERT_EQ(rig.document()->size(), MarketDataProfileStore::kMaximumDocumentBytes);
    EXPECT_EQ(rig.store.load().profiles.size(), 3u);
    // One byte more, and not even JSON: refused for its size, not as a reading error.
    rig.store_(std::string(MarketDataProfileStore::kMaximumDocumentBytes + 1, '!'));
    EXPECT_EQ(outcome([&] { rig.store.load(); }), "capacityExceeded");
}

TEST(MarketDataProfileStore, InconsistentSnapshotsAreRefusedOnSaveAndOnLoad) {
    const MarketDataProfile mainnet = profileOf(kProfileMainnet, 1);
    const MarketDataProfile testnet = profileOf(kProfileTestnet, 2);
    struct Row {
        const char* name;
        Snapshot snapshot;
    };
    // Each row breaks one rule and keeps the others. In the last, the two profiles are on
    // different networks and nothing is selected, so ids must be unique across the whole list, not
    // just within a network.
    const Row rows[] = {
        {"a selection naming the other network's profile", Snapshot{{mainnet, testnet}, {{kProfileMainnet, testnet.id}}}},
        {"a selection naming an unknown id", Snapshot{{mainnet}, {{kProfileMainnet, randomUUID()}}}},
        {"two profiles with one id", Snapshot{{mainnet, profileOf(kProfileTestnet, 3, mainnet.id)}, {}}},
    };
    for (const Row& row : rows) {
        // A new rig for each row, since the check for an absent document would otherwise see the
        // text stored by the row before.
        Rig rig;
        EXPECT_EQ(outcome([&] { rig.store.save(row.snapshot); }), "invalidStore") << row.name;
        EXPECT_EQ(rig.document(), std::nullopt) << row.name;
        rig.store_(documentOf(row.snapshot));
        EXPECT_EQ(outcome([&] { rig.store.load(); }), "invalidStore") << row.name;
    }
}

TEST(MarketDataProfileStore, VersionsOtherThanOneAreRefused) {
    Rig rig;
    rig.store_(documentOf(snapshotOf(2), 2));
    EXPECT_EQ(outcome([&] { rig.store.load(); }), "unsupportedVersion");

    // A profile of version 2 fails the whole load, even with its other keys unreadable.
    const JSONValue stale(JSONValue::Object{{"version", JSONValue(2)}, {"id", JSONValue("not an id")}});
    // The readable profile comes first, so a load that skipped bad entries would return one
    // profile instead of throwing.
    const JSONValue snapshot(JSONValue::Object{{"profiles", JSONValue(JSONValue::Array{snapshotOf(1).profiles[0].toJSON(), stale})},
                                               {"selected", JSONValue(JSONValue::Array{})}});
    rig.store_(JSONValue(JSONValue::Object{{"version", JSONValue(1)}, {"snapshot", snapshot}}).write());
    EXPECT_EQ(outcome([&] { rig.store.load(); }), "unsupportedVersion");
}

TEST(MarketDataProfileStore, AStoredEndpointIsValidatedLikeTheUsersInput) {
    const MarketDataProfile profile = profileOf(kProfileMainnet, 1);
    // Puts the endpoint into the document as plain text, without building a
    // ProviderL4Configuration from it, so that a value the configuration refuses still reaches
    // load.
    const auto stored = [&](std::string endpoint, std::string environment = "mainnet") {
        const JSONValue entry(JSONValue::Object{{"version", JSONValue(1)},
                                                {"id", JSONValue(uuidText(profile.id))},
                                                {"environment", JSONValue(std::move(environment))},
                                                {"endpoint", JSONValue(std::move(endpoint))}});
        const JSONValue snapshot(JSONValue::Object{{"profiles", JSONValue(JSONValue::Array{entry})},
                                                   {"selected", JSONValue(JSONValue::Array{})}});
        return JSONValue(JSONValue::Object{{"version", JSONValue(1)}, {"snapshot", snapshot}}).write();
    };
    Rig rig;
    // Only the port is wrong: the same host with 10000 is the form a profile is written in.
    rig.store_(stored("node1.main.l4provider.test:10001"));
    EXPECT_EQ(outcome([&] { rig.store.load(); }), "configuration");
    // Host and port fit each other here; the mismatch is a host in the mainnet domain under the
    // testnet environment.
    rig.store_(stored("node1.main.l4provider.test:10000", "testnet"));
    EXPECT_EQ(outcome([&] { rig.store.load(); }), "configuration");
    // Upper-case letters and no port still give a profile equal to the one built from
    // node1.main.l4provider.test.
    rig.store_(stored("NODE1.main.l4provider.test"));
    EXPECT_EQ(rig.store.load().profiles, std::vector<MarketDataProfile>{profile});
}

TEST(MarketDataProfileStore, TheSelectionIsAFlatListOfNetworkAndIdPairs) {
    const MarketDataProfile mainnet = profileOf(kProfileMainnet, 1);
    // Each call has its own rig and a single mainnet profile, so the outcome depends on the
    // selected list alone.
    const auto load = [&](JSONValue::Array selected) {
        const JSONValue snapshot(JSONValue::Object{{"profiles", JSONValue(JSONValue::Array{mainnet.toJSON()})},
                                                   {"selected", JSONValue(std::move(selected))}});
        Rig rig;
        rig.store_(JSONValue(JSONValue::Object{{"version", JSONValue(1)}, {"snapshot", snapshot}}).write());
        return rig.store.load();
    };
    EXPECT_TRUE(load({}).selected.empty());
    EXPECT_EQ(load({JSONValue("mainnet"), JSONValue(uuidText(mainnet.id))}).profile(kProfileMainnet), mainnet);
    // A network named twice: the later pair wins (here, the valid one).
    EXPECT_EQ(load({JSONValue("mainnet"), JSONValue(uuidText(randomUUID())), JSONValue("mainnet"),
                    JSONValue(uuidText(mainnet.id))})
                  .profile(kProfileMainnet),
              mainnet);
    // Three entries make one full pair and a network without an id. The list is refused as
    // unreadable, and the good first pair is not kept.
    EXPECT_EQ(outcome([&] { load({JSONValue("mainnet"), JSONValue(uuidText(mainnet.id)), JSONValue("testnet")}); }),
              "json");
    // The id is a known one, so the network name alone causes the reading error.
    EXPECT_EQ(outcome([&] { load({JSONValue("devnet"), JSONValue(uuidText(mainnet.id))}); }), "json");

    Snapshot written{{mainnet}, {{kProfileMainnet, mainnet.id}}};
    EXPECT_EQ(written.toJSON()["selected"],
              JSONValue(JSONValue::Array{JSONValue("mainnet"), JSONValue(uuidText(mainnet.id))}));
}

TEST(MarketDataProfileStore, AProfileIsWrittenWithItsVersionUpperCaseIdNetworkAndAuthority) {
    const MarketDataProfile profile = profileOf(kProfileTestnet, 7);
    // Parsed values are compared, not text. The port 10000 appears although profileOf gave none.
    EXPECT_EQ(profile.toJSON(), JSONValue::parse(R"({"version":1,"id":")" + uuidText(profile.id) +
                                                 R"(","environment":"testnet","endpoint":"node7.trial.l4provider.test:10000"})"));
    // Read in either letter case; other keys ignored; a missing key is a reading error.
    std::string lower = uuidText(profile.id);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(MarketDataProfile::fromJSON(JSONValue::parse(R"({"version":1,"id":")" + lower +
                                                           R"(","environment":"testnet","endpoint":"node7.trial.l4provider.test","x":0})"),
                                          kDomains),
              profile);
    // The id and the endpoint are both absent here, while the version and environment are good.
    EXPECT_EQ(outcome([&] { MarketDataProfile::fromJSON(JSONValue::parse(R"({"version":1,"environment":"testnet"})"), kDomains); }),
              "json");
}

TEST(MarketDataProfileStore, TheProviderDomainsAreSettingsWithDefaults) {
    InMemorySettingsStore settings;
    EXPECT_EQ(MarketDataProfileStore::domains(settings),
              (ProviderL4Domains{std::string(MarketDataProfileStore::kDefaultMainnetDomain),
                                 std::string(MarketDataProfileStore::kDefaultTestnetDomain)}));
    // Only the testnet key is set, and domains reads it from the settings passed in, without a
    // store.
    settings.setString(MarketDataProfileStore::kTestnetDomainKey, ".trial.l4provider.test");
    EXPECT_EQ(MarketDataProfileStore::domains(settings).testnet, ".trial.l4provider.test");
}

} // namespace
} // namespace veltrane
