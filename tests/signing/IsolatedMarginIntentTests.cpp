// Isolated-margin changes: the amount rules, the checks against a fresh state, the signed action, the
// wallet's signature and the request body posted to a loopback venue.

#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/IsolatedMarginIntent.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// The address of private key 1, which owns the position unless a test says otherwise.
constexpr const char* marginKey1Address = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
// The address of private key 2, used as a different owner or wallet.
constexpr const char* key2Address = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
// The exact texts a refusal must carry. They tell the causes apart, as several of them share the
// OrderValidationError type; the mismatch text belongs to a WalletError.
constexpr const char* formatText = "Enter a USDC amount with at most six decimals.";
constexpr const char* rangeText = "Margin amount is outside the supported range.";
constexpr const char* changedText = "Position or preview changed. Review margin again.";
constexpr const char* addLimitText = "Available USDC changed. Review a smaller amount.";
constexpr const char* removeLimitText = "This amount cannot be removed while retaining required margin.";
constexpr const char* mismatchText = "Margin signature does not match the connected wallet.";

// Nonce and expiry both go into the signed digest, so a signature holds for this pair alone.
constexpr std::uint64_t nonce = 1'700'000'000'000;
constexpr std::uint64_t expiry = nonce + 120'000;
// Receipt-clock seconds at which the changes are made.
constexpr double t0 = 5000;

// The third argument, 5, is the number that returns as "asset" in the actions. Only the margin
// mode varies between tests.
Market eth(std::optional<std::string> marginMode = std::nullopt) {
    return Market("ETH", "ETH", 5, 4, 50, Market::Kind::perp, false, std::move(marginMode), std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// The venue's readings that a test may change, with defaults for a long position. Equity is value
// plus cash, 1000 - 500 = 500. The required margin is 100, a tenth of the value and more than 1000
// / 20 = 50, which leaves 400 to remove.
struct Reading {
    std::string szi = "2";
    std::string entryPx = "480";
    std::string positionValue = "1000";
    std::string leverageType = "isolated";
    std::int64_t leverage = 20;
    std::string rawUsd = "-500"; // equity 500, removable 400
    std::string withdrawable = "250";
    std::optional<std::string> marginMode;
    std::int64_t tableLeverage = 50;
};

// Builds the state by way of JSON, so the account goes through the real parser. "marginUsed" and
// the summary stay fixed whatever the Reading says; the expected limits follow from value and cash
// instead.
IsolatedMarginState marginState(const Reading& r = {}, const std::string& owner = marginKey1Address) {
    const std::string json =
        R"({"assetPositions":[{"position":{"coin":"ETH","szi":")" + r.szi + R"(","entryPx":")" + r.entryPx +
        R"(","positionValue":")" + r.positionValue +
        R"(","unrealizedPnl":"0","returnOnEquity":"0","marginUsed":"500","leverage":{"type":")" + r.leverageType +
        R"(","value":)" + std::to_string(r.leverage) + R"(,"rawUsd":")" + r.rawUsd +
        R"("}}}],"marginSummary":{"accountValue":"1000","totalMarginUsed":"500","totalNtlPos":"1000"},"withdrawable":")" +
        r.withdrawable + R"(","time":1})";
    // The table has a single tier that starts at zero, so one leverage applies to positions of any
    // size.
    return IsolatedMarginState(owner, eth(r.marginMode), AccountState::fromJSON(JSONValue::parse(json)), "default",
                               MarginTable(r.tableLeverage, {{Decimal(0), r.tableLeverage}}));
}

WalletConnection wallet(const std::string& address = marginKey1Address) {
    // The constant UUID makes two wallets with the same address compare equal, which the test of
    // the intent's connection needs.
    return WalletConnection::make(address, 42161, *parseUUIDText("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

IsolatedMarginIntent marginIntent(const std::string& amount, bool adding = true, const IsolatedMarginState& s = marginState(),
                            NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    // The wallet is taken from the state's owner, so the ownership check passes and a test meets
    // just the rule it is about.
    return IsolatedMarginIntent(s, amount, adding, environment, wallet(s.owner), t0);
}

// Returns the text of a refusal, or an empty string when the intent is accepted. The connection is
// passed separately from the state so that it can differ from the owner.
std::string intentError(const IsolatedMarginState& s, const std::string& amount, bool adding,
                        const WalletConnection& connection) {
    try {
        IsolatedMarginIntent(s, amount, adding, NetworkEnvironment::mainnet, connection, t0);
    } catch (const OrderValidationError& e) {
        return e.what();
    }
    return "";
}

// The same convention for a later check of an existing intent against a newer state, with now and
// the maximum age in seconds.
std::string validateError(const IsolatedMarginIntent& i, const IsolatedMarginState& current, double now,
                          double maximumAge = 30) {
    try {
        i.validate(current, now, maximumAge);
    } catch (const OrderValidationError& e) {
        return e.what();
    }
    return "";
}

// A 32-byte big-endian private key whose value is the last byte, so key(1) belongs to
// marginKey1Address.
Bytes key(std::uint8_t last) {
    Bytes k(32, 0);
    k[31] = last;
    return k;
}

Keccak256::Digest keccak(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The EIP-712 digest of an "Agent" document, worked out from the document itself.
EthereumSigning::Word agentDocumentDigest(const JSONValue& typedData) {
    const auto connectionId = bytesFromHex(typedData["message"]["connectionId"].string().value_or(""));
    EXPECT_TRUE(connectionId && connectionId->size() == 32);
    EXPECT_EQ(typedData["primaryType"].string(), std::optional<std::string_view>("Agent"));
    Bytes structData;
    // The struct hash covers the type hash, the hash of the source text and then the connectionId,
    // which enters unhashed because it is already a bytes32.
    for (const auto& part : {keccak("Agent(string source,bytes32 connectionId)"),
                             keccak(typedData["message"]["source"].string().value_or(""))}) {
        structData.insert(structData.end(), part.begin(), part.end());
    }
    structData.insert(structData.end(), connectionId->begin(), connectionId->end());
    const Keccak256::Digest structHash = Keccak256::hash(structData);
    // The signing domain is fixed: it uses chain 1337 on both networks and not the chain id held
    // in the wallet connection.
    const EthereumSigning::Word domain = EthereumSigning::domain("Exchange", 1337);
    // The two prefix bytes of EIP-712. Joining the parts by hand keeps this digest independent of
    // the one the intent computes, so comparing the two means something.
    Bytes data{0x19, 0x01};
    data.insert(data.end(), domain.begin(), domain.end());
    data.insert(data.end(), structHash.begin(), structHash.end());
    return Keccak256::hash(data);
}

// A wallet holding a known key that signs whatever document it is shown, as a wallet would.
class KeyWallet final : public TypedDataSigner {
public:
    explicit KeyWallet(std::uint8_t last) : secret_(key(last)), key_(std::span<const std::uint8_t>(secret_)) {}

    // The parameters are taken by value because a coroutine may run on after the caller's
    // arguments are gone; they then live in its frame.
    Task<WalletSignature> signTypedData(JSONValue typedData, WalletConnection connection,
                                        std::string summary) override {
        shown.push_back(typedData);
        connections.push_back(connection);
        summaries.push_back(summary);
        co_return key_.sign(agentDocumentDigest(typedData));
    }

    // Calls are recorded in order, so the same index in the three lists belongs to one call.
    std::vector<JSONValue> shown;
    std::vector<WalletConnection> connections;
    std::vector<std::string> summaries;

private:
    // Must stay declared before key_: members are initialised in declaration order, and key_ is
    // built from a span over these bytes.
    Bytes secret_;
    EphemeralSigningKey key_;
};

Bytes messagePackText(std::string_view text) {
    Bytes out;
    // MessagePack's short string form keeps the length in the low five bits, so it holds at most
    // 31 bytes: "type" gives 0xa4. A text of 32 bytes would come out as 0xa0, the empty string.
    out.push_back(static_cast<std::uint8_t>(0xa0 | text.size()));
    for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

TEST(IsolatedMarginIntentTests, AmountText) {
    const IsolatedMarginIntent small = marginIntent("0.000001");
    // Units are millionths of a USDC, so this is the smallest amount that can be changed.
    EXPECT_EQ(small.units, 1);
    EXPECT_EQ(small.amount, "0.000001");
    const IsolatedMarginIntent add = marginIntent("1.50");
    // The text is normalised: trailing zeros go here, leading zeros in "0250" below.
    EXPECT_EQ(add.amount, "1.5");
    EXPECT_EQ(add.units, 1'500'000);
    EXPECT_TRUE(add.adding);
    EXPECT_EQ(add.delta(), Decimal::parse("1.5").value());
    EXPECT_EQ(add.resultingEquity(), Decimal::parse("501.5").value());
    EXPECT_EQ(add.createdAt, t0);
    EXPECT_EQ(add.connection, wallet());
    const IsolatedMarginIntent remove = marginIntent("1.50", false);
    // The direction is carried by the sign of units and delta(), while the amount is entered
    // without a sign.
    EXPECT_EQ(remove.units, -1'500'000);
    EXPECT_EQ(remove.delta(), Decimal::parse("-1.5").value());
    EXPECT_EQ(remove.resultingEquity(), Decimal::parse("498.5").value());
    EXPECT_NE(add.id, remove.id);
    EXPECT_EQ(marginIntent("0250").amount, "250");

    // Enough funds that the availability limit cannot hide the range and format rules tested next.
    Reading rich;
    rich.withdrawable = "10000000000000";
    // The largest amount whose units fit a signed 64-bit integer. One millionth more, in the table
    // below, is refused as out of range and does not wrap to a negative number.
    EXPECT_EQ(marginIntent("9223372036854.775807", true, marginState(rich)).units, INT64_MAX);

    struct Case {
        const char* amount;
        const char* text;
    };
    // Zero is well formed but out of range; the other rows besides the overflow break the format.
    // The last one is a digit outside ASCII, which a check by Unicode class would accept.
    const Case cases[] = {
        {"0", rangeText},          {"0.000000", rangeText},     {"9223372036854.775808", rangeText},
        {"1.0000001", formatText}, {".5", formatText},          {"5.", formatText},
        {"-1", formatText},        {"+1", formatText},          {"1,5", formatText},
        {" 1", formatText},        {"1 ", formatText},          {"", formatText},
        {"1e3", formatText},       {"1.5\n", formatText},       {"١", formatText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intentError(marginState(rich), c.amount, true, wallet()), c.text) << c.amount;
    }
}

TEST(IsolatedMarginIntentTests, LiquidationPriceFollowsTheResultingEquity) {
    // Long 2 at a mark of 500 with a single 50x tier (maintenance 1%): equity + 2 (p - 500) = 0.02 p.
    // Adding 1.5 leaves equity 501.5, so p = 498.5 / 1.98; removing 1.5 leaves 498.5, so p = 501.5 / 1.98.
    EXPECT_EQ(marginIntent("1.5").liquidationPrice(), Decimal(24925) / Decimal(99));
    // Removing margin moves the price at which a long is liquidated up towards the mark: about
    // 253.28, against 251.77 after adding.
    EXPECT_EQ(marginIntent("1.5", false).liquidationPrice(), Decimal(25075) / Decimal(99));
}

TEST(IsolatedMarginIntentTests, OnlyTheOwnersWalletMayPrepareAChange) {
    // The amount of 1 is within the limits in both directions, so only the owner check can refuse.
    const IsolatedMarginState s = marginState();
    // Letter case does not matter: the connection keeps a lower-case address.
    EXPECT_EQ(intentError(s, "1", true, wallet("0x7E5F4552091A69125D5DFCB7B8C2659029395BDF")), "");
    // Another wallet is refused for what it is, not as a malformed amount.
    EXPECT_EQ(intentError(s, "1", true, wallet(key2Address)), "The connected wallet does not own this position.");
}

TEST(IsolatedMarginIntentTests, AvailabilityLimitsTheAmount) {
    // Both limits are inclusive: exactly 250 may be added and exactly 400 removed, while one unit
    // more is refused.
    EXPECT_EQ(intentError(marginState(), "250", true, wallet()), "");
    EXPECT_EQ(intentError(marginState(), "250.000001", true, wallet()), addLimitText);
    EXPECT_EQ(intentError(marginState(), "400", false, wallet()), "");
    EXPECT_EQ(intentError(marginState(), "400.000001", false, wallet()), removeLimitText);

    // In this mode nothing can be removed, whatever the equity, but adding works as usual.
    Reading strict;
    strict.marginMode = "strictIsolated";
    EXPECT_EQ(marginState(strict).availableToRemove, Decimal(0));
    EXPECT_EQ(intentError(marginState(strict), "0.000001", false, wallet()), removeLimitText);
    EXPECT_EQ(intentError(marginState(strict), "1", true, wallet()), "");
}

TEST(IsolatedMarginIntentTests, ValidatesAgainstAFreshState) {
    const IsolatedMarginIntent add = marginIntent("100");
    EXPECT_EQ(validateError(add, marginState(), t0), "");
    EXPECT_EQ(validateError(add, marginState(), t0 + 29.999), "");
    // The age must stay below the maximum, so 30 itself is too old.
    EXPECT_EQ(validateError(add, marginState(), t0 + 30), changedText);
    EXPECT_EQ(validateError(add, marginState(), t0 + 119, 120), "");
    // A time before the creation is refused as well; a plain upper limit would take the negative
    // age for a very fresh one.
    EXPECT_EQ(validateError(add, marginState(), t0 - 0.001), changedText);

    // Prices, value and balances may move; what identifies the position may not.
    Reading moved;
    moved.positionValue = "1100";
    // Just covers the 100 to be added, so the next step down by one unit crosses the limit.
    moved.withdrawable = "100";
    EXPECT_EQ(validateError(add, marginState(moved), t0 + 1), "");
    moved.withdrawable = "99.999999";
    EXPECT_EQ(validateError(add, marginState(moved), t0 + 1), addLimitText);

    struct Case {
        const char* name;
        Reading reading;
    };
    // Starts from the default readings each time, so a row differs from the prepared state in
    // exactly one field.
    const auto changed = [](auto change) {
        Reading r;
        change(r);
        return r;
    };
    // Cash is part of what must not change, although it is a balance: the resulting equity shown
    // to the user was worked out from it.
    const Case cases[] = {
        {"size", changed([](Reading& r) { r.szi = "2.5"; })},
        {"entry price", changed([](Reading& r) { r.entryPx = "481"; })},
        {"leverage", changed([](Reading& r) { r.leverage = 10; })},
        {"cash", changed([](Reading& r) { r.rawUsd = "-499"; })},
        {"margin table", changed([](Reading& r) { r.tableLeverage = 40; })},
        {"margin mode", changed([](Reading& r) { r.marginMode = "noCross"; })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validateError(add, marginState(c.reading), t0 + 1), changedText) << c.name;
    }
    // The same size written differently is the same position.
    EXPECT_EQ(validateError(add, marginState(changed([](Reading& r) { r.szi = "2.000"; })), t0 + 1), "");
    EXPECT_EQ(validateError(add, marginState({}, key2Address), t0 + 1), changedText);

    // The removal limit is worked out again from the newer state. 300 was within the 400 of the
    // default state, and the two states below put it under and over the limit.
    const IsolatedMarginIntent remove = marginIntent("300", false);
    Reading higher;
    higher.positionValue = "1300"; // equity 800, required 130: 670 removable
    EXPECT_EQ(validateError(remove, marginState(higher), t0 + 1), "");
    Reading poorer;
    poorer.positionValue = "700"; // equity 200, required 70: 130 removable
    EXPECT_EQ(validateError(remove, marginState(poorer), t0 + 1), removeLimitText);
}

TEST(IsolatedMarginIntentTests, ActionEncoding) {
    const IsolatedMarginIntent add = marginIntent("1.5");
    // A MessagePack map of four pairs, which keeps its keys in the order in which they are
    // written.
    Bytes expected{0x84};
    const auto append = [&expected](const Bytes& part) { expected.insert(expected.end(), part.begin(), part.end()); };
    append(messagePackText("type"));
    append(messagePackText("updateIsolatedMargin")); // 20 bytes: fixstr b4
    append(messagePackText("asset"));
    // Numbers up to 127 are a single byte, the value itself.
    append({0x05});
    append(messagePackText("isBuy"));
    // MessagePack's true; false would be 0xc2.
    append({0xc3});
    append(messagePackText("ntli"));
    // 0xce announces an unsigned 32-bit integer, big-endian: 0x0016e360 is 1,500,000.
    append({0xce, 0x00, 0x16, 0xe3, 0x60});
    // Guards the helper: after the map byte and the five bytes of "type" comes the header of the
    // 20-byte name, 0xa0 | 20.
    ASSERT_EQ(expected[6], 0xb4);
    EXPECT_EQ(hex(add.action().messagePack()), hex(expected));
    EXPECT_EQ(add.action().jsonData(), R"({"type":"updateIsolatedMargin","asset":5,"isBuy":true,"ntli":1500000})");

    // A removal: "ntli" negative as int 32; a short: "isBuy" false whatever the direction.
    const Bytes removal = marginIntent("1.5", false).action().messagePack();
    ASSERT_GE(removal.size(), 5u);
    // 0xd2 announces a signed 32-bit integer; 0xffe91ca0 is -1,500,000 in two's complement.
    EXPECT_EQ(hex(Bytes(removal.end() - 5, removal.end())), "0xd2ffe91ca0");
    Reading shortPosition;
    // A short has a negative size and positive cash. Its equity is cash less value, 1500 - 1000 =
    // 500, the same as that of the default long.
    shortPosition.szi = "-2";
    shortPosition.rawUsd = "1500";
    EXPECT_EQ(marginIntent("1.5", false, marginState(shortPosition)).action().jsonData(),
              R"({"type":"updateIsolatedMargin","asset":5,"isBuy":false,"ntli":-1500000})");
    EXPECT_EQ(marginIntent("1.5", true, marginState(shortPosition)).action().jsonData(),
              R"({"type":"updateIsolatedMargin","asset":5,"isBuy":false,"ntli":1500000})");
}

TEST(IsolatedMarginIntentTests, DigestIsThatOfTheTypedDataTheWalletSigns) {
    for (const NetworkEnvironment environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        const IsolatedMarginIntent change = marginIntent("1.5", true, marginState(), environment);
        const JSONValue document = change.typedData(nonce, expiry);
        EXPECT_EQ(document["message"]["source"].string(),
                  std::optional<std::string_view>(environment == NetworkEnvironment::mainnet ? "a" : "b"));
        // The action hash: msgpack, nonce, no vault, then the expiry.
        Bytes hashed = change.action().messagePack();
        // The integers are written as 8 bytes, big-endian. As the nonce and expiry are hashed
        // together with the action, changing one of them gives another connectionId and with it
        // another digest.
        for (const Bytes& part : {WireValue::bigEndian(nonce, 8), Bytes{0x00, 0x00}, WireValue::bigEndian(expiry, 8)}) {
            hashed.insert(hashed.end(), part.begin(), part.end());
        }
        EXPECT_EQ(document["message"]["connectionId"].string(),
                  std::optional<std::string_view>(hex(Keccak256::hash(hashed))));
        // request() checks signatures against digest(), while a wallet signs the document. If the
        // two differed, the owner's own signature would be refused.
        EXPECT_EQ(hex(change.digest(nonce, expiry)), hex(agentDocumentDigest(document)));
    }
}

TEST(IsolatedMarginIntentTests, OnlyTheOwnersSignatureMakesARequest) {
    const Bytes k1 = key(1);
    const EphemeralSigningKey signer{std::span<const std::uint8_t>(k1)};
    // Ties the address constant to key 1; without this match the refusals below would prove
    // nothing.
    ASSERT_EQ(signer.address(), marginKey1Address);

    const IsolatedMarginIntent mine = marginIntent("1.5");
    const WalletSignature signature = signer.sign(mine.digest(nonce, expiry));
    // The signer is recovered from the digest of this action, nonce and expiry and must be the
    // owner of the position before a body is returned.
    const std::string body = mine.request(signature, nonce, expiry);
    EXPECT_EQ(body, R"({"action":{"type":"updateIsolatedMargin","asset":5,"isBuy":true,"ntli":1500000},"nonce":)" +
                        std::to_string(nonce) + R"(,"signature":{"r":")" + signature.r + R"(","s":")" + signature.s +
                        R"(","v":)" + std::to_string(signature.v) + R"(},"expiresAfter":)" + std::to_string(expiry) +
                        "}");

    // Returns the text of a refusal, or an empty string when a request is made, and checks the
    // kind of error on the way.
    const auto refusal = [](const IsolatedMarginIntent& i, const WalletSignature& s, std::uint64_t n,
                            std::uint64_t e) -> std::string {
        try {
            i.request(s, n, e);
        } catch (const WalletError& error) {
            EXPECT_EQ(error.errorCase(), WalletError::Case::invalid);
            return error.what();
        }
        return "";
    };
    // Key 1's signature for another owner's position.
    const IsolatedMarginIntent theirs = marginIntent("1.5", true, marginState({}, key2Address));
    EXPECT_EQ(refusal(theirs, signer.sign(theirs.digest(nonce, expiry)), nonce, expiry), mismatchText);
    // Signed for another nonce or expiry.
    EXPECT_EQ(refusal(mine, signature, nonce + 1, expiry), mismatchText);
    // A signature checked against another digest still recovers some address, just not the
    // owner's. That is why these cases end in the mismatch text and not in a recovery error.
    EXPECT_EQ(refusal(mine, signature, nonce, expiry + 1), mismatchText);
    // Signed on the other network: "a" and "b" give different digests.
    const IsolatedMarginIntent onTestnet = marginIntent("1.5", true, marginState(), NetworkEnvironment::testnet);
    EXPECT_EQ(refusal(onTestnet, signature, nonce, expiry), mismatchText);
    EXPECT_EQ(refusal(mine, signer.sign(onTestnet.digest(nonce, expiry)), nonce, expiry), mismatchText);
    // The counterpart to the two refusals above: the same intent and key are accepted once the
    // signature is made for the intent's own network.
    EXPECT_EQ(refusal(onTestnet, signer.sign(onTestnet.digest(nonce, expiry)), nonce, expiry), "");
    // A signature that recovers nothing keeps the signing error's own text.
    WalletSignature broken = signature;
    // Outside the accepted 27 to 30, so recovery fails before there is an address to compare.
    broken.v = 31;
    EXPECT_EQ(refusal(mine, broken, nonce, expiry), "Unable to verify wallet signature");
}

TEST(IsolatedMarginIntentTests, TheWalletSignsAndTheCheckedRequestIsPosted) {
    HTTPTestServer server;
    server.setDefault(HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})"));
    HTTPTransportOptions options;
    // Bounds the wait, so a server that does not answer fails the test and does not hang it.
    options.timeLimit = std::chrono::seconds(5);
    // The environment is testnet, but the options direct the calls to the loopback server.
    const auto api = VeltraneAPI::create(NetworkEnvironment::testnet, HTTPTransport(options),
                                         VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});

    const IsolatedMarginIntent change = marginIntent("1.5", false, marginState(), NetworkEnvironment::testnet);
    const auto ownerWallet = std::make_shared<KeyWallet>(1);
    const WalletSignature signature =
        runTask(signIsolatedMargin(ownerWallet, change, nonce, expiry, "Remove 1.5 USDC from ETH"));
    // Asserted first because the next line reads element 0.
    ASSERT_EQ(ownerWallet->shown.size(), 1u);
    EXPECT_EQ(ownerWallet->shown[0], change.typedData(nonce, expiry));
    EXPECT_EQ(ownerWallet->connections.at(0), change.connection);
    EXPECT_EQ(ownerWallet->summaries.at(0), "Remove 1.5 USDC from ETH");

    const std::string body = change.request(signature, nonce, expiry);
    const JSONValue reply = runTask(api->exchange(body));
    EXPECT_EQ(reply["status"].string(), std::optional<std::string_view>("ok"));
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].target, "/exchange");
    // The body must arrive byte for byte as request() made it, with no second serialisation on the
    // way.
    EXPECT_EQ(server.received()[0].body, body);
    // Keys in the order action, nonce, signature, expiresAfter.
    const std::string sent = server.received()[0].body;
    EXPECT_EQ(sent.find(R"({"action":{"type":)"), 0u);
    EXPECT_LT(sent.find(R"("nonce":)"), sent.find(R"("signature":{"r":)"));
    EXPECT_LT(sent.find(R"("signature":)"), sent.find(R"("expiresAfter":)"));
    const JSONValue posted = JSONValue::parse(sent);
    // The signed number survives the trip: a removal stays negative.
    EXPECT_EQ(posted["action"]["ntli"].int64(), -1'500'000);
    EXPECT_EQ(posted["nonce"].int64(), static_cast<std::int64_t>(nonce));
    EXPECT_EQ(posted["expiresAfter"].int64(), static_cast<std::int64_t>(expiry));

    // Another wallet's signature never becomes a request, so nothing more is posted.
    const auto otherWallet = std::make_shared<KeyWallet>(2);
    // Signing itself succeeds, as signIsolatedMargin returns what the wallet gives. The owner
    // check lies in request(), so a signature has to pass through it before anything is posted.
    const WalletSignature foreign = runTask(signIsolatedMargin(otherWallet, change, nonce, expiry, "Remove"));
    EXPECT_THROW(change.request(foreign, nonce, expiry), WalletError);
    EXPECT_EQ(server.received().size(), 1u);
}

} // namespace
} // namespace veltrane
