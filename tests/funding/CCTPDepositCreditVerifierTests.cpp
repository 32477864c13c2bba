// The credit check of a CCTP deposit against loopback HTTPS stand-ins of every party it asks: the
// source chain's JSON-RPC endpoint, Circle's attestation API, the venue EVM's JSON-RPC endpoint and the
// venue's info endpoint. A deposit is credited only when all of them agree.

#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"
#include "VeltraneCore/funding/CCTPVeltCoreDestination.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Error.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/funding/LoopbackChain.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace veltrane {
namespace {

using test::ChainServer;

const std::string kCreditHash = "0x" + std::string(64, 'a');
const std::string kForward = "0x" + std::string(64, 'B');
const std::string kVenueUSDC = "0x3333333333333333333333333333333333333333";
const std::string kSystem = "0x2000000000000000000000000000000000000000";
// Upper case on purpose: the forwarding transaction's input carries the same four bytes in lower
// case, between 1234 and 99, so the agreeing case needs a match that ignores case and allows bytes
// on both sides.
const std::string kMessage = "0xDEADBEEF";

// A complete, agreeing set of answers for one perp deposit of 25 USDC. A test changes one part of
// it and then calls credited(). The reply handlers capture this, so a World has to stay where it
// was built; the atomic member already rules out copying and moving.
struct World {
    ChainServer source;
    ChainServer venueEVM{{"rpc.veltrane.xyz"}};
    test::HTTPTestServer circle{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"iris-api.circle.com"}, {})}};
    test::HTTPTestServer info{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"api.veltrane.xyz"}, {})}};
    std::atomic<int> circleReads{0};
    std::string owner = test::kOwner;
    // Only the argument handed to creditedAmount(). The hook inside body is built for perp in the
    // constructor, so a spot test has to change both.
    FundingSource source_ = FundingSource::perp;
    JSONValue::Object body;       // the decoded message body
    JSONValue::Object message;    // the message around it
    JSONValue::Array ledger;
    // Read when verifier() builds the forwarding receipt, not when the request arrives, so it must
    // be filled before verifier() or credited() is called.
    JSONValue::Array logs;
    std::function<void(FundingConfiguration&)> configure;

    // Built anew on each call, so a configure hook set after construction still reaches the
    // verifier. The constructor also calls this, at a time when no hook is set.
    CCTPRoute route() {
        FundingConfiguration configuration = *test::configuredFunding();
        configuration.mainnet.cctp.circleAPI = circle.url("iris-api.circle.com", "/");
        configuration.mainnet.venueEVMRPC = venueEVM.url("rpc.veltrane.xyz", "/evm");
        configuration.mainnet.venueEVMChainID = 999;
        configuration.mainnet.venueUSDCContract = kVenueUSDC;
        configuration.usdcSystemAddress = kSystem;
        // Runs after the values above, so a hook can override or clear any of them. The check
        // matters because calling an empty std::function throws.
        if (configure) configure(configuration);
        return CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum,
                         std::make_shared<const FundingConfiguration>(std::move(configuration)));
    }

    World() {
        const CCTPRoute r = route();
        // The amounts are in units of a millionth: 25000000 less the executed fee of 10000 leaves
        // 24990000, which is the 24.99 USDC the ledger entry has to show. Owner is copied here, so
        // a later change to it alters neither this body nor the source receipt.
        body = {{"mintRecipient", test::kForwarder},
                {"burnToken", r.token()},
                {"hookData", hex(CCTPVeltCoreDestination::hook(owner, FundingSource::perp))},
                {"amount", "25000000"},
                {"feeExecuted", "10000"},
                {"messageSender", owner}};
        message = {{"status", "complete"}, {"forwardState", "COMPLETE"}, {"forwardTxHash", kForward}, {"message", kMessage}};
        // The trailing zero makes the ledger text differ from the 24.99 the test expects, so the
        // amounts have to be compared as numbers, not as strings.
        ledger.push_back(entry("send", kVenueUSDC, "", "24.990"));
        // 0xa4b1 is 42161, the chain id of Arbitrum, which is the source network route() selects.
        source.result("eth_chainId", JSONValue("0xa4b1"));
        source.result("eth_getTransactionReceipt",
                      JSONValue(JSONValue::Object{{"transactionHash", kCreditHash}, {"from", owner}, {"to", r.tokenMessenger()},
                                                  {"status", "0x1"}, {"blockNumber", "0x10"}}));
        // 0x6553f100 is 1,700,000,000 seconds. The default ledger entry is stamped
        // 1,700,000,000,500 milliseconds, half a second after this block.
        source.result("eth_getBlockByNumber", JSONValue(JSONValue::Object{{"timestamp", "0x6553f100"}}));
        // 0x3e7 is 999, equal to the venueEVMChainID set in route().
        venueEVM.result("eth_chainId", JSONValue("0x3e7"));
        venueEVM.result("eth_getTransactionByHash",
                        JSONValue(JSONValue::Object{{"hash", kForward}, {"to", test::kForwarder}, {"input", "0x1234deadbeef99"}}));
        circle.setHandler([this](const test::HTTPTestRequest&) {
            ++circleReads;
            // Works on a copy, since appending decodedMessage to the member itself would add
            // another one with every request. Body and message are read at request time, so
            // changes made after construction show up in the reply.
            JSONValue::Object m = message;
            JSONValue::Object header{{"sourceDomain", "3"}, {"destinationDomain", "19"}, {"destinationCaller", test::kForwarder},
                                     {"decodedMessageBody", JSONValue(body)}};
            m.emplace_back("decodedMessage", JSONValue(std::move(header)));
            return test::HTTPTestReply::json(JSONValue(JSONValue::Object{{"messages", JSONValue(JSONValue::Array{JSONValue(m)})}}).write());
        });
        info.setHandler([this](const test::HTTPTestRequest&) { return test::HTTPTestReply::json(JSONValue(ledger).write()); });
    }

    // The time is in milliseconds, unlike the block timestamp, which is in seconds. The
    // destination is fixed to the default owner, whatever the World's owner is.
    static JSONValue entry(std::string type, std::string user, std::string destinationDex, std::string amount,
                           std::int64_t time = 1'700'000'000'500, std::string hash = "0x" + std::string(64, 'c')) {
        return JSONValue(JSONValue::Object{
            {"time", time},
            {"hash", hash},
            {"delta", JSONValue(JSONValue::Object{{"type", type}, {"user", user}, {"sourceDex", "spot"},
                                                  {"destinationDex", destinationDex}, {"destination", test::kOwner},
                                                  {"token", "USDC"}, {"amount", amount}})}});
    }

    CCTPDepositCreditVerifier verifier() {
        // Registered on every call so that the current logs are included; this also replaces a
        // forwarding receipt that a test set on venueEVM earlier.
        venueEVM.result("eth_getTransactionReceipt",
                        JSONValue(JSONValue::Object{{"transactionHash", kForward}, {"to", test::kForwarder}, {"status", "0x1"},
                                                    {"logs", JSONValue(logs)}}));
        CCTPDepositCreditVerifier::Options options{test::loopbackTransport(), source.url("arb1.arbitrum.io", "/rpc"),
                                                   info.url("api.veltrane.xyz", "/info")};
        return CCTPDepositCreditVerifier(route(), options);
    }
    std::optional<Decimal> credited(std::string amount = "25") {
        return test::runTask(verifier().creditedAmount(kCreditHash, owner, amount, source_));
    }
    // Replaces the first entry with this key in place and appends only if there is none. Object is
    // a sequence of pairs, so plain appending would leave two entries with the same key.
    void set(JSONValue::Object& object, const std::string& key, JSONValue value) {
        for (auto& [k, v] : object) {
            if (k == key) {
                v = std::move(value);
                return;
            }
        }
        object.emplace_back(key, std::move(value));
    }
};

TEST(CCTPDepositCreditVerifier, ACreditEveryPartyAgreesOn) {
    World w;
    EXPECT_EQ(w.credited(), *Decimal::parse("24.99"));
}

TEST(CCTPDepositCreditVerifier, WhatProvesNothing) {
    const std::string transferTopic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
    // An ERC-20 Transfer log from the owner to the system address. Indexed addresses fill 32-byte
    // topics, hence 24 zeros in front of the 40 hex digits left once 0x is cut off.
    const auto spotLog = [&](std::string data) {
        return JSONValue(JSONValue::Object{
            {"address", kVenueUSDC},
            {"topics", JSONValue(JSONValue::Array{JSONValue(transferTopic), JSONValue("0x" + std::string(24, '0') + std::string(test::kOwner).substr(2)),
                                                  JSONValue("0x" + std::string(24, '0') + kSystem.substr(2))})},
            {"data", data}});
    };
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        bool credited;
    };
    // Each change starts from an agreeing World, so the outcome can be put down to that change.
    // The two accepted cases also replace the ledger, because the expected amount or the kind of
    // entry is different there.
    const std::vector<Case> cases{
        {"fee equal to the amount", [](World& w) { w.set(w.body, "feeExecuted", "25000000"); }, false},
        {"fee of zero", [](World& w) {
             w.set(w.body, "feeExecuted", "0");
             // Without a fee the whole burn arrives, so the ledger has to show 25 instead of
             // 24.99.
             w.ledger = {World::entry("send", kVenueUSDC, "", "25")};
         }, true},
        {"forwarding receipt 0x01", [](World& w) {
             w.venueEVM.result("eth_chainId", JSONValue("0x3e7"));
             w.set(w.message, "status", "complete");
             // Replaces the whole receipt but repeats the other fields, so the status spelling,
             // 0x01 instead of 0x1, is what sets it apart.
             w.source.result("eth_getTransactionReceipt",
                             JSONValue(JSONValue::Object{{"transactionHash", kCreditHash}, {"from", test::kOwner},
                                                         {"to", w.route().tokenMessenger()}, {"status", "0x01"},
                                                         {"blockNumber", "0x10"}}));
         }, false},
        {"two ledger matches", [](World& w) { w.ledger.push_back(World::entry("send", kVenueUSDC, "", "24.99")); }, false},
        {"ledger entry before the burn", [](World& w) {
             // One millisecond before the burn's block time of 1,700,000,000,000, so a matching
             // amount alone does not earn a credit.
             w.ledger = {World::entry("send", kVenueUSDC, "", "24.99", 1'699'999'999'999)};
         }, false},
        {"ledger amount of the burn", [](World& w) { w.ledger = {World::entry("send", kVenueUSDC, "", "25")}; }, false},
        {"forwarding not complete", [](World& w) { w.set(w.message, "forwardState", "complete"); }, false},
        {"spot without the Transfer log", [](World& w) {
             w.source_ = FundingSource::spot;
             w.set(w.body, "hookData", hex(CCTPVeltCoreDestination::hook(test::kOwner, FundingSource::spot)));
             w.ledger = {World::entry("send", kVenueUSDC, "spot", "24.99")};
         }, false},
        {"spot with the Transfer log", [&](World& w) {
             w.source_ = FundingSource::spot;
             w.set(w.body, "hookData", hex(CCTPVeltCoreDestination::hook(test::kOwner, FundingSource::spot)));
             // This spot credit is entered as a spotTransfer by the system address, and the log
             // below has to back it with the same amount.
             w.ledger = {World::entry("spotTransfer", kSystem, "", "24.99")};
             w.logs = {spotLog("0x17d5130")};  // 24,990,000 units
         }, true},
        {"perp credit to spot", [](World& w) { w.ledger = {World::entry("send", kVenueUSDC, "spot", "24.99")}; }, false},
        {"a burn of another sender", [](World& w) { w.set(w.body, "messageSender", "0x9999999999999999999999999999999999999999"); },
         false},
        {"block time zero", [](World& w) {
             w.source.result("eth_getBlockByNumber", JSONValue(JSONValue::Object{{"timestamp", "0x0"}}));
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh World for each case keeps one case's changes out of the next.
        World w;
        c.change(w);
        EXPECT_EQ(w.credited().has_value(), c.credited);
    }
}

TEST(CCTPDepositCreditVerifier, InputsAndConfiguration) {
    World w;
    // Changes only the argument passed to the verifier. The malformed owner gives an empty result,
    // whereas the malformed hash below raises an Error.
    w.owner = "0x1234";
    EXPECT_FALSE(w.credited());
    EXPECT_EQ(w.circleReads.load(), 0);  // no request for an owner that is no address
    World bad;
    EXPECT_EQ(test::failure<Error>([&] { test::runTask(bad.verifier().creditedAmount("0x12", test::kOwner, "25", FundingSource::perp)); }),
              "Wallet returned no verifiable transaction hash.");
    EXPECT_EQ(bad.circleReads.load(), 0);
    World unconfigured;
    // Takes effect when credited() builds its route, so the failure comes from there and not from
    // constructing the World.
    unconfigured.configure = [](FundingConfiguration& c) { c.mainnet.venueEVMChainID.reset(); };
    EXPECT_EQ(test::failure<Error>([&] { unconfigured.credited(); }),
              "USDC deposit confirmation is unavailable: the venue EVM chain id for Mainnet is not configured.");
    World rpc;
    // An endpoint that answers with an error raises an Error instead of returning an empty result,
    // so a caller can tell "could not check" from "not credited".
    rpc.venueEVM.set("eth_chainId", test::rpcError("boom"));
    EXPECT_EQ(test::failure<Error>([&] { rpc.credited(); }), "Deposit confirmation is unavailable. Checking again automatically.");
}

TEST(CCTPDepositCreditVerifier, AFailedSourceTransaction) {
    struct Case {
        std::string chain;
        std::string status;
        bool failed;
    };
    // A failure needs both a zero status, spelled 0x0 or 0x00, and the expected chain id. In the
    // last row the status is zero but the endpoint reports chain 1, so its receipt proves nothing.
    for (const auto& c : std::vector<Case>{{"0xa4b1", "0x0", true}, {"0xa4b1", "0x00", true}, {"0xa4b1", "0x1", false},
                                           {"0x1", "0x0", false}}) {
        World w;
        w.source.result("eth_chainId", JSONValue(c.chain));
        w.source.result("eth_getTransactionReceipt",
                        JSONValue(JSONValue::Object{{"transactionHash", kCreditHash}, {"from", test::kOwner}, {"status", c.status},
                                                    {"blockNumber", "0x10"}}));
        EXPECT_EQ(test::runTask(w.verifier().sourceTransactionFailed(kCreditHash, test::kOwner)), c.failed) << c.chain << c.status;
    }
    World missing;
    // No receipt is not a failure: a transaction that is still pending has none either.
    missing.source.result("eth_getTransactionReceipt", JSONValue());
    EXPECT_FALSE(test::runTask(missing.verifier().sourceTransactionFailed(kCreditHash, test::kOwner)));
}

} // namespace
} // namespace veltrane
