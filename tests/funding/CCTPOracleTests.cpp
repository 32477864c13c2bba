// The bytes of a CCTP deposit checked against an independent encoder: ethers (tests/browser, under
// node) encodes the approval, the hooked burn and the batch deposit from the contracts' ABI texts,
// computes the USDC domain separators and ReceiveWithAuthorization digests, and signs with a known key.

#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace veltrane {
namespace {

// The oracle receives the same bytes, so both sides sign with one key. The low first byte keeps
// the number inside the range of valid secp256k1 keys.
Bytes knownKey() {
    Bytes key(32, 0x11);
    key[0] = 0x01;
    return key;
}

TEST(CCTPOracle, EveryByteMatchesEthers) {
    // An assertion and not a skip: without ethers nothing below can be compared, so the test fails
    // here at once.
    ASSERT_TRUE(test::ethersInstalled()) << "ethers is not installed; run scripts/install-deps (npm ci in tests/browser)";
    const auto configuration = test::configuredFunding();
    const EphemeralSigningKey owner(knownKey());

    // The JSON sent to the oracle and the routes kept here are filled in step. The answers carry
    // no names and are matched by position.
    JSONValue::Array routes;
    std::vector<CCTPRoute> routeList;
    for (const auto environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        // Going through allCases means that a source network added to the enum is checked against
        // ethers as well.
        for (const auto network : allCases(std::type_identity<USDCSourceNetwork>{})) {
            routeList.emplace_back(environment, network, configuration);
            // Valid only until the next emplace_back, which may move the vector's elements; it is
            // not kept beyond this turn of the loop.
            const auto& route = routeList.back();
            routes.push_back(JSONValue(JSONValue::Object{{"name", route.tokenDomainName()},
                                                         {"chainId", static_cast<std::int64_t>(route.chainID())},
                                                         {"token", route.token()}}));
        }
    }

    std::vector<CCTPDepositIntent> intents;
    // The wall time has a fractional second again: validBefore comes to 1,700,000,123 + 300 =
    // 1,700,000,423.
    ManualClock clock(1'700'000'123'456, 50);
    const auto add = [&](NetworkEnvironment environment, USDCSourceNetwork network, CCTPAuthorization authorization,
                         FundingSource source, std::string amount, std::uint8_t nonceFill) {
        test::IntentInputs inputs;
        // The owner has to be the known key's address, or transaction() would refuse the
        // signatures made at the end.
        inputs.owner = owner.address();
        inputs.environment = environment;
        inputs.network = network;
        inputs.authorization = authorization;
        inputs.source = source;
        inputs.amount = std::move(amount);
        inputs.nonce = Bytes(32, nonceFill);
        inputs.configuration = configuration;
        intents.push_back(inputs.make(clock));
    };
    // The signature route is used with Arbitrum here, since Base refuses it. The first amount is
    // the minimum, the second uses all six decimals.
    add(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum, CCTPAuthorization::signature, FundingSource::perp, "5", 0x01);
    add(NetworkEnvironment::testnet, USDCSourceNetwork::arbitrum, CCTPAuthorization::signature, FundingSource::spot,
        "1234.567891", 0xfe);
    add(NetworkEnvironment::mainnet, USDCSourceNetwork::base, CCTPAuthorization::allowance, FundingSource::spot, "10.5", 0x33);
    // The largest amount that fits: 18,446,744,073,709,551,615 units, which is 2^64 - 1. It shows
    // up any narrowing or signed conversion on the way into the call data.
    add(NetworkEnvironment::mainnet, USDCSourceNetwork::avalanche, CCTPAuthorization::allowance, FundingSource::perp,
        "18446744073709.551615", 0x44);
    add(NetworkEnvironment::testnet, USDCSourceNetwork::ethereum, CCTPAuthorization::allowance, FundingSource::perp, "7", 0x55);

    JSONValue::Array cases;
    for (const auto& intent : intents) {
        const auto& route = intent.route();
        // Units, fees and times travel as decimal texts. JavaScript numbers are exact only up to
        // 2^53, and the avalanche case is far above that.
        cases.push_back(JSONValue(JSONValue::Object{
            {"owner", intent.owner()},
            {"route", JSONValue(JSONValue::Object{{"name", route.tokenDomainName()},
                                                  {"chainId", static_cast<std::int64_t>(route.chainID())},
                                                  {"token", route.token()}})},
            {"tokenMessenger", route.tokenMessenger()},
            {"forwarder", route.forwarder()},
            {"depositContract", route.depositContract()},
            {"units", std::to_string(intent.units())},
            {"feeUnits", std::to_string(intent.feeUnits())},
            {"finality", static_cast<std::int64_t>(rawValue(route.finality()))},
            {"hook", hex(intent.hook())},
            {"nonce", hex(intent.authorizationNonce())},
            {"validBefore", std::to_string(intent.validBefore())},
        }));
    }
    const JSONValue answer = test::nodeOracle("cctp_oracle.mjs", JSONValue(JSONValue::Object{
        {"routes", JSONValue(std::move(routes))}, {"intents", JSONValue(std::move(cases))}, {"key", hex(knownKey())}}));

    const auto separators = answer["separators"].array();
    // A shorter answer must stop the test before the loop indexes past its end.
    ASSERT_EQ(separators.size(), routeList.size());
    for (std::size_t i = 0; i < routeList.size(); ++i) {
        EXPECT_EQ(separators[i], JSONValue(hex(routeList[i].domainSeparator())))
            << rawValue(routeList[i].sourceNetwork()) << " " << rawValue(routeList[i].environment());
    }

    const auto expected = answer["intents"].array();
    ASSERT_EQ(expected.size(), intents.size());
    for (std::size_t i = 0; i < intents.size(); ++i) {
        const auto& intent = intents[i];
        const auto& oracleIntent = expected[i];
        SCOPED_TRACE(std::string(rawValue(intent.route().sourceNetwork())) + " " + intent.amount());
        // Compared for allowance intents too, although they are not signed: the typed data is
        // built for both routes.
        EXPECT_EQ(oracleIntent["digest"], JSONValue(hex(intent.digest())));
        if (intent.authorization() == CCTPAuthorization::allowance) {
            EXPECT_EQ(oracleIntent["approval"], JSONValue(intent.approvalTransaction().data()));
            EXPECT_EQ(oracleIntent["burn"], JSONValue(intent.burnTransaction().data()));
            // An allowance intent refuses transaction(), and a signature intent refuses the two
            // calls above, so each takes its own branch.
            continue;
        }
        // ECDSA signatures contain a per-signature secret number. r and s can match those from
        // ethers only if both sides derive the same one from key and digest.
        const auto signature = owner.sign(intent.digest());
        EXPECT_EQ(oracleIntent["r"], JSONValue(signature.r));
        EXPECT_EQ(oracleIntent["s"], JSONValue(signature.s));
        EXPECT_EQ(oracleIntent["v"], JSONValue(static_cast<std::int64_t>(signature.v)));
        // The oracle's batch call contains its own signature, so this compares the authorisation,
        // the burn and the signature bytes in one text.
        EXPECT_EQ(oracleIntent["batch"], JSONValue(intent.transaction(signature).data()));
    }
}

} // namespace
} // namespace veltrane
