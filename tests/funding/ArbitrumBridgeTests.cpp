// The direct Arbitrum bridge deposit: the intent and its transaction (checked against ethers), the
// snapshot and receipt checks, and BridgeRPC against a loopback HTTPS JSON-RPC node.

#include "VeltraneCore/funding/ArbitrumBridge.h"
#include "VeltraneCore/funding/BridgeRPC.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/funding/LoopbackChain.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::failure;
using test::rpcError;
using test::rpcReply;

const std::string kBridgeHash = "0x" + std::string(64, 'b');
// Written without 0x so that it can be joined to 24 zeros, making the 64-digit word that an
// address fills in call data and log topics.
const std::string kBridge = "2df1c51e09aecf9cacb7bc98cb1742757f163df7";

using test::failureText;

// Builds a snapshot that just passes: the native balance is 21000 * 100 = 2,100,000 wei, equal to
// gas limit times gas price. Taking away a single wei is therefore enough to make it fail.
BridgeDepositSnapshot healthySnapshot(const BridgeDepositIntent& intent, double startedAt) {
    return BridgeDepositSnapshot{intent.owner(), intent.route(), intent.transaction(), Decimal(100),
                                 Decimal(21000 * 100), Decimal(21000), Decimal(100), startedAt};
}

TEST(BridgeDepositIntent, AmountsAndCallData) {
    ManualClock clock;
    const BridgeDepositIntent five("0x52908400098527886E0F7030069857D2E4169EE7", "5", NetworkEnvironment::mainnet, clock);
    // USDC has six decimals, so "5" becomes 5,000,000 units, which is also the smallest deposit
    // accepted.
    EXPECT_EQ(five.units(), 5'000'000u);
    EXPECT_EQ(five.owner(), test::kOwner);
    const std::string minimum = "This bridge requires a deposit of at least 5 USDC within the supported exact amount range.";
    // 4.999999 is one unit under the minimum, and the twenty-digit amount exceeds what 64-bit
    // units can hold; both get the same message. 1.0000001 is below the minimum too, but its
    // seventh decimal is reported first, since it cannot be expressed in units at all.
    EXPECT_EQ(failureText([&] { BridgeDepositIntent(test::kOwner, "4.999999", NetworkEnvironment::mainnet, clock); }), minimum);
    EXPECT_EQ(failureText([&] { BridgeDepositIntent(test::kOwner, "99999999999999999999", NetworkEnvironment::mainnet, clock); }), minimum);
    EXPECT_EQ(failureText([&] { BridgeDepositIntent(test::kOwner, "1.0000001", NetworkEnvironment::mainnet, clock); }),
              "Enter an exact positive amount within the token's decimal precision.");
    EXPECT_EQ(failureText([&] { BridgeDepositIntent("0x12", "5", NetworkEnvironment::mainnet, clock); }),
              "Connect the depositing wallet first.");

    const BridgeDepositIntent intent(test::kOwner, "12.5", NetworkEnvironment::mainnet, clock);
    const auto transaction = intent.transaction();
    // A four-byte selector is followed by two 32-byte words, the bridge address and the amount.
    // 12.5 USDC is 12,500,000 units, 0xbebc20, so 58 zeros and 6 digits fill the second word.
    EXPECT_EQ(transaction.data(), "0xa9059cbb" + std::string(24, '0') + kBridge + std::string(58, '0') + "bebc20");
    EXPECT_EQ(transaction.to(), "0xaf88d065e77c8cc2239327c5edb3a432268e5831");
    EXPECT_EQ(transaction.chainID(), 42161u);

    // A missing ethers install fails the test here instead of skipping it, so the comparison with
    // an independent encoder cannot drop out unnoticed.
    ASSERT_TRUE(test::ethersInstalled()) << "ethers is not installed; run scripts/install-deps (npm ci in tests/browser)";
    const ArbitrumBridge testnet{NetworkEnvironment::testnet};
    // This amount is 2^64 - 1 units, the largest a 64-bit count can hold, so the encoding is
    // compared at the upper edge as well.
    const BridgeDepositIntent large(test::kOwner, "18446744073709.551615", NetworkEnvironment::testnet, clock);
    // Units travel as decimal strings because a JavaScript number loses exactness above 2^53, and
    // the larger amount lies far beyond that.
    const JSONValue answer = test::nodeOracle(
        "funding_oracle.mjs",
        JSONValue(JSONValue::Object{
            {"key", "0x" + std::string(62, '0') + "01"},
            {"actions", JSONValue(JSONValue::Array{})},
            {"addresses", JSONValue(JSONValue::Array{})},
            {"transfers", JSONValue(JSONValue::Array{
                              JSONValue(JSONValue::Object{{"to", intent.route().bridge()}, {"units", std::to_string(intent.units())}}),
                              JSONValue(JSONValue::Object{{"to", testnet.bridge()}, {"units", std::to_string(large.units())}})})}}));
    EXPECT_EQ(answer["transfers"], JSONValue(JSONValue::Array{JSONValue(transaction.data()), JSONValue(large.transaction().data())}));
    // transferLog below uses this same topic, so agreeing on it here ties the receipt tests to the
    // oracle as well.
    EXPECT_EQ(answer["transferTopic"], JSONValue("0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"));
}

TEST(BridgeDepositIntent, ValidationAgeConnectionAndSnapshot) {
    // The second argument is the clock that ages are measured on. The intent is created at 200,
    // and the limits below count from there.
    ManualClock clock(1'700'000'000'000, 200);
    const BridgeDepositIntent intent(test::kOwner, "10", NetworkEnvironment::mainnet, clock);
    const auto connection = WalletConnection::make(test::kOwner, 42161, randomUUID());
    const std::string changed = "Deposit wallet, network or preview changed. Create a fresh preview.";
    EXPECT_NO_THROW(intent.validate(healthySnapshot(intent, 200), connection, clock, 30));
    // Same owner, but the wallet is on chain 1 instead of 42161, which counts as a changed
    // deposit.
    EXPECT_EQ(failureText([&] { intent.validate(healthySnapshot(intent, 200), WalletConnection::make(test::kOwner, 1, randomUUID()), clock, 30); }),
              changed);
    // A clock that reads earlier than the intent's creation is refused instead of giving a
    // negative age. The snapshot is dated 190, so its own age of 9 is not what fails.
    ManualClock before(1'700'000'000'000, 199);
    EXPECT_EQ(failureText([&] { intent.validate(healthySnapshot(intent, 190), connection, before, 30); }), changed);
    // At 230 the intent is exactly 30 old and is refused, so the maximum age is exclusive. The
    // snapshot dated 229 is one second old, which leaves the intent's age as the cause.
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(failureText([&] { intent.validate(healthySnapshot(intent, 229), connection, clock, 30); }), changed);

    const std::string refresh = "Refresh the deposit balance and gas estimate. Check USDC and ETH on the selected Arbitrum network.";
    auto snapshot = healthySnapshot(intent, 200);
    // A snapshot lasts 15 seconds with the end excluded: 14.9 passes, 15 does not. A time before
    // its start, 199, is refused as well.
    EXPECT_NO_THROW(snapshot.validate(intent, 214.9));
    EXPECT_EQ(failureText([&] { snapshot.validate(intent, 215); }), refresh);
    EXPECT_EQ(failureText([&] { snapshot.validate(intent, 199); }), refresh);
    snapshot.nativeWei = snapshot.estimatedGasWei() - Decimal(1);
    EXPECT_EQ(failureText([&] { snapshot.validate(intent, 201); }), refresh);
    snapshot = healthySnapshot(intent, 200);
    // With a price of 0 the fee is 0 and an empty balance would cover it, so comparing balance
    // with fee is not enough to reject this snapshot.
    snapshot.gasPrice = Decimal(0);
    snapshot.nativeWei = Decimal(0);
    EXPECT_EQ(failureText([&] { snapshot.validate(intent, 201); }), refresh);
    snapshot = healthySnapshot(intent, 200);
    // One unit short of the 10 USDC to be deposited.
    snapshot.availableUSDC = *Decimal::parse("9.999999");
    EXPECT_EQ(failureText([&] { snapshot.validate(intent, 201); }), refresh);
    EXPECT_EQ(healthySnapshot(intent, 200).estimatedGasETH(), *Decimal::parse("0.0000000000021"));
}

// Builds the token's transfer event from the intent's owner to the given address, which is passed
// without 0x. The contract address is in upper-case hex, so a match also proves that letter case
// is ignored.
JSONValue transferLog(const BridgeDepositIntent& intent, std::uint64_t units, std::string to = kBridge) {
    return JSONValue(JSONValue::Object{
        {"address", "0xAF88D065E77C8CC2239327C5EDB3A432268E5831"},
        {"topics", JSONValue(JSONValue::Array{JSONValue("0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"),
                                              JSONValue("0x" + std::string(24, '0') + intent.owner().substr(2)),
                                              JSONValue("0x" + std::string(24, '0') + to)})},
        {"data", hexQuantity(units)},
    });
}

// The default recipient is the token contract, not the bridge: the deposit is a call to the token,
// and the bridge appears solely in the log's topics.
JSONValue receipt(const BridgeDepositIntent& intent, JSONValue::Array logs, std::string status = "0x1",
                  std::string to = "0xaf88d065e77c8cc2239327c5edb3a432268e5831") {
    return JSONValue(JSONValue::Object{{"transactionHash", kBridgeHash}, {"from", intent.owner()}, {"to", to},
                                       {"blockNumber", "0x10"}, {"status", status}, {"logs", JSONValue(std::move(logs))}});
}

TEST(BridgeDepositReceipt, MatchesExactlyTheReviewedDeposit) {
    ManualClock clock;
    const BridgeDepositIntent intent(test::kOwner, "12.5", NetworkEnvironment::mainnet, clock);
    // The result has three states: empty while not mined, true when the deposit is confirmed,
    // false when the transaction reverted. Anything that contradicts the intent throws.
    const auto parse = [&](const JSONValue& result) { return BridgeDepositReceipt::parse(result, kBridgeHash, intent); };
    EXPECT_EQ(parse(JSONValue()), std::nullopt);
    EXPECT_EQ(parse(receipt(intent, {transferLog(intent, intent.units())})), true);
    // A transfer of another amount and an entry that is not an object are passed over, as long as
    // one log matches.
    EXPECT_EQ(parse(receipt(intent, {transferLog(intent, 1), JSONValue(7), transferLog(intent, intent.units())})), true);
    // A reverted transaction emits no events, so the missing log is no error here.
    EXPECT_EQ(parse(receipt(intent, {}, "0x0")), false);
    const std::string exact = "USDC receipt does not contain the exact reviewed deposit";
    // Two matching logs are as wrong as none, because the deposit was to happen once. One extra
    // unit or another recipient also leaves no match.
    EXPECT_EQ(failureText([&] { parse(receipt(intent, {transferLog(intent, intent.units()), transferLog(intent, intent.units())})); }), exact);
    EXPECT_EQ(failureText([&] { parse(receipt(intent, {transferLog(intent, intent.units() + 1)})); }), exact);
    EXPECT_EQ(failureText([&] { parse(receipt(intent, {transferLog(intent, intent.units(), std::string(40, '1'))})); }), exact);
    EXPECT_EQ(failureText([&] { parse(receipt(intent, {transferLog(intent, intent.units())}, "0x1", "0x" + kBridge)); }),
              "Chain receipt does not match this deposit");
    EXPECT_EQ(failureText([&] { parse(receipt(intent, {}, "0x2")); }), "Unknown chain receipt status");
    EXPECT_EQ(failureText([&] { parse(JSONValue("mined")); }), "Chain receipt does not match this deposit");
    auto noLogs = receipt(intent, {});
    // Swaps the empty array for an object in the written text. The 9 characters are exactly
    // "logs":[] without spaces; if the writer added spaces, find would return npos and replace
    // would throw.
    EXPECT_EQ(failureText([&] { parse(JSONValue::parse(noLogs.write().replace(noLogs.write().find("\"logs\":[]"), 9, "\"logs\":{}"))); }),
              "Missing USDC transfer log");
    // The hash is checked before the result is looked at; otherwise the null result would read as
    // pending.
    EXPECT_EQ(failureText([&] { BridgeDepositReceipt::parse(JSONValue(), "0x12", intent); }),
              "Wallet returned no verifiable transaction hash.");
}

// ---- BridgeRPC against a loopback node ----

struct RPCFixture : ::testing::Test {
    // One server answers under both host names, so what tells the networks apart in these tests is
    // the chain id it is told to return.
    test::ChainServer node{{"arb1.arbitrum.io", "sepolia-rollup.arbitrum.io"}};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 300);

    // Makes a new BridgeRPC per call, sharing the fixture's clock and server, so replies set
    // between calls take effect at once.
    BridgeRPC rpc(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        const bool mainnet = environment == NetworkEnvironment::mainnet;
        return BridgeRPC(environment, {test::loopbackTransport(), clock,
                                       node.url(mainnet ? "arb1.arbitrum.io" : "sepolia-rollup.arbitrum.io", "/rpc")});
    }
};

TEST_F(RPCFixture, BalancesCheckTokenAndChain) {
    // 0x66eee is 421614, the testnet chain id. The contract calls are keyed by method plus
    // selector, so different eth_call reads can have different answers.
    node.result("eth_chainId", JSONValue("0x66eee"));
    node.result("eth_call:0x70a08231", JSONValue("0x0"));
    for (const auto* token : {"0x1BAABB04529D43A73232B713C0FE471F7C7334D5", "0x75faf114eafb1bdbe2f0316df893fd58ce46aa4d"}) {
        EXPECT_EQ(test::runTask(rpc(NetworkEnvironment::testnet).usdcBalance(test::kOwner, token)), Decimal(0)) << token;
    }
    // The request count before and after shows that a token from the other network is refused
    // without contacting the node.
    const auto asked = node.asked().size();
    EXPECT_EQ(test::errorOf(rpc(NetworkEnvironment::testnet).usdcBalance(test::kOwner, "0xaf88d065e77c8cc2239327c5edb3a432268e5831")),
              "Invalid depositing wallet or USDC token.");
    EXPECT_EQ(node.asked().size(), asked);
    // A quantity must be a hex string; a plain JSON number is rejected even though its value is
    // clear.
    node.result("eth_call:0x70a08231", JSONValue(7));
    EXPECT_EQ(test::errorOf(rpc(NetworkEnvironment::testnet).usdcBalance(test::kOwner, "0x75faf114eafb1bdbe2f0316df893fd58ce46aa4d")),
              "Invalid chain quantity");
    node.result("eth_chainId", JSONValue("0x1"));
    EXPECT_EQ(test::errorOf(rpc().usdcBalance(test::kOwner, "0xaf88d065e77c8cc2239327c5edb3a432268e5831")),
              "RPC chain does not match the deposit network");
    // A node's error text is cut to 500 characters plus an ellipsis (three bytes in UTF-8), so a
    // huge reply cannot flood the message.
    node.set("eth_chainId", rpcError(std::string(1'000'000, 'z')));
    EXPECT_EQ(test::errorOf(rpc().usdcBalance(test::kOwner, "0xaf88d065e77c8cc2239327c5edb3a432268e5831")),
              std::string(500, 'z') + "\xE2\x80\xA6");
}

TEST_F(RPCFixture, SnapshotAndReceipt) {
    const BridgeDepositIntent intent(test::kOwner, "12.5", NetworkEnvironment::mainnet, *clock);
    node.result("eth_chainId", JSONValue("0xa4b1"));
    node.result("eth_call:0x70a08231", JSONValue(hexQuantity(20'000'000)));
    node.result("eth_getBalance", JSONValue(hexQuantity(21000 * 100)));
    node.result("eth_estimateGas", JSONValue(hexQuantity(21000)));
    node.result("eth_gasPrice", JSONValue(hexQuantity(100)));
    const auto snapshot = *test::runTask(test::optionally(rpc().snapshot(intent)));
    EXPECT_EQ(snapshot.availableUSDC, Decimal(20));
    EXPECT_EQ(snapshot.gasLimit, Decimal(21000));
    EXPECT_EQ(snapshot.startedAt, 300);
    // The estimate is asked for the intent's own transaction, so the gas figure belongs to the
    // call that was reviewed.
    EXPECT_EQ(node.body("eth_estimateGas")["params"], JSONValue(JSONValue::Array{intent.transaction().json()}));
    // One wei short of the gas.
    node.result("eth_getBalance", JSONValue(hexQuantity(21000 * 100 - 1)));
    EXPECT_EQ(test::errorOf(test::optionally(rpc().snapshot(intent))),
              "Refresh the deposit balance and gas estimate. Check USDC and ETH on the selected Arbitrum network.");
    // The balance is still one wei short from the step above, yet the chain error is the one
    // reported: the chain is verified before any figure is judged.
    node.result("eth_chainId", JSONValue("0x1"));
    EXPECT_EQ(test::errorOf(test::optionally(rpc().snapshot(intent))), "RPC chain does not match the deposit network");

    node.result("eth_getTransactionReceipt", JSONValue());
    EXPECT_EQ(test::runTask(rpc().receipt(kBridgeHash, intent)), std::nullopt);
    node.result("eth_getTransactionReceipt", receipt(intent, {transferLog(intent, intent.units())}));
    // One letter of the hash is in upper case while the receipt has it in lower case; they still
    // count as the same hash.
    EXPECT_EQ(test::runTask(rpc().receipt(std::string(kBridgeHash).replace(2, 1, "B"), intent)), true);
    // An intent for mainnet given to a testnet client is refused locally, for receipts as well as
    // snapshots, which the unchanged count confirms.
    const auto asked = node.asked().size();
    EXPECT_EQ(test::errorOf(rpc(NetworkEnvironment::testnet).receipt(kBridgeHash, intent)), "Deposit receipt network mismatch.");
    EXPECT_EQ(test::errorOf(test::optionally(rpc(NetworkEnvironment::testnet).snapshot(intent))), "Deposit network mismatch.");
    EXPECT_EQ(node.asked().size(), asked);
}

TEST(ArbitrumBridge, RouteConstants) {
    const ArbitrumBridge mainnet{NetworkEnvironment::mainnet};
    // 0xa4b1 is 42161 in hex, the form in which a wallet expects a chain id.
    EXPECT_EQ(mainnet.walletConfiguration(), JSONValue::parse(R"({"chainId": "0xa4b1", "chainName": "Arbitrum One",
        "nativeCurrency": {"name": "Ether", "symbol": "ETH", "decimals": 18}, "rpcUrls": ["https://arb1.arbitrum.io/rpc"],
        "blockExplorerUrls": ["https://arbiscan.io"]})"));
    const ArbitrumBridge testnet{NetworkEnvironment::testnet};
    EXPECT_EQ(testnet.chainID(), 421614u);
    EXPECT_EQ(testnet.walletConfiguration()["nativeCurrency"]["name"], JSONValue("Ether"));
}

} // namespace
} // namespace veltrane
