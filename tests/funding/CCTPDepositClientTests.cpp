// The CCTP client against loopback HTTPS servers standing in for a chain's JSON-RPC endpoint and for
// Circle's API, reached under their real host names (the transport's lookup maps them to 127.0.0.1
// and the test authority issued their certificates). Receipt time is a manual clock.

#include "VeltraneCore/funding/CCTPDepositClient.h"
#include "VeltraneCore/funding/EVMJSONRPC.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/funding/LoopbackChain.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;
using test::IntentInputs;
using test::ChainServer;
using test::loopbackTransport;
using test::rpcError;
using test::rpcReply;
using test::word;

// Made of a letter, not a digit, so that its upper-case form really differs and the tests of
// letter case mean something.
const std::string kHash = "0x" + std::string(64, 'a');

// Holds two servers, one playing the chain's node and one playing Circle, plus the clock and
// configuration that clients and intents share. Tests script the servers, then run a task from
// client() and look at its result and at what was requested.
struct ClientFixture : ::testing::Test {
    ChainServer chain;
    HTTPTestServer circle{HTTPTestServer::Options{
        test::TestCertificateAuthority::shared().issue({"iris-api.circle.com", "iris-api-sandbox.circle.com"}, {})}};
    std::shared_ptr<ManualClock> receipt = std::make_shared<ManualClock>(1'700'000'000'000, 1000);
    // Initialised from circle's URLs, so circle must stay declared above it: members are
    // constructed in declaration order.
    std::shared_ptr<const FundingConfiguration> configuration = withCircle(test::configuredFunding());
    HTTPTransport transport = loopbackTransport();

    // Works on a copy because the shared configuration is const. The Circle addresses of both
    // networks are redirected, while the chain URLs stay real and are replaced in client().
    std::shared_ptr<const FundingConfiguration> withCircle(std::shared_ptr<const FundingConfiguration> base) {
        auto copy = *base;
        copy.mainnet.cctp.circleAPI = circle.url("iris-api.circle.com", "/");
        copy.testnet.cctp.circleAPI = circle.url("iris-api-sandbox.circle.com", "/");
        return std::make_shared<const FundingConfiguration>(std::move(copy));
    }

    // Builds a client whose route keeps its configured RPC URL while the requests go to the
    // loopback server under the same host and path. A null config means the fixture's own.
    CCTPDepositClient client(USDCSourceNetwork network = USDCSourceNetwork::arbitrum,
                             NetworkEnvironment environment = NetworkEnvironment::mainnet,
                             std::shared_ptr<const FundingConfiguration> config = nullptr) {
        CCTPRoute route(environment, network, config ? config : configuration);
        const auto rpc = route.rpcURL();
        const auto host = rpc.substr(8, rpc.find('/', 8) - 8);
        const auto path = rpc.find('/', 8) == std::string::npos ? std::string("/") : rpc.substr(rpc.find('/', 8));
        return CCTPDepositClient(route, {transport, receipt, chain.url(host, path)});
    }

    // The intent is dated by the fixture's clock and carries the fixture's configuration, which it
    // has to share with the client, or the two routes would differ.
    CCTPDepositIntent intent(CCTPAuthorization authorization = CCTPAuthorization::allowance,
                             USDCSourceNetwork network = USDCSourceNetwork::arbitrum) {
        IntentInputs inputs;
        inputs.authorization = authorization;
        inputs.network = network;
        inputs.configuration = configuration;
        return inputs.make(*receipt);
    }

    // The default quote has two entries with different minimum fees, 1.3 and 1, so a test can tell
    // which one was picked.
    void feesAnswer(std::string body = R"([{"finalityThreshold": 1000, "minimumFee": 1.3, "forwardFee": {"high": 20000}},
                                           {"finalityThreshold": 2000, "minimumFee": 1, "forwardFee": {"high": 20000}}])") {
        circle.setDefault(HTTPTestReply::json(std::move(body)));
    }

    // A chain that answers every read of a healthy allowance-route snapshot.
    void healthyChain(const CCTPDepositIntent& reviewed) {
        // Replies are set method by method, so a test can call this first and then overwrite a
        // single answer.
        chain.result("eth_chainId", JSONValue(hexQuantity(reviewed.route().chainID())));
        chain.result("eth_getCode", JSONValue("0x6080"));
        // Allowance and balance both equal the deposit exactly, so lowering either makes the
        // snapshot fail.
        chain.result("eth_call:0xdd62ed3e", JSONValue(word(reviewed.units())));
        chain.result("eth_call:0x70a08231", JSONValue(hexQuantity(reviewed.units())));
        // This is 10^18 wei, or 1 ETH. The gas below costs 100,000 * 10^9 = 10^14 wei, so the fee
        // is amply covered.
        chain.result("eth_getBalance", JSONValue("0xde0b6b3a7640000"));
        chain.result("eth_gasPrice", JSONValue("0x3b9aca00"));
        chain.result("eth_call:0x313ce567", JSONValue(word(6)));
        chain.result("eth_estimateGas", JSONValue("0x186a0"));
        feesAnswer();
    }

    // Gives the text of the error a task ended with, or an empty string if it succeeded, which is
    // why tables use "" for acceptance.
    template <class T>
    std::string errorOf(Task<T> task) {
        return test::errorOf(std::move(task));
    }
};

// ---- JSON-RPC replies ----

TEST(EVMJSONRPC, AcceptsOnlyTheAnswerToThisRequest) {
    const auto fallback = std::string(EVMJSONRPC::kCCTPFallback);
    struct Case {
        const char* name;
        std::string reply;
        std::string error;  // empty: accepted
    };
    // An id of 1.0 equals 1, but the text "1" does not. A null error counts as no error. An error
    // that has a message is reported even when the version or id is wrong, or a result is present
    // too; without a usable message the fallback text is used.
    const Case cases[] = {
        {"null result", R"({"jsonrpc": "2.0", "id": 1, "result": null})", ""},
        {"null error and result", R"({"jsonrpc": "2.0", "id": 1.0, "error": null, "result": "0x1"})", ""},
        {"another id", R"({"jsonrpc": "2.0", "id": 2, "result": "0x1"})", fallback},
        {"id as text", R"({"jsonrpc": "2.0", "id": "1", "result": "0x1"})", fallback},
        {"another version", R"({"jsonrpc": "1.0", "id": 1, "result": "0x1"})", fallback},
        {"no result", R"({"jsonrpc": "2.0", "id": 1})", fallback},
        {"error message", R"({"jsonrpc": "1.0", "id": 7, "error": {"message": "execution reverted"}})", "execution reverted"},
        {"error and result", R"({"jsonrpc": "2.0", "id": 1, "error": {"message": "both"}, "result": "0x1"})", "both"},
        {"error text", R"({"jsonrpc": "2.0", "id": 1, "error": "failed"})", fallback},
        {"error without message", R"({"jsonrpc": "2.0", "id": 1, "error": {"code": 3}})", fallback},
        {"array", R"([{"jsonrpc": "2.0", "id": 1, "result": "0x1"}])", fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::failure<APIError>([&] { EVMJSONRPC::result(JSONValue::parse(c.reply), fallback); }), c.error)
            << c.name;
    }
    // A null result is a valid answer and must be kept apart from a missing one, since a receipt
    // that is not mined yet arrives as null.
    EXPECT_EQ(EVMJSONRPC::result(JSONValue::parse(R"({"jsonrpc": "2.0", "id": 1, "result": null})"), fallback), JSONValue());
    // The request id is fixed at 1, which is what the replies above are matched against. Both
    // sides are parsed, so spacing does not matter.
    EXPECT_EQ(JSONValue::parse(EVMJSONRPC::requestBody("eth_chainId", JSONValue(JSONValue::Array{}))),
              JSONValue::parse(R"({"jsonrpc": "2.0", "id": 1, "method": "eth_chainId", "params": []})"));
}

TEST_F(ClientFixture, ANodesLongErrorMessageArrivesBounded) {
    // The text is cut at 500 characters, so the control character at its far end does not survive
    // either.
    chain.set("eth_getCode", rpcError(std::string(1'000'000, 'x') + "\x01"));
    const std::string error = errorOf(client().authorization(test::kOwner));
    EXPECT_EQ(error, std::string(500, 'x') + "\xE2\x80\xA6");
    // The exact wording of a JSON parse failure is not pinned down; it just has to be an error.
    chain.set("eth_getCode", HTTPTestReply::json("not json"));
    EXPECT_NE(errorOf(client().authorization(test::kOwner)), "");
    // An HTTP failure is reported with its status and body, before the body is treated as a
    // JSON-RPC reply.
    chain.set("eth_getCode", HTTPTestReply::json("{}", 503));
    EXPECT_EQ(errorOf(client().authorization(test::kOwner)), "HTTP 503: {}");
}

// ---- Single reads ----

TEST_F(ClientFixture, AuthorizationRouteFollowsTheAccountCode) {
    // On Base the route is settled without asking the chain; on Arbitrum it depends on the
    // wallet's code.
    EXPECT_EQ(test::runTask(client(USDCSourceNetwork::base).authorization(test::kOwner)), CCTPAuthorization::allowance);
    EXPECT_TRUE(chain.asked().empty());
    // "0x" means that the account has no code, so it can use the signature route.
    chain.result("eth_getCode", JSONValue("0x"));
    EXPECT_EQ(test::runTask(client().authorization(test::kOwner)), CCTPAuthorization::signature);
    EXPECT_EQ(chain.body("eth_getCode")["params"], JSONValue(JSONValue::Array{test::kOwner, "latest"}));
    // "0x00" is one byte of code, although its value is zero, and so it selects the allowance
    // route.
    chain.result("eth_getCode", JSONValue("0x00"));
    EXPECT_EQ(test::runTask(client().authorization(test::kOwner)), CCTPAuthorization::allowance);
    EXPECT_EQ(errorOf(client().authorization("0x12")), "Invalid depositing wallet");

    const std::string unverified = "Unable to verify the depositing wallet's account type";
    // A missing, empty, odd-length or unprefixed answer is an error. Reading it as "no code" would
    // wrongly choose the signature route.
    for (const std::optional<std::string>& bad : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>("0x0"), std::optional<std::string>("6080")}) {
        EXPECT_EQ(test::failure<APIError>([&] {
                      CCTPDepositClient::accountCode(bad ? std::optional<std::string_view>(*bad) : std::nullopt);
                  }),
                  unverified);
    }
}

TEST(CCTPDepositClientReads, AllowanceAmountsSaturateAt64Bits) {
    // Allowances are 256-bit and wallets often approve the maximum, so large values are capped at
    // 2^64 - 1 units instead of being rejected.
    EXPECT_EQ(CCTPDepositClient::allowanceAmount("0x" + std::string(64, 'f')), *Decimal::parse("18446744073709.551615"));
    EXPECT_EQ(CCTPDepositClient::allowanceAmount("0x" + std::string(64, '0')), Decimal(0));
    EXPECT_EQ(CCTPDepositClient::allowanceAmount(word(5'500'000)), *Decimal::parse("5.5"));
    // This word is 2^64, one more than the largest 64-bit value and so the first that has to be
    // capped.
    EXPECT_EQ(CCTPDepositClient::allowanceAmount("0x" + std::string(47, '0') + "1" + std::string(16, '0')),
              *Decimal::parse("18446744073709.551615"));
    // The answer must be 0x in lower case and exactly 64 digits. Shorter, longer and 0X forms are
    // refused instead of padded or trimmed.
    for (const std::string& bad : {std::string("0x1"), "0x" + std::string(65, '0'), "0X" + std::string(64, '0')}) {
        EXPECT_EQ(test::failure<APIError>([&] { CCTPDepositClient::allowanceAmount(bad); }), "Invalid USDC allowance");
    }
}

TEST_F(ClientFixture, BalanceChecksTokenThenChainBeforeReading) {
    const auto arbitrum = client();
    // Upper-casing also turns the prefix into 0X, so it is put back. The token is then accepted,
    // which shows that addresses are compared without regard to case.
    const std::string token = asciiUppercased(arbitrum.route().token()).replace(0, 2, "0x");
    EXPECT_EQ(errorOf(arbitrum.usdcBalance(test::kOwner, "0x833589fcd6edb6e08f4c7c32d4f71b54bda02913")),
              "Invalid depositing wallet or USDC token");
    EXPECT_TRUE(chain.asked().empty());
    chain.result("eth_chainId", JSONValue("0x1"));
    EXPECT_EQ(errorOf(arbitrum.usdcBalance(test::kOwner, token)), "CCTP RPC chain mismatch");
    // Just the chain id was requested: after a mismatch the balance is not read, since it would
    // belong to another network.
    EXPECT_EQ(chain.asked(), std::vector<std::string>{"eth_chainId"});
    chain.result("eth_chainId", JSONValue("0xa4b1"));
    chain.result("eth_call:0x70a08231", JSONValue("0x0"));
    EXPECT_EQ(test::runTask(arbitrum.usdcBalance(test::kOwner, token)), Decimal(0));
    // 0x4c4b40 is 5,000,000 units, or 5 USDC.
    chain.result("eth_call:0x70a08231", JSONValue("0x4c4b40"));
    EXPECT_EQ(test::runTask(arbitrum.usdcBalance(test::kOwner, token)), Decimal(5));
    // The call goes to the route's own spelling of the token address, not the caller's upper-case
    // one, and the owner is padded with 24 zeros to a full word.
    EXPECT_EQ(chain.body("eth_call:0x70a08231")["params"],
              JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"to", arbitrum.route().token()},
                                                                     {"data", "0x70a08231" + std::string(24, '0') +
                                                                                  std::string(test::kOwner).substr(2)}}),
                                         "latest"}));
    chain.result("eth_call:0x70a08231", JSONValue(5));
    EXPECT_EQ(errorOf(arbitrum.usdcBalance(test::kOwner, token)), "Invalid chain quantity");
}

TEST_F(ClientFixture, ApprovalReceiptNeedsTheExactReviewedApproval) {
    const auto reviewed = intent();
    const auto approval = reviewed.approvalTransaction().data();
    const std::string missing = "Missing exact reviewed USDC approval";
    // Four ways to differ from an approval: one byte short, one byte long, another selector, and
    // one digit changed inside the first argument. They are refused from the data alone, before
    // anything is requested.
    for (const std::string& data : {approval.substr(0, approval.size() - 2), approval + "00",
                                    std::string("0x095ea7b4") + approval.substr(10),
                                    approval.substr(0, 40) + "f" + approval.substr(41)}) {
        EXPECT_EQ(errorOf(client().approvalReceipt(kHash, test::kOwner, data)), missing);
    }
    EXPECT_TRUE(chain.asked().empty());

    // The check needs both the transaction, which carries the call data, and the receipt, which
    // carries the outcome.
    const JSONValue transaction(JSONValue::Object{{"hash", kHash}, {"from", test::kOwner}, {"to", reviewed.route().token()},
                                                  {"input", approval}, {"value", "0x0"}});
    chain.result("eth_getTransactionByHash", transaction);
    chain.result("eth_getTransactionReceipt", JSONValue(JSONValue::Object{{"transactionHash", kHash},
                                                                          {"from", test::kOwner},
                                                                          {"to", reviewed.route().token()},
                                                                          {"blockNumber", "0x10"},
                                                                          {"status", "0x1"}}));
    EXPECT_EQ(test::runTask(client().approvalReceipt(asciiUppercased(kHash).replace(0, 2, "0x"), test::kOwner, approval)),
              std::optional<bool>(true));
    // The hash was passed in upper case but is sent to the node in lower case.
    EXPECT_EQ(chain.body("eth_getTransactionReceipt")["params"], JSONValue(JSONValue::Array{kHash}));
}

TEST(CCTPDepositClientReads, ReceiptDecisionTable) {
    const std::string to = "0x28b5a0e9c621a5badaa536219b3a228c8168cf5d";
    const std::string data = "0x779b432d" + std::string(64, '1');
    const auto transaction = [&](std::function<void(JSONValue::Object&)> change = {}) {
        // The cases below edit these members by index (2 recipient, 3 input, 4 value), so their
        // order must not change. The sender is in upper case, so the successful cases also prove
        // that addresses match regardless of case.
        JSONValue::Object members{{"hash", kHash}, {"from", asciiUppercased(test::kOwner).replace(0, 2, "0x")},
                                  {"to", to}, {"input", data}, {"value", "0x0"}};
        if (change) change(members);
        return JSONValue(std::move(members));
    };
    const auto receipt = [&](std::string status, std::string block = "0x1") {
        return JSONValue(JSONValue::Object{{"transactionHash", kHash}, {"from", test::kOwner}, {"to", to},
                                           {"blockNumber", block}, {"status", status}});
    };
    const std::string txMismatch = "Transaction does not match the exact reviewed CCTP transaction";
    const std::string receiptMismatch = "Receipt does not match the exact reviewed CCTP transaction";
    // When error is not empty, result stays empty, because the call threw before giving one.
    struct Case {
        const char* name;
        JSONValue mined, tx;
        std::string error;
        std::optional<bool> result;
    };
    // An empty receipt means pending if the node knows the transaction, and an unknown hash if it
    // does not. A receipt without its transaction is a mismatch, as is block 0. A missing value is
    // not taken as zero, because the check requires that no native coin was sent. Hex case in the
    // input does not matter, but a different digit does.
    const Case cases[] = {
        {"pending", JSONValue(), transaction(), "", std::nullopt},
        {"succeeded", receipt("0x1"), transaction(), "", true},
        {"reverted", receipt("0x0"), transaction(), "", false},
        {"unknown status", receipt("0x2"), transaction(), "Unknown CCTP transaction status", std::nullopt},
        {"block 0", receipt("0x1", "0x0"), transaction(), receiptMismatch, std::nullopt},
        {"receipt of another sender",
         JSONValue(JSONValue::Object{{"transactionHash", kHash}, {"from", to}, {"to", to}, {"blockNumber", "0x1"}, {"status", "0x1"}}),
         transaction(), receiptMismatch, std::nullopt},
        {"receipt not an object", JSONValue("0x1"), transaction(), receiptMismatch, std::nullopt},
        {"unknown to the node", JSONValue(), JSONValue(),
         "This transaction hash is not visible on the source network yet. Check its status and any error in the original "
         "wallet before submitting again.",
         std::nullopt},
        {"transaction not an object", JSONValue(), JSONValue(5), txMismatch, std::nullopt},
        {"mined without a transaction", receipt("0x1"), JSONValue(), txMismatch, std::nullopt},
        {"value sent", receipt("0x1"), transaction([](auto& m) { m[4].second = "0x1"; }), txMismatch, std::nullopt},
        {"value missing", receipt("0x1"), transaction([](auto& m) { m.erase(m.begin() + 4); }), "Invalid chain quantity",
         std::nullopt},
        {"one hex digit of the input", receipt("0x1"),
         transaction([&](auto& m) { m[3].second = data.substr(0, data.size() - 1) + "2"; }), txMismatch, std::nullopt},
        {"input in upper case", receipt("0x1"),
         transaction([&](auto& m) { m[3].second = asciiUppercased(data).replace(0, 2, "0x"); }), "", true},
        {"another contract", receipt("0x1"), transaction([&](auto& m) { m[2].second = test::kOwner; }), txMismatch,
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<bool> result;
        std::string error;
        try {
            // If this throws, result keeps its empty value, so both comparisons below hold for
            // failures as well as successes.
            const auto decided = CCTPDepositClient::receiptResult(c.mined, c.tx, kHash, test::kOwner, data, to);
            result = decided;
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// ---- Fee quote ----

TEST_F(ClientFixture, QuoteAsksCirclesFeePathAndExpiresOnTheReceiptClock) {
    feesAnswer();
    const auto quote = test::runTask(client().quote());
    // The units come from the high forwarding fee. The 1.3 below belongs to the entry with
    // threshold 1000, which shows that this entry was chosen over the one with 2000.
    EXPECT_EQ(quote.units, 20'000u);
    EXPECT_EQ(quote.minimumFeeBPS, *Decimal::parse("1.3"));
    // The quote is dated when the request began, not when the reply came, so a slow reply uses up
    // part of its lifetime.
    EXPECT_EQ(quote.startedAt, 1000);
    const auto requests = circle.received();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The first number in the path follows the source network: 3 for Arbitrum here, 1 for
    // Avalanche at the end of this test.
    EXPECT_EQ(requests[0].target, "/v2/burn/USDC/fees/3/19?forward=true&veltCoreDeposit=true");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].body, "");

    // The reply arrives 14.9 s, then 15 s after the request began.
    for (const auto& [delay, error] : {std::pair{std::chrono::milliseconds(14'900), std::string()},
                                       std::pair{std::chrono::milliseconds(15'000),
                                                 std::string("CCTP fee quote expired. Prepare a new deposit preview.")}}) {
        auto clock = receipt;
        // The handler moves the clock while the client is waiting, which imitates a slow reply
        // without real delay. At 14.9 s the quote still holds and at 15 s it has expired. The
        // clock is not reset, so the second round starts at 1014.9; just the difference counts.
        circle.setHandler([clock, delay = delay](const HTTPTestRequest&) {
            clock->advance(delay);
            return HTTPTestReply::json(R"([{"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": {"high": 1}}])");
        });
        circle.setDefault(HTTPTestReply{});
        EXPECT_EQ(errorOf(client().quote()), error);
    }
    EXPECT_EQ(circle.received()[1].target, "/v2/burn/USDC/fees/3/19?forward=true&veltCoreDeposit=true");
    // An object in place of the expected array leads to the "unavailable" error, not to a quote
    // with missing fees.
    circle.setHandler([](const HTTPTestRequest&) { return HTTPTestReply::json("{}"); });
    EXPECT_EQ(errorOf(client(USDCSourceNetwork::avalanche, NetworkEnvironment::testnet).quote()),
              "CCTP fee quote is unavailable");
    EXPECT_EQ(circle.received().back().target, "/v2/burn/USDC/fees/1/19?forward=true&veltCoreDeposit=true");
}

// ---- Snapshot ----

TEST_F(ClientFixture, SnapshotReadsValidatesAndReturns) {
    const auto reviewed = intent();
    healthyChain(reviewed);
    const auto burn = reviewed.burnTransaction();
    const auto snapshot = test::runTask(client().snapshot(reviewed, burn));
    EXPECT_EQ(snapshot.availableUSDC, Decimal(10));
    EXPECT_EQ(snapshot.allowance, Decimal(10));
    EXPECT_EQ(snapshot.gasLimit, Decimal(100'000));
    EXPECT_EQ(snapshot.startedAt, 1000);
    // The estimate is for exactly the burn handed in, so the gas limit belongs to the transaction
    // the wallet will be shown.
    EXPECT_EQ(chain.body("eth_estimateGas")["params"], JSONValue(JSONValue::Array{burn.json()}));
    const JSONValue codeRead = chain.body("eth_getCode");
    EXPECT_EQ(codeRead["params"].array()[0], JSONValue(reviewed.route().tokenMessenger()));
    // The allowance equals the deposit, and equal is enough.
    EXPECT_FALSE(snapshot.needsApproval(reviewed));

    // Without a transaction there is no estimate.
    const auto asked = chain.asked().size();
    // With no transaction given, the snapshot still succeeds and its gas limit stays empty.
    const auto signatureRequest = test::runTask(client().snapshot(reviewed, std::nullopt));
    EXPECT_EQ(signatureRequest.gasLimit, std::nullopt);
    const auto later = chain.asked();
    // The list of requests still holds those of the first snapshot, including its estimate, so
    // counting starts from the size noted before this one.
    EXPECT_EQ(std::count(later.begin() + static_cast<std::ptrdiff_t>(asked), later.end(), "eth_estimateGas"), 0);
}

TEST_F(ClientFixture, SnapshotRefusalsTable) {
    const auto reviewed = intent();
    const auto burn = reviewed.burnTransaction();
    const auto approval = reviewed.approvalTransaction();
    const auto mismatch = "CCTP token domain or deposit contract does not match the documented route";
    struct Case {
        const char* name;
        std::function<void(ChainServer&)> change;
        std::optional<WalletTransaction> transaction;
        std::string error;
    };
    // An approval passes with an allowance of 0, since it is what raises it, while a burn needs
    // the full amount and fails one unit short. With "0x" for both code reads, the wallet's
    // changed account type is reported, not the contract. If two reads fail, the token balance
    // error is the one that surfaces.
    const Case cases[] = {
        {"approval whatever the allowance", [](ChainServer& c) { c.result("eth_call:0xdd62ed3e", JSONValue(word(0))); },
         approval, ""},
        {"burn with an allowance one unit short",
         [&](ChainServer& c) { c.result("eth_call:0xdd62ed3e", JSONValue(word(reviewed.units() - 1))); }, burn,
         "Confirm the USDC approval on the source network before depositing"},
        {"one hex digit changed",
         [](ChainServer&) {},
         WalletTransaction::make(burn.from(), burn.to(), burn.data().substr(0, 20) + "f" + burn.data().substr(21),
                                 burn.chainID()),
         "The CCTP transaction differs from the reviewed deposit"},
        {"18 decimals", [](ChainServer& c) { c.result("eth_call:0x313ce567", JSONValue(word(18))); }, burn, mismatch},
        {"no contract code", [](ChainServer& c) { c.result("eth_getCode", JSONValue("0x")); }, burn,
         "Wallet account type changed. Prepare a fresh deposit preview."},
        {"chain mismatch", [](ChainServer& c) { c.result("eth_chainId", JSONValue("0x1")); }, burn, "CCTP RPC chain mismatch"},
        {"balance short", [](ChainServer& c) { c.result("eth_call:0x70a08231", JSONValue("0x1")); }, burn,
         "CCTP balances or fees changed. Refresh the deposit preview."},
        {"both balance and code fail",
         [](ChainServer& c) {
             c.set("eth_call:0x70a08231", rpcError("balance failed"));
             c.set("eth_getBalance", rpcError("native failed"));
         },
         burn, "balance failed"},
    };
    for (const auto& c : cases) {
        // Restores the healthy answers before each change, so one row's damage does not carry over
        // into the next.
        healthyChain(reviewed);
        c.change(chain);
        EXPECT_EQ(errorOf(client().snapshot(reviewed, c.transaction)), c.error) << c.name;
    }

    // The contract-code read of the route's contract must show code.
    for (const char* code : {"0x", "0x0000", "0x0", "0xzz"}) {
        healthyChain(reviewed);
        // The account-type read shares the method: Arbitrum wallets are read with their own code first.
        chain.server().setHandler([&, code](const HTTPTestRequest& request) {
            const JSONValue body = JSONValue::parse(request.body);
            const auto method = *body["method"].string();
            if (method == "eth_getCode") {
                // The wallet must keep its code, or the account-type check would fail first and
                // hide the contract check under test. The address in the request tells the two
                // reads apart.
                const bool account = body["params"].array()[0] == JSONValue(reviewed.owner());
                return rpcReply(JSONValue(account ? "0x6080" : code));
            }
            std::string key(method);
            // Adds "0x" and the eight selector digits to the key, so that balance, allowance and
            // decimals, which share eth_call, get separate answers.
            if (key == "eth_call") key += ":" + std::string(body["params"].array()[0]["data"].string()->substr(0, 10));
            const std::map<std::string, JSONValue> results = {
                {"eth_chainId", JSONValue("0xa4b1")}, {"eth_call:0xdd62ed3e", JSONValue(word(reviewed.units()))},
                {"eth_call:0x70a08231", JSONValue("0x989680")}, {"eth_getBalance", JSONValue("0xde0b6b3a7640000")},
                {"eth_gasPrice", JSONValue("0x1")}, {"eth_call:0x313ce567", JSONValue(word(6))},
                {"eth_estimateGas", JSONValue("0x1")}};
            // at() throws for a key that is not listed, so a read outside this table gets no
            // invented answer.
            return rpcReply(results.at(key));
        });
        EXPECT_EQ(errorOf(client().snapshot(reviewed, burn)), mismatch) << code;
    }
}

TEST_F(ClientFixture, SnapshotOfTheSignatureRouteChecksTheTokenDomain) {
    const auto reviewed = intent(CCTPAuthorization::signature);
    healthyChain(reviewed);
    chain.result("eth_getCode", JSONValue("0x"));  // the wallet has no code; the deposit contract is checked below
    // On this route the token's own domain separator is compared with the one the route computes,
    // because a signature made for another domain would not be accepted by the token.
    const auto separator = hex(reviewed.route().domainSeparator());
    chain.server().setHandler([&, separator](const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        const auto method = *body["method"].string();
        if (method == "eth_getCode") {
            // The opposite of the allowance case: the wallet has to be without code, while the
            // deposit contract must have some.
            return rpcReply(JSONValue(body["params"].array()[0] == JSONValue(test::kDepositContract) ? "0x6080" : "0x"));
        }
        if (method == "eth_call" && body["params"].array()[0]["data"] == JSONValue("0x3644e515")) {
            // Sent in upper case with the prefix restored, so the comparison has to ignore letter
            // case.
            return rpcReply(JSONValue(asciiUppercased(separator).replace(0, 2, "0x")));
        }
        // The other eth_call reads get 0x989680, which is 10,000,000 units or 10 USDC. There is no
        // gas estimate entry because no transaction is passed.
        const std::map<std::string, JSONValue> results = {
            {"eth_chainId", JSONValue("0xa4b1")}, {"eth_call", JSONValue("0x989680")},
            {"eth_getBalance", JSONValue("0xde0b6b3a7640000")}, {"eth_gasPrice", JSONValue("0x1")}};
        return rpcReply(results.at(std::string(method)));
    });
    const auto snapshot = test::runTask(client().snapshot(reviewed, std::nullopt));
    // The signature itself authorises the transfer, so no allowance is reported on this route.
    EXPECT_EQ(snapshot.allowance, std::nullopt);
    EXPECT_EQ(snapshot.transaction, std::nullopt);
}

TEST_F(ClientFixture, SnapshotOfAnotherRouteAsksNothing) {
    const auto reviewed = intent();
    // A different source network and a different environment both count as another route. They are
    // refused before either server is contacted, so figures from the wrong chain cannot enter the
    // snapshot.
    EXPECT_EQ(errorOf(client(USDCSourceNetwork::base).snapshot(reviewed, std::nullopt)), "CCTP deposit network changed");
    EXPECT_EQ(errorOf(client(USDCSourceNetwork::arbitrum, NetworkEnvironment::testnet).snapshot(reviewed, std::nullopt)),
              "CCTP deposit network changed");
    EXPECT_TRUE(chain.asked().empty());
    EXPECT_TRUE(circle.received().empty());
}

TEST_F(ClientFixture, CancellingASnapshotEndsItsHeldReads) {
    const auto reviewed = intent();
    healthyChain(reviewed);
    HTTPTestReply held;
    // The gas price read is left without an answer, so the snapshot cannot finish by itself and
    // must end through the cancellation.
    held.mode = HTTPTestReply::Mode::stall;
    chain.set("eth_gasPrice", held);
    // Shared with the task, which runs on the network executor and writes the text from there.
    auto outcome = std::make_shared<std::string>();
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [this, reviewed, outcome]() -> Task<void> {
        try {
            auto snapshotting = client().snapshot(reviewed, std::nullopt);
            co_await std::move(snapshotting);
        } catch (const std::exception& e) {
            *outcome = e.what();
        }
    });
    // Six reads in flight (the quote at Circle) after the three sequential ones.
    ASSERT_TRUE(chain.server().waitForRequests(8));
    handle.cancel();
    // Waits for the task to finish, so outcome has been written before it is read and no coroutine
    // still uses the fixture.
    test::runTask(handle.completion());
    EXPECT_EQ(*outcome, CancellationError().what());

    // A dropped reply fails the read with the transport's error.
    HTTPTestReply dropped;
    dropped.mode = HTTPTestReply::Mode::dropConnection;
    chain.set("eth_gasPrice", dropped);
    EXPECT_NE(errorOf(client().snapshot(reviewed, std::nullopt)), "");
}

// ---- Progress ----

TEST_F(ClientFixture, ProgressFollowsTheBurnToCircle) {
    const auto reviewed = intent();
    const auto burn = reviewed.burnTransaction();
    // Scripts the burn as the node reports it. An empty status gives a null receipt, meaning the
    // transaction is known but not mined.
    const auto sent = [&](std::string status) {
        chain.result("eth_getTransactionByHash",
                     JSONValue(JSONValue::Object{{"hash", kHash}, {"from", test::kOwner}, {"to", burn.to()},
                                                 {"input", burn.data()}, {"value", "0x0"}}));
        chain.result("eth_getTransactionReceipt",
                     status.empty() ? JSONValue()
                                    : JSONValue(JSONValue::Object{{"transactionHash", kHash}, {"from", test::kOwner},
                                                                  {"to", burn.to()}, {"blockNumber", "0x5"}, {"status", status}}));
    };
    // One lambda gives the error text and drops the value, the other gives the value and lets
    // errors through; the table below needs both.
    const auto progress = [&] { return errorOf(client().progress(kHash, test::kOwner, burn.data())); };
    const auto result = [&] { return test::runTask(client().progress(kHash, test::kOwner, burn.data())); };

    // The first has six digits where a selector needs eight, the second is not hex. Neither can be
    // an original transaction, so the chain is not asked.
    for (const std::string& data : {std::string("0x779b43"), std::string("0xzz9b432d")}) {
        EXPECT_EQ(errorOf(client().progress(kHash, test::kOwner, data)), "Missing original CCTP transaction");
    }
    EXPECT_TRUE(chain.asked().empty());

    sent("");
    EXPECT_EQ(result(), "CCTP deposit is pending on Arbitrum One. Check again before depositing more.");
    // A reverted burn is a normal answer for the user and not an exception, like the pending one
    // above.
    sent("0x0");
    EXPECT_EQ(result(), "CCTP transaction failed on Arbitrum One. USDC was not deposited; gas may have been charged.");
    EXPECT_TRUE(circle.received().empty()) << "no attestation is asked for a burn that is pending or reverted";

    sent("0x1");
    const std::string ready =
        "Arbitrum One burn is mined and Circle reports the CCTP message ready. Forwarding and Veltrane credit must still "
        "be checked in the original account.";
    const std::string mined = "Arbitrum One burn is mined. CCTP attestation, forwarding and Veltrane credit are pending.";
    const std::string unavailable = "CCTP message status is unavailable; the Arbitrum One transaction is mined";
    struct Case {
        std::string reply;
        std::string expected;
        unsigned status = 200;
    };
    // Ready requires at least one message and a status of "complete" on every one, so an empty
    // list or one pending entry leaves the deposit at mined. Entries of the wrong type count as
    // not complete. If the list itself is missing or not an array, the status is unavailable, and
    // an HTTP failure is passed on with its code.
    const Case cases[] = {
        {R"({"messages": [{"status": "complete"}]})", ready},
        {R"({"messages": [{"status": "complete"}, {"status": "pending_confirmations"}]})", mined},
        {R"({"messages": []})", mined},
        {R"({"messages": ["complete"]})", mined},
        {R"({"messages": [{"status": 1}]})", mined},
        {R"({"other": []})", unavailable},
        {R"({"messages": {}})", unavailable},
        {R"([])", unavailable},
        {R"({"error": "Message not found"})", "HTTP 404: {\"error\": \"Message not found\"}", 404},
    };
    for (const auto& c : cases) {
        circle.setDefault(HTTPTestReply::json(c.reply, c.status));
        // An empty text means that the call succeeded, so it is run again to fetch the message.
        // The scripted servers give the same answers the second time.
        std::string outcome = progress();
        if (outcome.empty()) outcome = result();
        EXPECT_EQ(outcome, c.expected) << c.reply;
    }
    EXPECT_EQ(circle.received().back().target, "/v2/messages/3?transactionHash=" + kHash);
}

// ---- Unconfigured addresses ----

TEST_F(ClientFixture, NoForwarderConfiguredAsksNothing) {
    const auto reviewed = intent();
    auto unset = *configuration;
    // Clears the forwarder in a private copy, so the fixture's configuration, which the reviewed
    // intent uses, still has it.
    unset.mainnet.cctp.forwarder.reset();
    const auto bare = client(USDCSourceNetwork::arbitrum, NetworkEnvironment::mainnet,
                             std::make_shared<const FundingConfiguration>(std::move(unset)));
    const std::string text = "USDC deposits are unavailable: the CCTP forwarder address for Mainnet is not configured.";
    EXPECT_EQ(errorOf(bare.quote()), text);
    // Progress is refused too, although the burn data comes from a fully configured intent: it is
    // the client's configuration that counts.
    EXPECT_EQ(errorOf(bare.progress(kHash, test::kOwner, reviewed.burnTransaction().data())), text);
    // The intent's route names its forwarder and the client's does not: another route.
    EXPECT_EQ(errorOf(bare.snapshot(reviewed, std::nullopt)), "CCTP deposit network changed");
    IntentInputs inputs;
    inputs.configuration = bare.route().configuration();
    // An intent cannot be created from such a configuration either. It fails with the same text
    // but as a WalletError.
    EXPECT_EQ(test::failure<WalletError>([&] { inputs.make(*receipt); }), text);
    // None of the refusals above reached the network, neither the chain nor Circle.
    EXPECT_TRUE(chain.asked().empty());
    EXPECT_TRUE(circle.received().empty());
}

} // namespace
} // namespace veltrane
