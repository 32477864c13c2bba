// The funding account snapshot: its rules as a value, and its read from a loopback HTTPS venue that
// also takes the signed withdrawal, sends and transfer, recovering each signer from the posted body.

#include "VeltraneCore/funding/BalanceTransferIntent.h"
#include "VeltraneCore/funding/FundingAccountSnapshot.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/funding/LoopbackChain.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>

namespace veltrane {
namespace {

using test::failure;

// Tests the rules a classic funding snapshot applies when it is built, dated and compared with an
// intent, first on values made from JSON and then on reads from a loopback HTTPS server. The
// server doubles as the exchange: it rebuilds the typed-data digest from the posted action,
// recovers an address from the signature and answers ok only for the signer a test has named. The
// signing code and this check therefore meet in the posted body alone. Manual clocks make each
// expiry fall at an exact second.
const std::string kMeta = R"({"tokens": [{"index": 0, "name": "USDC", "tokenId": "0x6d1e7cde53ba9467b783cb7c530ce054", "weiDecimals": 8},
                                         {"index": 1, "name": "PURR", "tokenId": "0xc1fb593aeffbeb02f85e0308e9956a90", "weiDecimals": 5}]})";

using test::usdc;
const FundingToken& purrToken() {
    static const FundingToken token(1, "PURR", "0xc1fb593aeffbeb02f85e0308e9956a90", 5);
    return token;
}

using test::failureText;

// The defaults give a read dated 100 with 7.5 in the perpetual account, so a test passes just the
// part it varies. The balances text is the array alone and gets its enclosing object here.
FundingAccountSnapshot snapshot(const std::string& balances, double startedAt = 100, std::string mode = "default",
                                std::string perp = "7.5") {
    return FundingAccountSnapshot(test::kOwner, NetworkEnvironment::mainnet, {usdc(), purrToken()},
                                  JSONValue::parse(R"({"balances": )" + balances + "}"), *Decimal::parse(perp), startedAt,
                                  mode);
}

TEST(FundingAccountSnapshot, BuildingRefusals) {
    const std::string mode = "Funding balance rules for this account mode are unavailable. Refresh the account.";
    // The mode disabled is accepted like default. Names are matched with case, so Default is
    // refused along with the unified modes and the empty name.
    EXPECT_NO_THROW(snapshot("[]", 100, "disabled"));
    for (const auto* other : {"unifiedAccount", "portfolioMargin", "Default", ""}) {
        EXPECT_EQ(failureText([&] { snapshot("[]", 100, other); }), mode) << other;
    }
    // A negative perpetual amount and a start time that is negative or infinite share the refusal
    // text of an unsupported mode.
    EXPECT_EQ(failureText([&] { snapshot("[]", 100, "default", "-0.01"); }), mode);
    EXPECT_EQ(failureText([&] { snapshot("[]", -1); }), mode);
    EXPECT_EQ(failureText([&] { snapshot("[]", std::numeric_limits<double>::infinity()); }), mode);
    const std::string ambiguous = "Ambiguous token metadata or missing spot balances";
    // This token id has 36 hex digits where the real ones have 32. Its leading zeros do not excuse
    // the length.
    EXPECT_EQ(failureText([&] {
                  FundingAccountSnapshot("0xAB" + std::string(38, '0'), NetworkEnvironment::mainnet,
                                         {usdc(), FundingToken(2, "OTHER", "0x0000c1fb593aeffbeb02f85e0308e9956a90" + std::string(), 5)},
                                         JSONValue::parse(R"({"balances": []})"), Decimal(1), 1, "default");
              }),
              "Invalid transfer token metadata. Refresh balances.");
    // This id is USDC's with one extra leading zero. As a number it is a duplicate, yet the
    // refusal reported is the one for malformed metadata.
    EXPECT_EQ(failureText([&] {
                  FundingAccountSnapshot(test::kOwner, NetworkEnvironment::mainnet, {usdc(), FundingToken(1, "B", "0x06d1e7cde53ba9467b783cb7c530ce054" + std::string(), 5)},
                                         JSONValue::parse(R"({"balances": []})"), Decimal(1), 1, "default");
              }),
              "Invalid transfer token metadata. Refresh balances.");
    // Two tokens share index 0 though their ids differ. Balance rows name their token by index, so
    // a row could not be assigned to one of them.
    EXPECT_EQ(failureText([&] {
                  FundingAccountSnapshot(test::kOwner, NetworkEnvironment::mainnet, {usdc(), FundingToken(0, "B", "0x1", 5)},
                                         JSONValue::parse(R"({"balances": []})"), Decimal(1), 1, "default");
              }),
              ambiguous);
    // Indexes and names differ here, but 0x1 and 0x001 are the same number, so ids have to be
    // compared by value and not by spelling.
    EXPECT_EQ(failureText([&] {
                  FundingAccountSnapshot(test::kOwner, NetworkEnvironment::mainnet, {FundingToken(3, "A", "0x1", 5), FundingToken(4, "B", "0x001", 5)},
                                         JSONValue::parse(R"({"balances": []})"), Decimal(1), 1, "default");
              }),
              ambiguous);
    EXPECT_EQ(failureText([&] {
                  FundingAccountSnapshot(test::kOwner, NetworkEnvironment::mainnet, {usdc()}, JSONValue::parse("{}"), Decimal(1), 1, "default");
              }),
              ambiguous);
}

TEST(FundingAccountSnapshot, FreshnessAndAvailableAmounts) {
    const auto value = snapshot(R"([{"coin": "USDC", "token": 0, "total": "9", "hold": "1"},
                                    {"coin": "PURR", "token": 1, "total": "3.5", "hold": "0.5"}])");
    const std::string expired = "Funding balance read expired. Refresh before continuing.";
    // A read dated 100 is good for ages from 0 up to, but not including, 15 seconds. A time before
    // the start, such as 99.9, counts as expired. NaN matters because every ordered comparison
    // with it is false, so a plain test for too great an age would let it pass.
    EXPECT_NO_THROW(value.requireFresh(114.9));
    EXPECT_EQ(failureText([&] { value.requireFresh(115.0); }), expired);
    EXPECT_EQ(failureText([&] { value.requireFresh(99.9); }), expired);
    EXPECT_EQ(failureText([&] { value.requireFresh(std::numeric_limits<double>::quiet_NaN()); }), expired);

    ManualClock clock(1'700'000'000'000, 110);
    // At 110 the read is 10 seconds old. The perpetual amount is returned as given, and spot is
    // total less hold: 9 - 1 is 8 and 3.5 - 0.5 is 3.
    EXPECT_EQ(value.available(FundingSource::perp, usdc(), clock), *Decimal::parse("7.5"));
    EXPECT_EQ(value.available(FundingSource::spot, usdc(), clock), Decimal(8));
    EXPECT_EQ(value.available(FundingSource::spot, purrToken(), clock), Decimal(3));
    EXPECT_EQ(failureText([&] { value.available(FundingSource::perp, purrToken(), clock); }), "Perpetual transfers use USDC.");
    // This token differs from the snapshot's in its decimals alone, 6 against 5, so matching by
    // index, name and id is not enough.
    EXPECT_EQ(failureText([&] { value.available(FundingSource::spot, FundingToken(1, "PURR", "0xc1fb593aeffbeb02f85e0308e9956a90", 6), clock); }),
              "Transfer token metadata changed.");
    // No row means a zero balance. Two rows for one token are refused and not added up, and the
    // coin name must match with case.
    EXPECT_EQ(snapshot("[]").available(FundingSource::spot, purrToken(), clock), Decimal(0));
    const std::string mismatch = "Spot balance does not match the transfer token";
    EXPECT_EQ(failureText([&] {
                  snapshot(R"([{"coin": "PURR", "token": 1, "total": "1", "hold": "0"}, {"coin": "PURR", "token": 1, "total": "1", "hold": "0"}])")
                      .available(FundingSource::spot, purrToken(), clock);
              }),
              mismatch);
    EXPECT_EQ(failureText([&] {
                  snapshot(R"([{"coin": "purr", "token": 1, "total": "1", "hold": "0"}])").available(FundingSource::spot, purrToken(), clock);
              }),
              mismatch);
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(failureText([&] { value.available(FundingSource::perp, usdc(), clock); }), expired);
}

TEST(FundingAccountSnapshot, RecheckingAnIntent) {
    ManualClock clock(1'700'000'000'000, 100);
    const FundingIntent intent(test::kOwner, "0x1234567890abcdef1234567890abcdef12345678", "5", FundingOperation::withdraw,
                               FundingSource::perp, usdc(), NetworkEnvironment::mainnet, 42161, Decimal(10), clock);
    clock.advance(std::chrono::seconds(30));
    const auto value = snapshot("[]", clock.monotonicSeconds() - 1);
    // The intent dates from 100 and the clock stands at 130, so its age of 30 seconds passes a
    // limit of 60 but not one of 30, which excludes the limit itself. The snapshot is one second
    // old, and its 7.5 still covers the amount of 5.
    EXPECT_NO_THROW(value.validate(intent, clock, 60));
    EXPECT_EQ(failureText([&] { value.validate(intent, clock, 30); }),
              "Transfer balance, token or preview changed. Create a fresh preview.");
    // The balance is 0.01 short of the 5 while both ages are fine, so the balance alone causes
    // this refusal.
    EXPECT_EQ(failureText([&] { snapshot("[]", clock.monotonicSeconds() - 1, "default", "4.99").validate(intent, clock, 60); }),
              "Transfer balance, token or preview changed. Create a fresh preview.");
    const FundingAccountSnapshot testnet(test::kOwner, NetworkEnvironment::testnet, {usdc()}, JSONValue::parse(R"({"balances": []})"),
                                         Decimal(10), clock.monotonicSeconds(), "default");
    EXPECT_EQ(failureText([&] { testnet.validate(intent, clock, 60); }), "Funding account or network changed.");
}

// ---- The venue ----

// The digest of a posted user-signed action, rebuilt here from the action's own members.
EthereumSigning::Word postedDigest(const JSONValue& action) {
    // Typed data represents a string by the Keccak-256 hash of its bytes, so a text member becomes
    // one word whatever its length.
    const auto text = [&](std::string_view key) {
        const auto value = action[key].string();
        const auto digest = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(value->data()), value->size()});
        return digest;
    };
    const std::string type(*action["type"].string());
    std::string typeString;
    // Members must follow the order in the type string, beginning with veltraneChain. Changing one
    // without the other alters the digest, and the recovered address no longer matches the signer.
    std::vector<EthereumSigning::Word> members{text("veltraneChain")};
    if (type == "usdClassTransfer") {
        typeString = "VeltraneTransaction:UsdClassTransfer(string veltraneChain,string amount,bool toPerp,uint64 nonce)";
        members.push_back(text("amount"));
        // A bool takes a full word holding 1 or 0. This action calls its last number nonce, where
        // the others call it time.
        members.push_back(EthereumSigning::word(*action["toPerp"].bool_() ? 1 : 0));
        members.push_back(EthereumSigning::word(static_cast<std::uint64_t>(*action["nonce"].int64())));
    } else {
        // Withdrawals and both kinds of send share one shape, with token inserted for spotSend
        // alone, between destination and amount in the type string and in the words. Any type
        // other than withdraw3 and spotSend is treated here as UsdSend.
        const bool spot = type == "spotSend";
        typeString = std::string("VeltraneTransaction:") + (type == "withdraw3" ? "Withdraw" : spot ? "SpotSend" : "UsdSend") +
                     "(string veltraneChain,string destination," + (spot ? "string token," : "") + "string amount,uint64 time)";
        members.push_back(text("destination"));
        if (spot) members.push_back(text("token"));
        members.push_back(text("amount"));
        members.push_back(EthereumSigning::word(static_cast<std::uint64_t>(*action["time"].int64())));
    }
    // The struct hash covers the type hash followed by the member words, 32 bytes apiece with no
    // lengths or separators. A withdrawal has four members, which makes 160 bytes.
    std::vector<std::uint8_t> encoded;
    const auto typeHash = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(typeString.data()), typeString.size()});
    encoded.insert(encoded.end(), typeHash.begin(), typeHash.end());
    for (const auto& m : members) encoded.insert(encoded.end(), m.begin(), m.end());
    // Skips the 0x and reads the rest as hexadecimal, so 0xa4b1 gives 42161. The domain uses the
    // chain named in the action, so the body has to name the chain it was signed for.
    const auto chain = std::stoull(std::string(action["signatureChainId"].string()->substr(2)), nullptr, 16);
    return EthereumSigning::typedDataDigest(EthereumSigning::domain("VeltraneSignTransaction", chain), Keccak256::hash(encoded));
}

// GoogleTest builds a new fixture for each test, so replies changed by one test do not reach the
// next. The server is declared before api because api's initialiser asks it for a URL.
struct VenueFixture : ::testing::Test {
    test::HTTPTestServer venue{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"api.veltrane.xyz"}, {})}};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 100);
    std::shared_ptr<VeltraneAPI> api =
        VeltraneAPI::create(NetworkEnvironment::mainnet, test::loopbackTransport(),
                            VeltraneAPI::Options{venue.url("api.veltrane.xyz", ""), std::make_shared<ManualClock>()});
    std::string withdrawable = "12.5";
    std::string mode = R"("default")";
    std::atomic<bool> slowMeta{false};
    std::string signer;  // whose signatures the exchange accepts
    std::vector<std::string> users;

    VenueFixture() {
        venue.setHandler([this](const test::HTTPTestRequest& request) {
            const JSONValue body = JSONValue::parse(request.body);
            if (request.target == "/exchange") {
                // Recovery alone does not say whether a signature is right. It yields the address
                // that fits the digest, so the comparison with signer decides the reply.
                const auto recovered = EthereumSigning::recover(
                    WalletSignature{std::string(*body["signature"]["r"].string()), std::string(*body["signature"]["s"].string()),
                                    static_cast<std::uint64_t>(*body["signature"]["v"].int64())},
                    postedDigest(body["action"]));
                return test::HTTPTestReply::json(recovered == signer ? R"({"status":"ok","response":{"type":"default"}})"
                                                                     : R"({"status":"err","response":"signer"})");
            }
            const std::string type(body["type"].string().value_or(""));
            // Records the address as it was sent. The metadata request names no user, which is why
            // four replies leave three entries.
            if (const auto user = body["user"].string()) users.emplace_back(*user);
            if (type == "clearinghouseState") {
                return test::HTTPTestReply::json(
                    R"({"assetPositions":[],"marginSummary":{"accountValue":"20","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":")" +
                    withdrawable + R"(","time":7})");
            }
            if (type == "spotClearinghouseState") {
                return test::HTTPTestReply::json(R"({"balances":[{"coin":"PURR","token":1,"total":"40","hold":"5"}]})");
            }
            if (type == "spotMeta") {
                // Ages the read from inside: begun at 100, it finishes at 115, exactly when it
                // expires.
                if (slowMeta) clock->advance(std::chrono::seconds(15));
                return test::HTTPTestReply::json(kMeta);
            }
            if (type == "userAbstraction") return test::HTTPTestReply::json(mode);
            return test::HTTPTestReply::json("null", 400);
        });
    }

    FundingAccountSnapshot read(const std::string& address) {
        return *test::runTask(test::optionally(VenueFundingReadClient(api, clock).fundingAccount(address)));
    }
};

TEST_F(VenueFixture, ReadsTheFourRepliesIntoASnapshot) {
    const std::string upper = "0x52908400098527886E0F7030069857D2E4169EE7";
    const auto value = read(upper);
    // The snapshot holds the address in kOwner's spelling, whereas the requests carry it as the
    // caller wrote it.
    EXPECT_EQ(value.address(), test::kOwner);
    EXPECT_EQ(value.perpAvailable(), *Decimal::parse("12.5"));
    EXPECT_EQ(value.tokens(), (std::vector<FundingToken>{usdc(), purrToken()}));
    EXPECT_EQ(value.startedAt(), 100);
    EXPECT_EQ(value.available(FundingSource::spot, purrToken(), *clock), Decimal(35));
    EXPECT_EQ(users, (std::vector<std::string>{upper, upper, upper}));
}

TEST_F(VenueFixture, RefusesModesRepliesAndSlowReads) {
    const std::string modeText = "Funding balance rules for this account mode are unavailable. Refresh the account.";
    struct Case {
        std::string mode;
        std::string withdrawable;
        std::string expected;
    };
    // An unsupported mode name and a negative withdrawable amount get the snapshot's own refusal.
    // A mode reply that is not a string, here an object or null, gets a different text. The empty
    // expectation marks the read that succeeds.
    const Case cases[] = {
        {R"("unifiedAccount")", "1", modeText},
        {R"("portfolioMargin")", "1", modeText},
        {R"({"mode": "default"})", "1", "Account funding mode unavailable"},
        {"null", "1", "Account funding mode unavailable"},
        {R"("disabled")", "-1", modeText},
        {R"("disabled")", "1", ""},
    };
    for (const auto& c : cases) {
        mode = c.mode;
        withdrawable = c.withdrawable;
        EXPECT_EQ(test::errorOf(test::optionally(VenueFundingReadClient(api, clock).fundingAccount(test::kOwner))), c.expected) << c.mode;
    }
    slowMeta = true;
    EXPECT_EQ(test::errorOf(test::optionally(VenueFundingReadClient(api, clock).fundingAccount(test::kOwner))),
              "Funding balance read expired. Refresh before continuing.");
    // Counted after the earlier reads, so an equal count afterwards shows that the malformed
    // address was refused without a request.
    const auto before = venue.received().size();
    EXPECT_EQ(test::errorOf(test::optionally(VenueFundingReadClient(api, clock).fundingAccount("0x1234"))), "Invalid funding account.");
    EXPECT_EQ(venue.received().size(), before);
}

TEST_F(VenueFixture, TheExchangeRecoversTheSignerOfEachPostedAction) {
    const EphemeralSigningKey owner(Bytes(32, 0x2b));
    // Has to be set before the first post, since the handler compares each recovered address with
    // it.
    signer = owner.address();
    const std::uint64_t nonce = 1'700'000'000'555;
    const std::string destination = "0x1234567890abcdef1234567890abcdef12345678";
    std::vector<std::string> bodies;
    // Accepts either intent type, as both offer digest and request. The same nonce goes into both
    // calls: the signature covers it and the body reports it, so two different values would
    // recover another address.
    const auto sign = [&](const auto& intent) {
        bodies.push_back(intent.request(owner.sign(intent.digest(nonce)), nonce));
    };
    sign(BalanceTransferIntent(owner.address(), "3.25", true, NetworkEnvironment::mainnet, 42161, Decimal(5), *clock));
    sign(FundingIntent(owner.address(), destination, "2.5", FundingOperation::withdraw, FundingSource::perp, usdc(),
                       NetworkEnvironment::mainnet, 42161, Decimal(5), *clock));
    // Names chain id 421614 where the other intents name 42161, so the exchange has to take the
    // signing domain from the posted action.
    sign(FundingIntent(owner.address(), destination, "2.5", FundingOperation::send, FundingSource::perp, usdc(),
                       NetworkEnvironment::mainnet, 421614, Decimal(5), *clock));
    sign(FundingIntent(owner.address(), destination, "1.00001", FundingOperation::send, FundingSource::spot, purrToken(),
                       NetworkEnvironment::mainnet, 42161, Decimal(5), *clock));
    for (const auto& body : bodies) {
        EXPECT_EQ(test::runTask(api->exchange(body))["status"], JSONValue("ok")) << body;
    }
    // A body whose action was changed after signing names another signer.
    std::string altered = bodies[1];
    // Replaces five characters, quotes included, in the withdrawal body, turning 2.5 into 25 while
    // the signature stays. If the text were absent, find would return npos and replace would throw
    // std::out_of_range.
    altered.replace(altered.find("\"2.5\""), 5, "\"25\"");
    EXPECT_EQ(test::runTask(api->exchange(altered))["status"], JSONValue("err"));
}

} // namespace
} // namespace veltrane
