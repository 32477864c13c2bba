// The builder fee on the signing side: its wire form and texts, which order actions carry it, the
// user's approval (typed data checked against a generic EIP-712 encoder, the recovered signer) and the
// approval request posted to a loopback venue.

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/signing/BuilderFeeApproval.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/ProtectionAction.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/orders/ProtectionFixtures.h"
#include "tests/signing/SigningFixtures.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using C = BuilderFeeError::Case;
using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// Both addresses are written in lower case because they are compared with results that have been
// normalised to it.
constexpr const char* builderAddress = "0x00000000000000000000000000000000000000ab";
constexpr const char* key1Address = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";

// The named values of builder_fee.txt (tools/gen_signing_oracle.py).
const std::string& oracle(const std::string& name) {
    // The file is read once, on the first call, and the map is kept for the rest of the run. If a
    // name occurs in two rows, the later row wins.
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> m;
        for (const auto& row : test::fixtureRows("builder_fee.txt")) m[row.at(0)] = row.at(1);
        return m;
    }();
    // at() throws for an unknown name, so a misspelt one fails the test instead of being compared
    // as an empty text.
    return values.at(name);
}

WalletSignature signatureFromHex(const std::string& text) { return WalletSignature::parse(text); }

// Gives nullopt when f returns normally, so a table can hold the expected error as an optional and
// compare it directly. An exception of another type is not caught and fails the test that called
// this.
std::optional<C> feeErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const BuilderFeeError& e) {
        return e.errorCase();
    }
    return std::nullopt;
}

// The rate counts thousandths of a percent: 10 is 0.01%, and 100 is 0.1%.
BuilderFee fee(std::int64_t rate) { return BuilderFee::make(builderAddress, rate); }

// Takes asset and side as ready wire values, so a test can put in the wrong type, such as a signed
// integer or a text. The key order a, b, p, s, r, t matters, because the tests compare the JSON
// text of whole actions.
WireValue order(WireValue asset, WireValue buy) {
    return WireValue::map({{"a", std::move(asset)}, {"b", std::move(buy)}, {"p", WireValue::string("1")},
                           {"s", WireValue::string("2")}, {"r", WireValue::bool_(false)},
                           {"t", WireValue::map({{"limit", WireValue::map({{"tif", WireValue::string("Gtc")}})}})}});
}

WireValue order(std::uint64_t asset, bool buy) { return order(WireValue::uint(asset), WireValue::bool_(buy)); }

// Builds the smallest order action, with the entries type, orders and grouping in that order. A
// fee is expected behind them as a fourth entry.
WireValue orderAction(WireValue::Array orders) {
    return WireValue::map({{"type", WireValue::string("order")}, {"orders", WireValue::array(std::move(orders))},
                           {"grouping", WireValue::string("na")}});
}

Market market(Market::Kind kind, std::int64_t assetID) {
    return Market(kind == Market::Kind::spot ? "@107" : "BTC", "BTC", assetID, 4, 40, kind, false, std::nullopt,
                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

OrderIntent intent(Market::Kind kind, OrderSide side) {
    OrderIntent i;
    // The asset number must agree with the kind, because the fee rules are tested on the number in
    // the finished action: 10107 counts as spot there and 0 as a perpetual.
    i.market = market(kind, kind == Market::Kind::spot ? 10107 : 0);
    i.side = side;
    i.kind = OrderKind::limit;
    i.size = "40";
    i.price = "1.25";
    i.timeInForce = TimeInForce::ioc;
    i.referencePrice = "1.25";
    return i;
}

TEST(BuilderFeeTests, PercentageTextsAndWire) {
    // Trailing zeros and a bare decimal point are dropped, so 120 gives 0.12% and 1000 gives 1%,
    // while small rates keep their leading zeros, as in 0.001%. The smallest 64-bit integer has no
    // positive counterpart, so a conversion that simply negated the rate would overflow on the
    // last case.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0%"}, {1, "0.001%"}, {10, "0.01%"}, {25, "0.025%"}, {100, "0.1%"}, {120, "0.12%"}, {999, "0.999%"},
        {1000, "1%"}, {2500, "2.5%"}, {-5, "-0.005%"}, {std::numeric_limits<std::int64_t>::min(), "-9223372036854775.808%"}};
    for (const auto& [rate, text] : cases) EXPECT_EQ(BuilderFeeAction::percentageText(rate), text) << rate;
    EXPECT_EQ(BuilderFeeAction::percentage(fee(1)), "0.001%");
    // rate() is a fraction and not a percentage: 10 stands for 0.01%, which is 0.0001.
    EXPECT_EQ(fee(10).rate(), Decimal::parse("0.0001"));
    // The address is given with upper-case digits and must come out in lower case, since the wire
    // form becomes part of the signed action.
    EXPECT_EQ(BuilderFeeAction::wire(BuilderFee::make("0x00000000000000000000000000000000000000AB", 10)).jsonData(),
              R"({"b":"0x00000000000000000000000000000000000000ab","f":10})");
}

TEST(BuilderFeeTests, EligibilityOfTheBuilderAccount) {
    struct Case {
        const char* value;
        const char* abstraction;
        bool eligible;
    };
    // Two conditions must hold together: a value of at least 100 and a mode of exactly "default"
    // or "disabled". 99.999999 must not be rounded up to 100, and "Default" fails because the mode
    // is compared with its case.
    const Case cases[] = {{"100", "default", true},    {"100.0", "disabled", true}, {"99.999999", "default", false},
                          {"5000", "unifiedAccount", false}, {"5000", "Default", false}, {"5000", "", false}};
    for (const Case& c : cases) EXPECT_EQ(BuilderFeeAction::isEligible(c.value, c.abstraction), c.eligible) << c.value << " " << c.abstraction;
    // The value is read first: a malformed one fails even when the mode alone gives false.
    for (const char* bad : {"abc", "1e3", "", " 100"}) {
        EXPECT_THROW(BuilderFeeAction::isEligible(bad, "unifiedAccount"), OrderValidationError) << bad;
    }
}

TEST(BuilderFeeTests, ApprovedLimitReply) {
    EXPECT_EQ(BuilderFeeAction::approvedLimit(JSONValue::parse("0")), 0);
    EXPECT_EQ(BuilderFeeAction::approvedLimit(JSONValue::parse("1000")), 1000);
    // The reply must be a JSON integer from 0 to 1000. 10.0 is refused although it equals 10, and
    // so is 10 in quotes, so nothing is converted on the way.
    for (const char* bad : {"-1", "1001", "10.5", "10.0", "\"10\"", "null", "[10]", "{}", "true"}) {
        EXPECT_EQ(feeErrorOf([&] { BuilderFeeAction::approvedLimit(JSONValue::parse(bad)); }), C::invalidApproval) << bad;
    }
}

TEST(BuilderFeeTests, AppendingToOrderActions) {
    struct Case {
        const char* name;
        WireValue action;
        std::int64_t rate;
        std::optional<C> error;
        bool gainsFee;
    };
    // A wire map keeps its entries as a list and accepts a repeated key, so the code that appends
    // the fee has to find duplicates itself. The repeated entry has the same value in both places,
    // which shows that equal copies are refused too.
    const WireValue duplicateKey = WireValue::map({{"type", WireValue::string("order")},
                                                   {"orders", WireValue::array({order(0, true)})},
                                                   {"type", WireValue::string("order")}});
    // Copies the entries of a valid action and adds a fee to them, so the existing builder entry
    // is the one thing that can cause the refusal.
    WireValue::Map withBuilder = *orderAction({order(0, true)}).mapEntries();
    withBuilder.push_back({"builder", BuilderFeeAction::wire(fee(10))});
    const WireValue orderWithDuplicate =
        WireValue::map({{"a", WireValue::uint(0)}, {"b", WireValue::bool_(true)}, {"a", WireValue::uint(0)}});
    // A spot buy is returned unchanged, whatever the rate, while a spot sell takes the fee even at
    // 150. For perpetuals the cap is 100, so 101 fails. The numbers around the borders show how
    // assets are told apart: 10107 and 99999 count as spot, 9999, 100000 and 110000 do not. In a
    // mixed action one order that can carry the fee is enough to add it, but one malformed order
    // makes the whole action fail, even behind a good one.
    const Case cases[] = {
        {"spot buy", orderAction({order(10107, true)}), 10, std::nullopt, false},
        {"spot buy at a high rate", orderAction({order(10107, true)}), 1000, std::nullopt, false},
        {"spot sell", orderAction({order(10107, false)}), 10, std::nullopt, true},
        {"spot sell above the perpetual cap", orderAction({order(99999, false)}), 150, std::nullopt, true},
        {"perpetual", orderAction({order(9999, true)}), 100, std::nullopt, true},
        {"perpetual above the cap", orderAction({order(5, false)}), 101, C::invalidRate, false},
        {"builder-deployed above the cap", orderAction({order(110000, true)}), 150, C::invalidRate, false},
        {"spot buy then perpetual", orderAction({order(10107, true), order(100000, false)}), 10, std::nullopt, true},
        {"cancel", ExchangeAction::cancel(3, 1), 10, C::unsupportedAction, false},
        {"not a map", WireValue::array({}), 10, C::unsupportedAction, false},
        {"already has a builder", WireValue::map(withBuilder), 10, C::unsupportedAction, false},
        {"no orders", orderAction({}), 10, C::unsupportedAction, false},
        {"orders not a list", WireValue::map({{"type", WireValue::string("order")}, {"orders", WireValue::uint(1)}}), 10,
         C::unsupportedAction, false},
        {"duplicate key", duplicateKey, 10, C::unsupportedAction, false},
        {"int asset", orderAction({order(WireValue::int_(0), WireValue::bool_(true))}), 10, C::unsupportedAction, false},
        {"text side", orderAction({order(WireValue::uint(0), WireValue::string("true"))}), 10, C::unsupportedAction, false},
        {"duplicate order key", orderAction({orderWithDuplicate}), 10, C::unsupportedAction, false},
        {"later order malformed", orderAction({order(0, true), WireValue::uint(1)}), 10, C::unsupportedAction, false},
    };
    for (const Case& c : cases) {
        std::optional<WireValue> result;
        // The assignment is skipped when appending throws, so result stays empty exactly in the
        // failing cases.
        const auto error = feeErrorOf([&] { result = BuilderFeeAction::appending(fee(c.rate), c.action); });
        EXPECT_EQ(error, c.error) << c.name;
        // A refused action has nothing more to compare; its error was checked above.
        if (!result) continue;
        if (!c.gainsFee) {
            EXPECT_EQ(*result, c.action) << c.name;
            continue;
        }
        const std::string before = c.action.jsonData();
        const std::string feeText = R"(,"builder":{"b":"0x00000000000000000000000000000000000000ab","f":)" +
                                    std::to_string(c.rate) + "}}";
        // Cuts the closing brace off the old text and puts the fee in its place, so
        // {...,"grouping":"na"} must become {...,"grouping":"na","builder":{...}}. The two braces
        // at the end of feeText close the fee and the action. This also proves that the existing
        // entries kept their order and values.
        EXPECT_EQ(result->jsonData(), before.substr(0, before.size() - 1) + feeText) << c.name;
    }
}

TEST(BuilderFeeTests, PlacingWithABuilder) {
    const OrderIntent spotSell = intent(Market::Kind::spot, OrderSide::sell);
    const OrderIntent spotBuy = intent(Market::Kind::spot, OrderSide::buy);
    const OrderIntent perp = intent(Market::Kind::perp, OrderSide::buy);
    // Passing no fee must give the same action as the shorter overload, so callers without a
    // builder see no difference.
    EXPECT_EQ(ExchangeAction::place(perp, std::nullopt, std::nullopt), ExchangeAction::place(perp));
    // 1000 is far above the perpetual cap, yet a spot buy neither fails nor gains an entry.
    EXPECT_EQ(ExchangeAction::place(spotBuy, std::nullopt, fee(1000)), ExchangeAction::place(spotBuy));
    EXPECT_EQ(feeErrorOf([&] { ExchangeAction::place(perp, std::nullopt, fee(101)); }), C::invalidRate);
    const WireValue capped = ExchangeAction::place(perp, "0x01", fee(100));
    // The fee is the fourth entry, behind type, orders and grouping; the second argument adds none
    // at this level.
    ASSERT_EQ(capped.mapEntries()->size(), 4u);
    EXPECT_EQ(capped.mapEntries()->back().key, "builder");
    EXPECT_EQ(capped.mapEntries()->back().value, BuilderFeeAction::wire(fee(100)));

    // The signed bytes of a spot sell with a fee, against an independently computed action hash.
    const WireValue action = ExchangeAction::place(spotSell, std::nullopt, fee(50));
    // The JSON is compared before the hash, so a failure in the hash alone points to the binary
    // encoding or the hashing and not to the fields of the action.
    EXPECT_EQ(action.jsonData(), oracle("builderAction.spotSell.json"));
    EXPECT_EQ(hex(SigningPayload::actionHash(action, 1712345678901, std::nullopt, std::nullopt)),
              oracle("builderAction.spotSell.actionHash"));
}

TEST(BuilderFeeTests, ProtectionBatchActionsWithABuilderMatchTheOracle) {
    // The signed bytes of a bracket and a position batch with a fee, against independently computed
    // action hashes.
    const std::pair<const char*, ProtectionBatch> signedWithFee[] = {{"bracket", test::fixedBracket()},
                                                                    {"position", test::fixedPosition()}};
    // The tag is part of the oracle names, so each batch must stay the one its rows were computed
    // from. A change to a fixture needs new oracle values.
    for (const auto& [tag, batch] : signedWithFee) {
        const WireValue action = ProtectionAction::action(batch, fee(50));
        EXPECT_EQ(action.jsonData(), oracle(std::string("builderAction.") + tag + ".json")) << tag;
        EXPECT_EQ(hex(SigningPayload::actionHash(action, 1712345678901, std::nullopt, std::nullopt)),
                  oracle(std::string("builderAction.") + tag + ".actionHash"))
            << tag;
        EXPECT_EQ(ProtectionAction::action(batch, std::nullopt), ProtectionAction::action(batch)) << tag;
        // These batches obey the same cap as single perpetual orders: 100 is the highest rate and
        // 101 is refused.
        EXPECT_EQ(feeErrorOf([&] { ProtectionAction::action(batch, fee(101)); }), C::invalidRate) << tag;
    }
    // A modification never carries the fee, whatever its rate.
    const ProtectionBatch modify = test::fixedModify();
    EXPECT_EQ(ProtectionAction::action(modify, fee(50)), ProtectionAction::action(modify));
    // 1000 would be refused for the two batches above, so equality here shows that a modification
    // does not check the rate either.
    EXPECT_EQ(ProtectionAction::action(modify, fee(1000)), ProtectionAction::action(modify));
}

// ---- approval ---------------------------------------------------------------------------------------

BuilderFeeApproval approval(std::int64_t limit = 10, std::uint64_t chainID = 42161,
                            NetworkEnvironment environment = NetworkEnvironment::mainnet,
                            std::uint64_t nonce = 1700000000000) {
    // The defaults are the values of the oracle's mainnet approval, and the owner is the account
    // whose signature the oracle holds. Changing one of them alters the digest, and the stored
    // signature no longer fits.
    return BuilderFeeApproval::make(test::vector("key2.address"), builderAddress, limit, chainID, nonce, environment);
}

TEST(BuilderFeeTests, ApprovalConstruction) {
    // 2^63 - 1, the largest value a signed 64-bit integer can hold. It is accepted for both chain
    // and nonce, while top + 1 is refused.
    constexpr std::uint64_t top = (1ULL << 63) - 1;
    struct Case {
        const char* name;
        std::string owner;
        std::string builder;
        std::int64_t limit;
        std::uint64_t chainID;
        std::uint64_t nonce;
        std::optional<C> error;
    };
    const std::string owner = key1Address;
    // Each failing row breaks one rule and keeps the other arguments valid, so the error can be
    // traced to that argument. The short owner lacks one digit. The builder without 0x has the
    // full length of 42 characters, so a check of the length alone would let it pass. A limit of 0
    // is valid, but a chain or nonce of 0 is not.
    const Case cases[] = {
        {"largest values", owner, builderAddress, 1000, top, top, std::nullopt},
        {"zero limit", owner, builderAddress, 0, 1, 1, std::nullopt},
        {"short owner", "0x7e5f4552091a69125d5dfcb7b8c2659029395bd", builderAddress, 10, 1, 1, C::invalidAddress},
        {"builder without 0x", owner, "00000000000000000000000000000000000000ab00", 10, 1, 1, C::invalidAddress},
        {"zero builder", owner, "0x0000000000000000000000000000000000000000", 10, 1, 1, C::invalidAddress},
        {"limit above", owner, builderAddress, 1001, 1, 1, C::invalidRate},
        {"negative limit", owner, builderAddress, -1, 1, 1, C::invalidRate},
        {"chain 0", owner, builderAddress, 10, 0, 1, C::invalidContext},
        {"chain 2^63", owner, builderAddress, 10, top + 1, 1, C::invalidContext},
        {"nonce 0", owner, builderAddress, 10, 1, 0, C::invalidContext},
        {"nonce 2^63", owner, builderAddress, 10, 1, top + 1, C::invalidContext},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feeErrorOf([&] {
                      BuilderFeeApproval::make(c.owner, c.builder, c.limit, c.chainID, c.nonce, NetworkEnvironment::mainnet);
                  }),
                  c.error)
            << c.name;
    }
    // Upper-case hex digits are accepted but stored in lower case, so the same account written in
    // two ways gives equal approvals.
    const BuilderFeeApproval mixed = BuilderFeeApproval::make("0x7E5F4552091A69125D5DFCB7B8C2659029395BDF",
                                                              "0x00000000000000000000000000000000000000AB", 0, 1, 1,
                                                              NetworkEnvironment::mainnet);
    EXPECT_EQ(mixed.owner, key1Address);
    EXPECT_EQ(mixed.builder, builderAddress);
    EXPECT_EQ(mixed.maxFeeRate(), "0%");
}

TEST(BuilderFeeTests, ApprovalAction) {
    // The chain number is written as hex without leading zeros: 42161 is 0xa4b1. The key order is
    // part of the expectation, because the text is compared as a whole.
    EXPECT_EQ(approval(10).action().jsonData(),
              R"({"type":"approveBuilderFee","veltraneChain":"Mainnet","signatureChainId":"0xa4b1","maxFeeRate":"0.01%",)"
              R"("builder":"0x00000000000000000000000000000000000000ab","nonce":1700000000000})");
    const WireValue testnet = approval(25, 421614, NetworkEnvironment::testnet).action();
    // The entries are read by position, which relies on the order checked above: 1 is
    // veltraneChain, 2 is signatureChainId and 3 is maxFeeRate.
    EXPECT_EQ((*testnet.mapEntries())[1].value, WireValue::string("Testnet"));
    EXPECT_EQ((*testnet.mapEntries())[2].value, WireValue::string("0x66eee"));
    EXPECT_EQ((*testnet.mapEntries())[3].value, WireValue::string("0.025%"));
}

TEST(BuilderFeeTests, ApprovalDigestIsTheGenericTypedDataHashOfItsDocument) {
    struct Case {
        const char* tag;
        BuilderFeeApproval value;
    };
    // These arguments must match the oracle's documents exactly, down to the nonce that ends in 1
    // for testnet. The three limits also give three forms of the rate text: 0.01%, 0% and 1%.
    const Case cases[] = {
        {"mainnet", approval(10, 42161, NetworkEnvironment::mainnet, 1700000000000)},
        {"testnet", approval(0, 421614, NetworkEnvironment::testnet, 1700000000001)},
        {"whole", approval(1000, 1, NetworkEnvironment::mainnet, 7)},
    };
    for (const Case& c : cases) {
        const std::string tag = std::string("approveBuilderFee.") + c.tag;
        // The document the wallet is shown is the one the oracle hashed ...
        EXPECT_EQ(c.value.typedData(), JSONValue::parse(oracle(tag + ".document"))) << c.tag;
        // ... and the struct hash written out by hand signs exactly that document.
        EXPECT_EQ(hex(c.value.digest()), oracle(tag + ".digest")) << c.tag;
    }
}

TEST(BuilderFeeTests, ApprovalRequestChecksTheSigner) {
    // request() recovers the signing account from the digest and the signature and compares it
    // with the owner. A signature made over another digest, or with another key, leads to a
    // different account, so both kinds of mix-up end in the same signatureMismatch.
    const BuilderFeeApproval value = approval();
    const std::string body = value.request(signatureFromHex(oracle("approveBuilderFee.mainnet.signatureKey2")));
    const WalletSignature signature = signatureFromHex(oracle("approveBuilderFee.mainnet.signatureKey2"));
    // The nonce appears twice, inside the action and beside it, and both must be the same number.
    EXPECT_EQ(body, R"({"action":)" + value.action().jsonData() + R"(,"nonce":1700000000000,"signature":)" +
                        signature.wire().jsonData() + "}");

    // The owner's signature of another approval, and another account's signature of this one.
    EXPECT_EQ(feeErrorOf([&] { approval(0, 421614, NetworkEnvironment::testnet, 1700000000001).request(signature); }),
              C::signatureMismatch);
    // The number 1 as 32 big-endian bytes, which is the smallest valid private key. The signature
    // it makes is correct for this digest, so the refusal can come from the signer's account
    // alone.
    Bytes secret(32, 0);
    secret[31] = 1;
    const EphemeralSigningKey other{std::span<const std::uint8_t>(secret)};
    const EthereumSigning::Word digest = value.digest();
    EXPECT_EQ(feeErrorOf([&] { value.request(other.sign(digest)); }), C::signatureMismatch);
}

// A wallet that signs the approval documents the oracle knows with the signature the oracle made for
// the owner's key, and records what it was shown.
class OracleWallet final : public TypedDataSigner {
public:
    explicit OracleWallet(std::string signatureName) : signatureName_(std::move(signatureName)) {}

    // The answer does not depend on the document passed in, which lets a test build a wallet that
    // signs the wrong thing simply by naming another signature.
    Task<WalletSignature> signTypedData(JSONValue typedData, WalletConnection connection,
                                        std::string summary) override {
        shown.push_back(std::move(typedData));
        connections.push_back(std::move(connection));
        summaries.push_back(std::move(summary));
        co_return signatureFromHex(oracle(signatureName_));
    }

    // The three lists grow together, so entries with the same index belong to the same call. An
    // empty list means the wallet was not asked.
    std::vector<JSONValue> shown;
    std::vector<WalletConnection> connections;
    std::vector<std::string> summaries;

private:
    std::string signatureName_;
};

// The identifier is fixed, so two connections made from the same address and chain compare equal,
// which the wallet test relies on.
WalletConnection connection(const std::string& address, std::uint64_t chainID = 42161) {
    return WalletConnection::make(address, chainID, *parseUUIDText("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(BuilderFeeTests, TheWalletSignsTheApprovalAndOnlyTheCheckedBodyIsPosted) {
    HTTPTestServer server;
    // Answers any request, so a post that should not happen would also be accepted and show up in
    // the count of received requests.
    server.setDefault(HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})"));
    HTTPTransportOptions options;
    // Bounds the wait, so a reply that does not arrive fails the test instead of hanging it.
    options.timeLimit = std::chrono::seconds(5);
    // The environment is mainnet, but the base address is that of the local test server, so the
    // request stays on this machine.
    const auto api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(options),
                                         VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});
    const BuilderFeeApproval value = approval();
    const std::string owner = test::vector("key2.address");

    const auto wallet = std::make_shared<OracleWallet>("approveBuilderFee.mainnet.signatureKey2");
    // Yields the checked body without posting it; sending is a separate step, done below through
    // the API.
    const std::string body = runTask(approveBuilderFee(wallet, value, connection(owner), "Approve 0.01%"));
    ASSERT_EQ(wallet->shown.size(), 1u);
    EXPECT_EQ(wallet->shown[0], value.typedData());
    EXPECT_EQ(wallet->connections[0], connection(owner));
    EXPECT_EQ(wallet->summaries[0], "Approve 0.01%");
    runTask(api->exchange(body));
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].target, "/exchange");
    // The body must arrive byte for byte, since the signature in it belongs to exactly this
    // action.
    EXPECT_EQ(server.received()[0].body, body);

    // A wallet that answers with a signature of something else never yields a body.
    const auto confused = std::make_shared<OracleWallet>("approveBuilderFee.testnet.signatureKey2");
    EXPECT_EQ(feeErrorOf([&] { runTask(approveBuilderFee(confused, value, connection(owner), "Approve")); }),
              C::signatureMismatch);
    // The wallet was asked once, so the refusal came from checking its answer and not from an
    // earlier check of the connection.
    EXPECT_EQ(confused->shown.size(), 1u);

    // A connection of another wallet or chain is refused before the wallet is asked.
    for (const WalletConnection& wrong : {connection(key1Address), connection(owner, 1)}) {
        const auto unasked = std::make_shared<OracleWallet>("approveBuilderFee.mainnet.signatureKey2");
        EXPECT_EQ(feeErrorOf([&] { runTask(approveBuilderFee(unasked, value, wrong, "Approve")); }), C::invalidContext);
        EXPECT_TRUE(unasked->shown.empty());
    }
    // Still the single request from the successful approval; the refused ones added none.
    EXPECT_EQ(server.received().size(), 1u);
}

} // namespace
} // namespace veltrane
