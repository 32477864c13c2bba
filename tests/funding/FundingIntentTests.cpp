// The wallet-signed funding intents: the spot/perpetual transfer, the withdrawal and the two sends, and
// the token list they name. Digests and signatures are checked against ethers (tests/browser).

#include "VeltraneCore/funding/ArbitrumBridge.h"
#include "VeltraneCore/funding/BalanceTransferIntent.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane {
namespace {

using test::failure;

constexpr const char* kDestination = "0x1234567890abcdef1234567890abcdef12345678";
// Fits a signed 64-bit integer, as the tests need when they compare it with JSON numbers through a
// cast to int64.
constexpr std::uint64_t kNonce = 1'700'000'000'123;
// This is 2^63 - 1, the top of the signed 64-bit range. Adding 1 is still well defined in uint64_t
// and gives the first refused value; the tests use the same bound for chain ids.
constexpr std::uint64_t kLargestNonce = 9'223'372'036'854'775'807ULL;

// A fixed key makes the address, the digests and the signatures the same on each run. The first
// byte keeps it well below the order of the curve and different from a plain repeated byte.
Bytes intentKey() {
    Bytes key(32, 0x22);
    key[0] = 0x03;
    return key;
}

// A second valid key, used to sign the right digest with the wrong wallet.
Bytes otherKey() { return Bytes(32, 0x07); }

using test::usdc;

using test::failureText;

// ---- Balance transfer ----

TEST(BalanceTransferIntent, AmountsAccountsAndChains) {
    ManualClock clock;
    const std::string amountText = "Enter a positive USDC amount within the available balance, with at most six decimals";
    const std::string accountText = "Invalid transfer account or chain";
    struct Case {
        std::string owner;
        std::string amount;
        std::uint64_t chain;
        std::string available;
        std::string expected;  // an error text, or "=" followed by the stored amount
    };
    const std::string owner = test::kOwner;
    // Amounts must be plain digits with a digit on both sides of any point: signs, spaces, commas
    // and exponents are refused. Accepted text is normalised, so "0007.50" is stored as 7.5 and
    // "5.000000" as 5. The whole balance may be moved, while 12.345679 of 12.345678 is one
    // millionth too much. A chain id runs from 1 to 2^63 - 1, and an owner needs the 0x prefix and
    // exactly 40 digits.
    const Case cases[] = {
        {owner, "0", 42161, "100", amountText},
        {owner, "0.0", 42161, "100", amountText},
        {owner, ".5", 42161, "100", amountText},
        {owner, "5.", 42161, "100", amountText},
        {owner, "1.1234567", 42161, "100", amountText},
        {owner, "1,5", 42161, "100", amountText},
        {owner, "1e3", 42161, "100", amountText},
        {owner, " 5", 42161, "100", amountText},
        {owner, "+5", 42161, "100", amountText},
        {owner, "5.000000", 42161, "100", "=5"},
        {owner, "0007.50", 42161, "100", "=7.5"},
        {owner, "0.000001", 42161, "100", "=0.000001"},
        {owner, "12.345678", 42161, "12.345678", "=12.345678"},
        {owner, "12.345679", 42161, "12.345678", amountText},
        {"0x" + std::string(39, 'a'), "1", 42161, "100", accountText},
        {"0x" + std::string(41, 'a'), "1", 42161, "100", accountText},
        {std::string(40, 'a'), "1", 42161, "100", accountText},
        {owner, "1", 0, "100", accountText},
        {owner, "1", kLargestNonce + 1, "100", accountText},
        {"0x52908400098527886E0F7030069857D2E4169EE7", "1", kLargestNonce, "100", "=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner + " " + c.amount);
        // Stays empty when the constructor throws, so the accepted branch must first assert that
        // there was no error before it reads the intent.
        std::optional<BalanceTransferIntent> intent;
        const auto error = failureText([&] {
            intent.emplace(c.owner, c.amount, true, NetworkEnvironment::mainnet, c.chain, *Decimal::parse(c.available), clock);
        });
        if (c.expected.starts_with("=")) {
            ASSERT_EQ(error, "");
            EXPECT_EQ(intent->amount(), c.expected.substr(1));
            // The last case passes the owner with capital letters, so this also checks that the
            // address is stored in lower case.
            EXPECT_EQ(intent->owner(), test::kOwner);
        } else {
            EXPECT_EQ(error, c.expected);
        }
    }
}

TEST(BalanceTransferIntent, ValidationAgeAndBalance) {
    // The second argument is the monotonic reading in seconds. The preview is made at 500, and the
    // ages below are counted from there.
    ManualClock clock(1'700'000'000'000, 500);
    const BalanceTransferIntent intent(test::kOwner, "10", false, NetworkEnvironment::testnet, 421614, Decimal(10), clock);
    EXPECT_NO_THROW(intent.validate(Decimal(10), clock, 30));
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(9), clock, 30); }), "Available balance changed. Create a new preview.");
    clock.advance(std::chrono::seconds(30));
    // At 530 the preview is exactly 30 seconds old and already refused, so the age must be
    // strictly below the limit. The balance of 9 is too low as well, yet the expiry text is the
    // one reported, which fixes the order of the two checks.
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(9), clock, 30); }), "Transfer preview expired. Create a new preview.");
    EXPECT_NO_THROW(intent.validate(Decimal(10), clock, 120));
    // A reading before the preview was made gives an age of -1 second. That counts as expired, not
    // as very fresh.
    ManualClock earlier(1'700'000'000'000, 499);
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(10), earlier, 30); }), "Transfer preview expired. Create a new preview.");
}

TEST(BalanceTransferIntent, WireFormsAndSigner) {
    ManualClock clock;
    const EphemeralSigningKey owner(intentKey());
    const BalanceTransferIntent intent(owner.address(), "7.50", true, NetworkEnvironment::mainnet, 42161, Decimal(10), clock);
    // The whole text is compared because the order of the members is part of the expected form.
    // The amount appears normalised, 7.5 for the entered 7.50, and chain 42161 is written in
    // hexadecimal as 0xa4b1.
    EXPECT_EQ(intent.action(kNonce).jsonData(),
              R"({"type":"usdClassTransfer","veltraneChain":"Mainnet","signatureChainId":"0xa4b1","amount":"7.5","toPerp":true,"nonce":1700000000123})");
    // The nonce limit is enforced by typedData alone: 2^63 is refused there, while action and
    // digest accept the same nonce without throwing.
    EXPECT_EQ(failureText([&] { intent.typedData(kLargestNonce + 1); }), "Invalid transfer nonce");
    EXPECT_NO_THROW(intent.typedData(kLargestNonce));
    EXPECT_NO_THROW(intent.action(kLargestNonce + 1));
    EXPECT_NO_THROW(intent.digest(kLargestNonce + 1));

    const auto signature = owner.sign(intent.digest(kNonce));
    const JSONValue body = JSONValue::parse(intent.request(signature, kNonce));
    EXPECT_EQ(body["nonce"], JSONValue(static_cast<std::int64_t>(kNonce)));
    EXPECT_EQ(body["action"]["nonce"], JSONValue(static_cast<std::int64_t>(kNonce)));
    EXPECT_EQ(body["signature"]["r"], JSONValue(signature.r));
    // The body holds action, nonce and signature and nothing else, so a member added by mistake
    // fails here.
    EXPECT_EQ(body.object().size(), 3u);

    const EphemeralSigningKey other(otherKey());
    // request checks the signature against the digest for the nonce it is given. Another key fails
    // on the right digest, and the owner's own signature fails once the nonce moves by one, since
    // that changes the digest.
    EXPECT_EQ(failureText([&] { intent.request(other.sign(intent.digest(kNonce)), kNonce); }),
              "Transfer signature does not match the connected wallet");
    EXPECT_EQ(failureText([&] { intent.request(signature, kNonce + 1); }),
              "Transfer signature does not match the connected wallet");
}

TEST(BalanceTransferIntent, AvailableFromTheVenueReplies) {
    AccountState account;
    const auto spot = [](const std::string& balances) { return JSONValue::parse(R"({"balances": )" + balances + "}"); };
    struct Case {
        std::string spot;
        std::string expected;  // a decimal, or an error text
    };
    // The spendable amount is total minus hold, 12.5 - 2 = 10.5, and never drops below zero: a
    // total of 1 with a hold of 2 gives 0. An entry counts only when its coin is USDC and its
    // token index is 0, which may arrive as a number, as text or as 0.0. Other entries are
    // skipped, even one that is not an object, and no match means 0. A negative or absent figure
    // in the matching entry is an error rather than a zero balance.
    const Case cases[] = {
        {R"([{"coin": "USDC", "token": 0, "total": "12.5", "hold": "2"}])", "10.5"},
        {R"([{"coin": "USDC", "token": "0", "total": "12.5", "hold": "2"}])", "10.5"},
        {R"([{"coin": "USDC", "token": 0.0, "total": "12.5", "hold": "2"}])", "10.5"},
        {R"([7, {"coin": "HYPE", "token": 0, "total": "9", "hold": "0"}, {"coin": "USDC", "token": 0, "total": "3", "hold": "0"}])", "3"},
        {R"([{"coin": "USDC", "token": 5, "total": "12.5", "hold": "2"}])", "0"},
        {R"([])", "0"},
        {R"([{"coin": "USDC", "token": 0, "total": "1", "hold": "2"}])", "0"},
        {R"([{"coin": "USDC", "token": 0, "total": "-1", "hold": "0"}])", "Invalid available USDC balance"},
        {R"([{"coin": "USDC", "token": 0, "total": "1", "hold": -0.5}])", "Invalid available USDC balance"},
        {R"([{"coin": "USDC", "token": 0, "hold": "0"}])", "Invalid available USDC balance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spot);
        Decimal result;
        const auto error = failure<APIError>([&] { result = BalanceTransferIntent::available(true, spot(c.spot), account); });
        // The expected text serves two purposes: if it parses as a decimal it is the result,
        // otherwise it is the error message.
        if (Decimal::parse(c.expected)) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(result, *Decimal::parse(c.expected));
        } else {
            EXPECT_EQ(error, c.expected);
        }
    }
    // A reply in which balances is absent or not an array is an error, unlike the empty array
    // above, which is a real balance of zero.
    for (const auto* reply : {"[]", "{}", R"({"balances": {}})"}) {
        EXPECT_EQ(failure<APIError>([&] { BalanceTransferIntent::available(true, JSONValue::parse(reply), account); }),
                  "Missing spot balances");
    }
    account.withdrawable = "4.25";
    // A transfer out of Perp takes its limit from the account's withdrawable figure. The null spot
    // reply shows that this direction does not need one.
    EXPECT_EQ(BalanceTransferIntent::available(false, JSONValue(), account), *Decimal::parse("4.25"));
    account.withdrawable = "-1";
    EXPECT_EQ(failure<APIError>([&] { BalanceTransferIntent::available(false, JSONValue(), account); }),
              "Invalid withdrawable balance");
}

// ---- Tokens ----

TEST(FundingToken, Checks) {
    const std::string refused = "Invalid transfer token metadata. Refresh balances.";
    struct Case {
        std::int64_t index;
        std::string name;
        std::string id;
        int decimals;
        bool accepted;
    };
    // The pairs mark the limits: a name of 64 characters passes and 65 fails, 18 decimals pass and
    // 19 fail, and an id takes 1 to 32 hexadecimal digits after 0x. A colon in a name is refused
    // because the wire name joins name and id with one, so "A:B" would give "A:B:0xab". A name
    // with outer spaces passes, but a blank one does not.
    const Case cases[] = {
        {1, " PURR ", "0xAB", 18, true},
        {1, "   ", "0xab", 6, false},
        {1, "A:B", "0xab", 6, false},
        {1, std::string(64, 'x'), "0xab", 6, true},
        {1, std::string(65, 'x'), "0xab", 6, false},
        {1, "Tab\tName", "0xab", 6, false},
        {1, "PURR", "0xab", 19, false},
        {1, "PURR", "0xab", -1, false},
        {-1, "PURR", "0xab", 6, false},
        {1, "PURR", "0x", 6, false},
        {1, "PURR", "0x" + std::string(32, 'f'), 6, true},
        {1, "PURR", "0x" + std::string(33, 'f'), 6, false},
        {1, "PURR", "ab", 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.id);
        std::optional<FundingToken> token;
        const auto error = failure<WalletError>([&] { token.emplace(c.index, c.name, c.id, c.decimals); });
        EXPECT_EQ(error, c.accepted ? "" : refused);
        if (token) {
            // The name is kept exactly as given, spaces included; only the id is changed, to lower
            // case.
            EXPECT_EQ(token->name(), c.name);
        }
    }
    EXPECT_EQ(FundingToken(1, "PURR", "0xAB", 6).tokenID(), "0xab");
    EXPECT_EQ(FundingToken(0, "USDC", "0xabc", 8).wireName(), "USDC:0xabc");
}

TEST(FundingToken, ParsesTheSpotMetadata) {
    const auto parse = [](const std::string& tokens) { return FundingToken::parse(JSONValue::parse(R"({"tokens": )" + tokens + "}")); };
    // The index may come as text and the decimals as 5.0, as long as both stand for whole numbers.
    // Unknown members such as other are ignored.
    const auto list = parse(R"([{"index": 0, "name": "USDC", "tokenId": "0xAB", "weiDecimals": 8, "other": 1},
                                {"index": "1", "name": "PURR", "tokenId": "0x2", "weiDecimals": 5.0}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], FundingToken(0, "USDC", "0xab", 8));
    EXPECT_EQ(list[1], FundingToken(1, "PURR", "0x2", 5));
    EXPECT_TRUE(parse("[]").empty());
    struct Case {
        std::string tokens;
        std::string expected;
    };
    // Duplicates are found by value, not by spelling: 0x1 and 0x01 are the same id, so the list is
    // ambiguous even though the texts differ. A repeated index is refused in the same way. A
    // member that is absent or has the wrong type makes the entry incomplete, while "A:B" has the
    // right type and is turned down by the token's own checks, hence the other message.
    const Case cases[] = {
        {R"([{"index": 0, "name": "A", "tokenId": "0x1", "weiDecimals": 8}, {"index": 1, "name": "B", "tokenId": "0x01", "weiDecimals": 8}])",
         "Ambiguous transfer token metadata"},
        {R"([{"index": 0, "name": "A", "tokenId": "0x1", "weiDecimals": 8}, {"index": 0, "name": "B", "tokenId": "0x2", "weiDecimals": 8}])",
         "Ambiguous transfer token metadata"},
        {R"([{"index": 0, "name": "A", "tokenId": "0x1"}])", "Incomplete transfer token metadata"},
        {R"([{"index": 0.5, "name": "A", "tokenId": "0x1", "weiDecimals": 8}])", "Incomplete transfer token metadata"},
        {R"([{"index": 0, "name": 5, "tokenId": "0x1", "weiDecimals": 8}])", "Incomplete transfer token metadata"},
        {R"([{"index": 0, "name": "A:B", "tokenId": "0x1", "weiDecimals": 8}])", "Invalid transfer token metadata. Refresh balances."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureText([&] { parse(c.tokens); }), c.expected) << c.tokens;
    // Metadata without a tokens array is an APIError with its own text, so it cannot be taken for
    // an empty token list, which is valid.
    for (const auto* meta : {"[]", "{}", R"({"tokens": {}})"}) {
        EXPECT_EQ(failure<APIError>([&] { FundingToken::parse(JSONValue::parse(meta)); }),
                  "Transfer token metadata is unavailable");
    }
}

// ---- Withdrawals and sends ----

struct IntentCase {
    // The defaults describe a valid withdrawal, and a test names just the fields it changes.
    // Designated initialisers must follow the order of declaration here, so moving a field breaks
    // the cases that use it.
    FundingOperation operation = FundingOperation::withdraw;
    FundingSource source = FundingSource::perp;
    std::string owner = test::kOwner;
    std::string destination = kDestination;
    std::string amount = "2";
    std::optional<FundingToken> token = std::nullopt;
    std::uint64_t chain = 42161;
    // Equal to the default amount, so a case that raises the amount must raise this too unless it
    // wants the balance refusal.
    std::string available = "2";

    // The environment is fixed to mainnet whatever the chain is, which lets a test see that the
    // two are written independently. An absent token means USDC.
    FundingIntent make(const Clock& clock) const {
        return FundingIntent(owner, destination, amount, operation, source, token ? *token : usdc(),
                             NetworkEnvironment::mainnet, chain, *Decimal::parse(available), clock);
    }
};

TEST(FundingIntent, BuildingRefusals) {
    ManualClock clock;
    const std::string address = "Enter a valid receiving address and connect the sending wallet.";
    const std::string perpOnly = "Arbitrum withdrawal uses perpetual USDC. Transfer spot USDC to Perp first.";
    const std::string exceeds = "The amount exceeds the available balance or does not cover the estimated withdrawal fee.";
    const std::string precision = "Enter an exact positive amount within the token's decimal precision.";
    const FundingToken purr(1, "PURR", "0x2", 8);
    const std::string upperOwner = "0x52908400098527886E0F7030069857D2E4169EE7";
    struct Case {
        const char* name;
        IntentCase input;
        std::string expected;
    };
    // A withdrawal must exceed the fee of 1: exactly 1 is refused and 1.000001 passes. Withdrawing
    // to one's own address is allowed but sending there is not, and capitals do not hide the
    // match. A withdrawal takes six decimals although the USDC token has eight, and a send takes
    // as many as its token. Written digits count, so 0.0000010 has seven. It is also below the
    // fee, yet the precision text comes back, so precision is checked first.
    const Case cases[] = {
        {"withdrawal of 1", {.amount = "1", .available = "5"}, exceeds},
        {"withdrawal of 1.000001", {.amount = "1.000001", .available = "5"}, ""},
        {"withdrawal of 2 of 2", {}, ""},
        {"above available", {.amount = "2.000001"}, exceeds},
        {"withdrawal to the owner", {.destination = upperOwner}, ""},
        {"send to the owner", {.operation = FundingOperation::send, .destination = upperOwner}, address},
        {"zero destination", {.destination = "0x" + std::string(40, '0')}, address},
        {"short owner", {.owner = "0x1234"}, address},
        {"chain 0", {.chain = 0}, address},
        {"chain 2^63", {.chain = kLargestNonce + 1}, address},
        {"negative available", {.available = "-1"}, address},
        {"withdrawal from spot", {.source = FundingSource::spot, .token = purr}, perpOnly},
        {"perp send of another token", {.operation = FundingOperation::send, .token = purr}, perpOnly},
        {"perp send of a USDC renamed", {.operation = FundingOperation::send, .token = FundingToken(0, "usdc", "0x1", 8)}, perpOnly},
        {"0.0000010 with 6 decimals", {.amount = "0.0000010", .available = "5"}, precision},
        {"withdrawal of 7 decimals", {.amount = "1.1234567", .available = "5"}, precision},
        {"usdSend with 8 decimals", {.operation = FundingOperation::send, .amount = "1.12345678", .available = "5"}, ""},
        {"spotSend of 9 decimals", {.operation = FundingOperation::send, .source = FundingSource::spot, .amount = "1.123456789", .token = purr, .available = "5"}, precision},
        {"zero", {.amount = "0.000", .available = "5"}, "Amount must be greater than zero."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureText([&] { c.input.make(clock); }), c.expected) << c.name;

    const auto withdrawal = IntentCase{}.make(clock);
    // With the fee of 1, the default withdrawal of 2 leaves 2 - 1 = 1 to receive.
    EXPECT_EQ(withdrawal.estimatedReceived(), Decimal(1));
    EXPECT_EQ(withdrawal.estimatedFee(), Decimal(1));
    EXPECT_EQ(withdrawal.destination(), kDestination);
}

TEST(FundingIntent, Revalidation) {
    ManualClock clock(1'700'000'000'000, 100);
    const auto intent = IntentCase{.available = "10"}.make(clock);
    const std::string changed = "Transfer balance, token or preview changed. Create a fresh preview.";
    // The intent was made with 10 available and still passes with 2, because the current balance
    // only has to cover the amount of 2; it need not match the earlier one.
    EXPECT_NO_THROW(intent.validate(Decimal(2), usdc(), clock, 30));
    // The age is zero and so is the limit. The refusal again shows that the age must be strictly
    // less than the limit.
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(2), usdc(), clock, 0); }), changed);
    EXPECT_EQ(failureText([&] { intent.validate(*Decimal::parse("1.999999"), usdc(), clock, 30); }), changed);
    // Same index, name and id, but 6 decimals instead of 8: the token must match in full, because
    // its decimals decide which amounts are exact.
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(2), FundingToken(0, "USDC", "0x6d1e7cde53ba9467b783cb7c530ce054", 6), clock, 30); }), changed);
    ManualClock before(1'700'000'000'000, 99);
    // The clock reads 99 and the preview was made at 100, so the negative age is refused. All
    // refusals share one text, which means each call here must have a single cause.
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(2), usdc(), before, 30); }), changed);
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(failureText([&] { intent.validate(Decimal(2), usdc(), clock, 30); }), changed);
}

TEST(FundingIntent, WireForms) {
    ManualClock clock;
    const FundingToken purr(1, "PURR", "0xc1fb593aeffbeb02f85e0308e9956a90", 5);
    const auto send = IntentCase{.operation = FundingOperation::send, .chain = 421614}.make(clock);
    // veltraneChain comes from the environment and signatureChainId from the wallet's chain:
    // 421614 is written as 0x66eee beside Mainnet. A send names its nonce time, where a balance
    // transfer names it nonce.
    EXPECT_EQ(send.action(kNonce).jsonData(),
              R"({"type":"usdSend","veltraneChain":"Mainnet","signatureChainId":"0x66eee","destination":"0x1234567890abcdef1234567890abcdef12345678","amount":"2","time":1700000000123})");
    EXPECT_EQ(send.typedData(kNonce)["domain"]["chainId"], JSONValue(421614));
    EXPECT_EQ(send.action(kNonce).mapEntries()->size(), 6u);
    const auto spot = IntentCase{.operation = FundingOperation::send, .source = FundingSource::spot, .amount = "3.5", .token = purr, .available = "4"}.make(clock);
    // Kept in a variable because mapEntries returns a pointer, and the entries it points to must
    // outlive the checks below.
    const WireValue spotAction = spot.action(kNonce);
    const auto* entries = spotAction.mapEntries();
    // One entry more than the six of usdSend: the token, in fifth place, written as name and id
    // joined by a colon.
    ASSERT_EQ(entries->size(), 7u);
    EXPECT_EQ((*entries)[4].key, "token");
    EXPECT_EQ(*(*entries)[4].value.stringValue(), "PURR:0xc1fb593aeffbeb02f85e0308e9956a90");
    EXPECT_EQ((*entries)[0].value, WireValue::string("spotSend"));
    EXPECT_EQ(IntentCase{}.make(clock).action(1).jsonData().substr(0, 22), R"({"type":"withdraw3","v)");
    EXPECT_EQ(failureText([&] { send.typedData(kLargestNonce + 1); }), "Invalid funding nonce.");

    const EphemeralSigningKey owner(intentKey());
    const auto mine = IntentCase{.operation = FundingOperation::send, .owner = owner.address()}.make(clock);
    const auto signature = owner.sign(mine.digest(kNonce));
    const JSONValue body = JSONValue::parse(mine.request(signature, kNonce));
    EXPECT_EQ(body["nonce"], JSONValue(static_cast<std::int64_t>(kNonce)));
    EXPECT_EQ(body["action"]["time"], JSONValue(static_cast<std::int64_t>(kNonce)));
    const std::string mismatch = "Funding signature does not match the reviewed sending wallet.";
    const EphemeralSigningKey other(otherKey());
    EXPECT_EQ(failureText([&] { mine.request(other.sign(mine.digest(kNonce)), kNonce); }), mismatch);
    // A nonce over the limit is reported by request as a signature mismatch, not with the nonce
    // text that typedData gives.
    EXPECT_EQ(failureText([&] { mine.request(signature, kLargestNonce + 1); }), mismatch);
}

// A wall clock set back cannot make an old preview young: the age is measured on the receipt clock.
TEST(FundingIntents, AgeIsMeasuredOnTheReceiptClock) {
    ManualClock clock(1'700'000'000'000, 100);
    const BalanceTransferIntent transfer(test::kOwner, "5", true, NetworkEnvironment::mainnet, 42161, Decimal(10), clock);
    const auto withdrawal = IntentCase{}.make(clock);
    const BridgeDepositIntent deposit(test::kOwner, "12.5", NetworkEnvironment::mainnet, clock);
    // Built from the deposit's own route and transaction, so that nothing but the age can make the
    // validation below fail; the last check of this test passes with the same snapshot.
    const BridgeDepositSnapshot snapshot{test::kOwner, deposit.route(), deposit.transaction(), Decimal(100),
                                         Decimal(1'000'000), Decimal(1), Decimal(1), 125};
    const auto connection = WalletConnection::make(test::kOwner, 42161, randomUUID());
    // The receipt clock now reads 135, which makes the previews 35 seconds old against a limit of
    // 30. An age taken from the wall clock would come out as -20 seconds once it is set back.
    clock.advance(std::chrono::seconds(35));
    clock.setWallMilliseconds(clock.wallMilliseconds() - 55'000);  // 20 s before the previews were made
    EXPECT_EQ(failureText([&] { transfer.validate(Decimal(10), clock, 30); }), "Transfer preview expired. Create a new preview.");
    EXPECT_EQ(failureText([&] { withdrawal.validate(Decimal(2), usdc(), clock, 30); }),
              "Transfer balance, token or preview changed. Create a fresh preview.");
    EXPECT_EQ(failureText([&] { deposit.validate(snapshot, connection, clock, 30); }),
              "Deposit wallet, network or preview changed. Create a fresh preview.");
    // The same previews pass at 29 s on the receipt clock, whatever the wall clock says.
    ManualClock early(1'000'000'000'000, 129);
    EXPECT_NO_THROW(transfer.validate(Decimal(10), early, 30));
    EXPECT_NO_THROW(withdrawal.validate(Decimal(2), usdc(), early, 30));
    EXPECT_NO_THROW(deposit.validate(snapshot, connection, early, 30));
}

// ---- Against ethers ----

TEST(FundingOracle, DigestsSignaturesAndChecksumsMatchEthers) {
    // Without ethers the test fails instead of being skipped, so an incomplete setup cannot pass
    // unnoticed.
    ASSERT_TRUE(test::ethersInstalled()) << "ethers is not installed; run scripts/install-deps (npm ci in tests/browser)";
    ManualClock clock;
    const EphemeralSigningKey owner(intentKey());
    const FundingToken purr(1, "PURR", "0xc1fb593aeffbeb02f85e0308e9956a90", 5);

    // One signed action in both forms: the plain message for the script, and the document and
    // digest that our code made. request keeps the intent and its nonce by value, so the check
    // after the script can build the body without knowing the intent's type.
    struct Signed {
        std::string primaryType;
        std::uint64_t chain;
        JSONValue message;
        JSONValue typedData;
        EthereumSigning::Word digest;
        std::function<std::string(const WalletSignature&)> request;
    };
    std::vector<Signed> cases;
    // The two transfers differ in direction, environment, chain, amount and nonce. The second
    // takes the extremes, the smallest amount of 0.000001 and the largest nonce.
    for (const bool toPerp : {true, false}) {
        const BalanceTransferIntent transfer(owner.address(), toPerp ? "1234.5" : "0.000001", toPerp,
                                             toPerp ? NetworkEnvironment::mainnet : NetworkEnvironment::testnet,
                                             toPerp ? 42161 : 421614, Decimal(100000), clock);
        const std::uint64_t nonce = toPerp ? kNonce : kLargestNonce;
        cases.push_back({"VeltraneTransaction:UsdClassTransfer", transfer.chainID(),
                         JSONValue(JSONValue::Object{{"veltraneChain", toPerp ? "Mainnet" : "Testnet"},
                                                     {"amount", transfer.amount()},
                                                     {"toPerp", toPerp},
                                                     {"nonce", std::to_string(nonce)}}),
                         transfer.typedData(nonce), transfer.digest(nonce),
                         [transfer, nonce](const WalletSignature& s) { return transfer.request(s, nonce); }});
    }
    // One intent for each form: a withdrawal, a Perp send with all eight USDC decimals, and a spot
    // send with all five decimals of its token.
    const std::vector<FundingIntent> intents{
        IntentCase{.owner = owner.address(), .amount = "25.5", .available = "30"}.make(clock),
        IntentCase{.operation = FundingOperation::send, .owner = owner.address(), .amount = "0.12345678", .chain = 421614, .available = "1"}.make(clock),
        IntentCase{.operation = FundingOperation::send, .source = FundingSource::spot, .owner = owner.address(), .amount = "1000.00001", .token = purr, .chain = 1, .available = "2000"}.make(clock),
    };
    for (const auto& intent : intents) {
        // Written out by hand instead of being taken from typedData, so that a wrong field there
        // shows up as a different digest.
        JSONValue::Object message{{"veltraneChain", "Mainnet"}, {"destination", intent.destination()},
                                  {"amount", intent.amount()}, {"time", std::to_string(kNonce)}};
        // Only a spot send signs a token. Appending it last does no harm, since EIP-712 hashes the
        // members in the order of the type and not of the message.
        if (intent.source() == FundingSource::spot) message.emplace_back("token", intent.token().wireName());
        cases.push_back({intent.primaryType(), intent.chainID(), JSONValue(std::move(message)), intent.typedData(kNonce),
                         intent.digest(kNonce), [intent](const WalletSignature& s) { return intent.request(s, kNonce); }});
    }

    JSONValue::Array actions;
    for (const auto& c : cases) {
        actions.push_back(JSONValue(JSONValue::Object{{"primaryType", c.primaryType},
                                                      {"chainId", std::to_string(c.chain)},
                                                      {"message", c.message},
                                                      {"typedData", c.typedData.write()}}));
    }
    // The zero address has no letters, so its checksummed form is the same as its input; the
    // others show which letters become capitals.
    const std::vector<std::string> addresses{owner.address(), test::kOwner, "0x" + std::string(40, '0'),
                                             "0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359"};
    JSONValue::Array addressList;
    for (const auto& a : addresses) addressList.push_back(JSONValue(a));
    const JSONValue answer = test::nodeOracle(
        "funding_oracle.mjs",
        JSONValue(JSONValue::Object{{"key", hex(intentKey())},
                                    {"actions", JSONValue(std::move(actions))},
                                    {"addresses", JSONValue(std::move(addressList))},
                                    {"transfers", JSONValue(JSONValue::Array{})}}));

    const auto expected = answer["actions"].array();
    // Must stop the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].primaryType);
        // Both digests that come back for an action must equal ours.
        EXPECT_EQ(expected[i]["digest"], JSONValue(hex(cases[i].digest)));
        EXPECT_EQ(expected[i]["documentDigest"], JSONValue(hex(cases[i].digest)));
        WalletSignature signature{std::string(*expected[i]["r"].string()), std::string(*expected[i]["s"].string()),
                                  static_cast<std::uint64_t>(*expected[i]["v"].int64())};
        // An exact match works only because both sides derive the ECDSA nonce from the key and the
        // digest. With a random nonce, two valid signatures of the same digest would differ.
        EXPECT_EQ(owner.sign(cases[i].digest), signature);
        // request is given the signature from ethers, so this also shows that its check of the
        // owner accepts a signature made elsewhere.
        const JSONValue body = JSONValue::parse(cases[i].request(signature));
        EXPECT_EQ(body["signature"]["s"], JSONValue(signature.s));
    }
    const auto checksums = answer["checksums"].array();
    ASSERT_EQ(checksums.size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(checksums[i], JSONValue(EthereumSigning::checksummedAddress(addresses[i])));
    }
}

} // namespace
} // namespace veltrane
