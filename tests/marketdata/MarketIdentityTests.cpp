/*
 * Checks the values that identify a market and its feed: the key, the source descriptor with its
 * capabilities, and the subscription that joins them, and also the codes of the contract errors.
 * The rules for a key run in its constructor and again when it is decoded. A broken rule gives a
 * MarketDataContractError and JSON of the wrong shape a JSONError. contractErrorOf and jsonErrorOf
 * catch one of these types each, so a row that expects the one kind fails if the other is thrown.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

using Family = MarketKey::Family;
constexpr auto kMainnet = NetworkEnvironment::mainnet;
constexpr auto kTestnet = NetworkEnvironment::testnet;

// Constructs one key per row and looks only at whether the constructor throws. Because it does so
// on a broken rule, no key that breaks the rules can come into being this way. The refusals all
// share the case invalidMarket, so the row's name is what tells them apart in a failure message.
TEST(MarketIdentityTests, KeyRulesAcceptAndRefuseAsWritten) {
    struct Row {
        const char* name;
        Family family;
        std::string dex;
        std::int64_t assetID;
        std::string coin;
        bool accepted;
    };
    // Shows that lengths are counted in bytes and not in characters: 64 of these make 128 bytes,
    // the most a coin may have, and 65 make 130 and are refused.
    const std::string twoByte = "\xc3\xa9"; // é
    std::string coin64x2;
    for (int i = 0; i < 64; ++i) coin64x2 += twoByte;
    // With a dex, the coin must be the dex in the same case, a colon and at least one more
    // character, and what follows may have colons of its own. Without a dex, or for a spot market,
    // the coin may have no colon. The dex has at most 64 bytes and no colon either, since "a:b:X"
    // could then be split in two ways. Space at the ends is refused, including the no-break space,
    // which is two bytes in UTF-8.
    const Row rows[] = {
        {"asset -1", Family::perp, "", -1, "BTC", false},
        {"asset 0", Family::perp, "", 0, "BTC", true},
        {"coin of 128 bytes", Family::perp, "", 1, std::string(128, 'A'), true},
        {"coin of 129 bytes", Family::perp, "", 1, std::string(129, 'A'), false},
        {"64 two-byte characters are 128 bytes", Family::perp, "", 1, coin64x2, true},
        {"65 two-byte characters", Family::perp, "", 1, coin64x2 + twoByte, false},
        {"empty coin", Family::perp, "", 1, "", false},
        {"trailing space", Family::perp, "", 1, "BTC ", false},
        {"leading space", Family::perp, "", 1, " BTC", false},
        {"trailing line break", Family::perp, "", 1, "BTC\n", false},
        {"trailing no-break space", Family::perp, "", 1, "BTC\xc2\xa0", false},
        {"dex of 64 bytes", Family::perp, std::string(64, 'd'), 1, std::string(64, 'd') + ":X", true},
        {"dex of 65 bytes", Family::perp, std::string(65, 'd'), 1, std::string(65, 'd') + ":X", false},
        {"dex with a colon", Family::perp, "a:b", 1, "a:b:X", false},
        {"dex with a trailing space", Family::perp, "abc ", 1, "abc :BTC", false},
        {"spot with a dex", Family::spot, "abc", 1, "abc:BTC", false},
        {"spot pair", Family::spot, "", 10000, "ABC/USDC", true},
        {"spot with a colon", Family::spot, "", 1, "abc:ABC", false},
        {"perp without dex, coin with colon", Family::perp, "", 1, "abc:BTC", false},
        {"perp BTC", Family::perp, "", 1, "BTC", true},
        {"dex market", Family::perp, "abc", 110000, "abc:BTC", true},
        {"dex market without a name", Family::perp, "abc", 1, "abc:", false},
        {"dex market without prefix", Family::perp, "abc", 1, "BTC", false},
        {"other dex prefix", Family::perp, "abc", 1, "abd:BTC", false},
        {"no case folding", Family::perp, "abc", 1, "ABC:BTC", false},
        {"further colons", Family::perp, "abc", 1, "abc:BTC:X", true},
    };
    for (const Row& row : rows) {
        const auto error = contractErrorOf([&] { MarketKey(kMainnet, row.family, row.dex, row.assetID, row.coin); });
        if (row.accepted) {
            EXPECT_FALSE(error.has_value()) << row.name;
        } else {
            EXPECT_EQ(error, MarketDataContractError::Case::invalidMarket) << row.name;
        }
    }
    // The first colon ends the dex, so "abc:BTC:X" is the market "BTC:X" of "abc". coin() still
    // returns the full name with its prefix.
    const MarketKey key(kTestnet, Family::perp, "abc", 7, "abc:BTC:X");
    EXPECT_EQ(key.dex(), "abc");
    EXPECT_EQ(key.coin(), "abc:BTC:X");
    EXPECT_EQ(key.assetID(), 7);
    EXPECT_EQ(key.environment(), kTestnet);
}

// Writing puts the keys in alphabetical order, whereas the texts read below have them in another
// order. A key that goes out and comes back must compare equal.
TEST(MarketIdentityTests, KeyJSONRoundTripsAndDecodingRunsTheSameRules) {
    const MarketKey key(kMainnet, Family::perp, "abc", 110000, "abc:BTC");
    EXPECT_EQ(key.toJSON().write(),
              R"({"assetID":110000,"coin":"abc:BTC","dex":"abc","environment":"mainnet","family":"perp"})");
    EXPECT_EQ(MarketKey::fromJSON(key.toJSON()), key);

    // Well-formed JSON with the right types, but a coin with a colon and no dex. The error is
    // therefore the constructor's invalidMarket and not a JSONError.
    const auto ruleBroken =
        JSONValue::parse(R"({"environment":"mainnet","family":"perp","dex":"","assetID":1,"coin":"abc:BTC"})");
    EXPECT_EQ(contractErrorOf([&] { MarketKey::fromJSON(ruleBroken); }), MarketDataContractError::Case::invalidMarket);

    struct Row {
        const char* json;
        JSONError::Case expected;
    };
    // Faults of shape are told apart: a number given as text is a typeMismatch, an absent key is
    // keyNotFound, and an unknown network or family name is dataCorrupted. A null dex counts as
    // absent, so a market without a dex must be written with an empty string.
    const Row rows[] = {
        {R"({"environment":"mainnet","family":"perp","dex":"","assetID":"1","coin":"BTC"})", JSONError::Case::typeMismatch},
        {R"({"environment":"mainnet","family":"perp","dex":"","coin":"BTC"})", JSONError::Case::keyNotFound},
        {R"({"environment":"devnet","family":"perp","dex":"","assetID":1,"coin":"BTC"})", JSONError::Case::dataCorrupted},
        {R"({"environment":"mainnet","family":"Perp","dex":"","assetID":1,"coin":"BTC"})", JSONError::Case::dataCorrupted},
        {R"({"environment":"mainnet","family":"perp","dex":null,"assetID":1,"coin":"BTC"})", JSONError::Case::keyNotFound},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(jsonErrorOf([&] { MarketKey::fromJSON(JSONValue::parse(row.json)); }), row.expected) << row.json;
    }
}

// a and c are equal and must hash alike, or the set could keep both and have three members. a and
// b differ in the network alone and both stay. Their hashes are not compared, because unequal keys
// may share one.
TEST(MarketIdentityTests, KeysDifferingOnlyInNetworkAreDifferentMarketsAndEqualKeysHashAlike) {
    const MarketKey a(kMainnet, Family::perp, "", 0, "BTC");
    const MarketKey b(kTestnet, Family::perp, "", 0, "BTC");
    const MarketKey c(kMainnet, Family::perp, "", 0, "BTC");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(std::hash<MarketKey>{}(a), std::hash<MarketKey>{}(c));
    std::unordered_set<MarketKey> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(MarketIdentityTests, CapabilitiesFollowTheFixedTableOfEachSource) {
    using C = SourceCapabilities;
    struct Row {
        MarketDataSourceID id;
        C::Granularity granularity;
        std::optional<std::int64_t> levels;
        C::Continuity continuity;
        C::OrderCounts counts;
        C::QueueOrdering queue;
        bool attributed;
    };
    // The price-level sources have a limit of 20 or 5 levels per side, and the two
    // individual-order sources have none, shown as nullopt. Those two are also the ones that
    // follow block watermarks and attribute orders.
    const Row rows[] = {
        {MarketDataSourceID::publicL2, C::Granularity::priceLevel, 20, C::Continuity::orderedConnection,
         C::OrderCounts::reported, C::QueueOrdering::unavailable, false},
        {MarketDataSourceID::publicFastL2, C::Granularity::priceLevel, 5, C::Continuity::orderedConnection,
         C::OrderCounts::reported, C::QueueOrdering::unavailable, false},
        {MarketDataSourceID::webIncrementalL2, C::Granularity::priceLevel, 20, C::Continuity::orderedConnection,
         C::OrderCounts::snapshotOnly, C::QueueOrdering::unavailable, false},
        {MarketDataSourceID::nodeL4, C::Granularity::individualOrder, std::nullopt, C::Continuity::blockWatermark,
         C::OrderCounts::derived, C::QueueOrdering::unverified, true},
        {MarketDataSourceID::providerL4, C::Granularity::individualOrder, std::nullopt, C::Continuity::blockWatermark,
         C::OrderCounts::derived, C::QueueOrdering::unverified, true},
    };
    for (const Row& row : rows) {
        // The descriptor has a profile ID and is on testnet, yet must give the capabilities in the
        // table, which is keyed by the source ID alone.
        const MarketDataSourceDescriptor descriptor{row.id, kTestnet, boost::uuids::uuid{{1}}};
        // The values go in by position, so a change in the order of the members of
        // SourceCapabilities has to be followed here. The last one is historicalReplay, false for
        // each source in the table.
        const C expected{row.granularity, row.levels, row.continuity, row.counts, row.queue, row.attributed, false};
        EXPECT_EQ(descriptor.capabilities(), expected) << rawValue(row.id);
        EXPECT_EQ(C::fromJSON(expected.toJSON()), expected) << rawValue(row.id);
        // rawValue and parseMarketDataSourceID have to be inverses, or an ID written to JSON could
        // not be read back.
        EXPECT_EQ(parseMarketDataSourceID(rawValue(row.id)), row.id);
    }
    // A source without a level limit leaves maximumLevelsPerSide out of the text. Reading also
    // takes an explicit null for it, as the sequenced value below shows.
    EXPECT_EQ(C::of(MarketDataSourceID::providerL4).toJSON().write(),
              R"({"attributedOrders":true,"continuity":"blockWatermark","granularity":"individualOrder",)"
              R"("historicalReplay":false,"orderCounts":"derived","queueOrdering":"unverified"})");
    EXPECT_EQ(C::of(MarketDataSourceID::publicFastL2).toJSON()["maximumLevelsPerSide"], JSONValue(5));
    // Values no built-in source has still read and write.
    const auto sequenced = JSONValue::parse(R"({"granularity":"priceLevel","maximumLevelsPerSide":null,)"
                                            R"("continuity":"sequence","orderCounts":"reported",)"
                                            R"("queueOrdering":"providerOrdered","attributedOrders":false,)"
                                            R"("historicalReplay":true})");
    const C decoded = C::fromJSON(sequenced);
    EXPECT_EQ(decoded.continuity, C::Continuity::sequence);
    EXPECT_EQ(decoded.queueOrdering, C::QueueOrdering::providerOrdered);
    EXPECT_FALSE(decoded.maximumLevelsPerSide.has_value());
    EXPECT_TRUE(decoded.historicalReplay);
}

// Without a profile the key profileID is not written, and a null one reads the same as a missing
// one. Equality takes the profile into account: another profile and no profile both make a
// different descriptor.
TEST(MarketIdentityTests, DescriptorsCompareProfilesAndWriteOnlyThePresentKeys) {
    const MarketDataSourceDescriptor plain{MarketDataSourceID::publicL2, kMainnet, std::nullopt};
    EXPECT_EQ(plain.toJSON().write(), R"({"environment":"mainnet","id":"publicL2"})");
    EXPECT_EQ(MarketDataSourceDescriptor::fromJSON(JSONValue::parse(R"({"id":"publicL2","environment":"mainnet","profileID":null})")),
              plain);

    const auto profile = JSONValue::parse(
        R"({"id":"quicknodeL4","environment":"testnet","profileID":"0a1b2c3d-4e5f-4061-8728-394a5b6c7d8e"})");
    const auto descriptor = MarketDataSourceDescriptor::fromJSON(profile);
    ASSERT_TRUE(descriptor.profileID.has_value());
    // A UUID is read in lowercase here and written in uppercase. The text may change on a round
    // trip, so compare descriptors and not their JSON text.
    EXPECT_EQ(descriptor.toJSON()["profileID"], JSONValue("0A1B2C3D-4E5F-4061-8728-394A5B6C7D8E"));
    EXPECT_EQ(MarketDataSourceDescriptor::fromJSON(descriptor.toJSON()), descriptor);

    MarketDataSourceDescriptor other = descriptor;
    // Flips the lowest bit of the last byte, from 8e to 8f, so the two IDs differ in a single bit.
    // The change is made to a copy, and descriptor keeps its ID for the checks that follow.
    other.profileID->data[15] ^= 1;
    EXPECT_NE(other, descriptor);
    MarketDataSourceDescriptor none = descriptor;
    none.profileID.reset();
    EXPECT_NE(none, descriptor);

    EXPECT_EQ(jsonErrorOf([] { MarketDataSourceDescriptor::fromJSON(JSONValue::parse(R"({"id":"PublicL2","environment":"mainnet"})")); }),
              JSONError::Case::dataCorrupted);
    EXPECT_EQ(jsonErrorOf([] {
                  MarketDataSourceDescriptor::fromJSON(
                      JSONValue::parse(R"({"id":"publicL2","environment":"mainnet","profileID":"not-a-uuid"})"));
              }),
              JSONError::Case::dataCorrupted);
    // The parser reports an unknown name as nullopt, while fromJSON above turns the same name into
    // a dataCorrupted error. Both match by case, so "PublicL2" is not "publicL2".
    EXPECT_FALSE(parseMarketDataSourceID("PublicL2").has_value());
}

// Changes the grouping, the source and the key one at a time, so leaving any of the three out of
// the comparison would fail a line. The two keys have the same coin and differ only in asset ID, 0
// against 1.
TEST(MarketIdentityTests, SubscriptionsCompareAllThreeFields) {
    const MarketKey key(kMainnet, Family::perp, "", 0, "BTC");
    const MarketDataSourceDescriptor source{MarketDataSourceID::publicL2, kMainnet, std::nullopt};
    const MarketDataSubscription a{key, BookGrouping::full, source};
    EXPECT_EQ(a, (MarketDataSubscription{key, BookGrouping::full, source}));
    EXPECT_NE(a, (MarketDataSubscription{key, BookGrouping::five, source}));
    EXPECT_NE(a, (MarketDataSubscription{key, BookGrouping::full,
                                         {MarketDataSourceID::publicFastL2, kMainnet, std::nullopt}}));
    EXPECT_NE(a, (MarketDataSubscription{MarketKey(kMainnet, Family::perp, "", 1, "BTC"), BookGrouping::full, source}));
}

// The codes count the cases from 0 in the order they are declared. Checking 0, 5 and 7 makes a
// case inserted before one of these show up as a shifted code, so new cases belong at the end.
TEST(MarketIdentityTests, ContractErrorCodesFollowTheCaseOrder) {
    EXPECT_EQ(MarketDataContractError::invalidMarket().code(), 0);
    EXPECT_EQ(MarketDataContractError::mismatchedSource().code(), 5);
    EXPECT_EQ(MarketDataContractError::unsupportedPayload().code(), 7);
    EXPECT_EQ(MarketDataContractError::invalidPayload(), MarketDataContractError::invalidPayload());
    // std::hash may in general give unequal values the same result. This line asks more of the
    // hash for these two cases than a container needs to work correctly.
    EXPECT_NE(std::hash<MarketDataContractError>{}(MarketDataContractError::invalidMarket()),
              std::hash<MarketDataContractError>{}(MarketDataContractError::invalidEnvelope()));
}

} // namespace
