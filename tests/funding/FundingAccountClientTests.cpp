// The funding account client against a loopback HTTPS venue in every balance mode, the unified-mode
// amounts as values, and the per-network client factory.

#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"
#include "VeltraneCore/funding/FundingAccountClient.h"
#include "VeltraneCore/funding/FundingNetworkClients.h"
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

#include <mutex>

namespace veltrane {
namespace {

// Checks balances, refusal texts and request counts of the account client against a scripted HTTPS
// server on loopback. A test sets the canned mode on a Venue, reads through a client built from
// it, then asks which request types arrived. The unified-mode amounts skip the server: a classic
// snapshot is parsed from JSON and wrapped, so they depend on that JSON and a manual clock. Expiry
// is tested by advancing that clock, which the snapshot must share. The last test checks which
// clients the network factory hands out.
const std::string kMeta = R"({"tokens":[{"index":0,"name":"USDC","tokenId":"0x6d1e7cde53ba9467b783cb7c530ce054","weiDecimals":8},)"
                          R"({"index":1,"name":"PURR","tokenId":"0xc1fb593aeffbeb02f85e0308e9956a90","weiDecimals":5}]})";

using test::usdc;
const FundingToken& purr() {
    static const FundingToken token(1, "PURR", "0xc1fb593aeffbeb02f85e0308e9956a90", 5);
    return token;
}

// Members are initialised in declaration order and api asks server for its URL, so server has to
// come first. The handler captures this, so a Venue must stay where it was built.
struct Venue {
    test::HTTPTestServer server{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"api.veltrane.xyz"}, {})}};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 100);
    // The API gets a ManualClock of its own, so advancing the member clock ages snapshots without
    // moving the API's time.
    std::shared_ptr<VeltraneAPI> api =
        VeltraneAPI::create(NetworkEnvironment::mainnet, test::loopbackTransport(),
                            VeltraneAPI::Options{server.url("api.veltrane.xyz", ""), std::make_shared<ManualClock>()});
    std::mutex mutex;
    // Holds JSON text, quotes included, because it is sent as the whole reply. A case can
    // therefore also send null or an object.
    std::string mode = R"("default")";
    // Total less hold is 70, above the maintenance figure of 50, so a unified read that ignored
    // the cap would show 70.
    std::string spot = R"({"balances":[{"coin":"USDC","token":0,"total":"100","hold":"30"}],"tokenToAvailableAfterMaintenance":[[0,"50"]]})";
    std::vector<std::string> types;

    Venue() {
        server.setHandler([this](const test::HTTPTestRequest& request) {
            const JSONValue body = JSONValue::parse(request.body);
            const std::string type(body["type"].string().value_or(""));
            std::lock_guard lock(mutex);
            types.push_back(type);
            if (type == "userAbstraction") return test::HTTPTestReply::json(mode);
            if (type == "spotClearinghouseState") return test::HTTPTestReply::json(spot);
            if (type == "spotMeta") return test::HTTPTestReply::json(kMeta);
            if (type == "clearinghouseState") {
                return test::HTTPTestReply::json(R"({"assetPositions":[],"marginSummary":{"accountValue":"20","totalMarginUsed":"0",)"
                                                 R"("totalNtlPos":"0"},"withdrawable":"12.5","time":7})");
            }
            return test::HTTPTestReply::json("null", 400);
        });
    }
    // The null second argument means there is no legacy reader, so the account mode comes from the
    // server.
    FundingAccountClient client() { return FundingAccountClient::venue(api, nullptr, clock); }
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex);
        return types;
    }
};

FundingBalanceSnapshot unified(const std::string& spot, std::shared_ptr<ManualClock> clock, std::string mode = "unifiedAccount") {
    // The inner snapshot is built as default because the classic type refuses unifiedAccount. Its
    // perpetual amount is zero, so a positive perpetual balance in the wrapper has to come from
    // the spot JSON.
    FundingAccountSnapshot classic(test::kOwner, NetworkEnvironment::mainnet, {usdc(), purr()}, JSONValue::parse(spot),
                                   Decimal(0), clock->monotonicSeconds(), "default");
    return FundingBalanceSnapshot(std::move(classic), std::move(mode), clock);
}

TEST(FundingAccountClient, ReadsEveryMode) {
    struct Case {
        std::string mode;
        std::size_t requests;
        std::optional<Decimal> perp;  // what the perpetual source pays in USDC
        std::string failure;
    };
    // The classic modes take a fourth request: 12.5 is the withdrawable amount, which only the
    // clearinghouseState reply carries. The unified modes answer from spot data with 50, the lower
    // of 100 - 30 and 50. Refused modes still count 3, so a refusal does not cut the other reads
    // short.
    const std::vector<Case> cases{
        {R"("default")", 4, *Decimal::parse("12.5"), ""},
        {R"("disabled")", 4, *Decimal::parse("12.5"), ""},
        {R"("unifiedAccount")", 3, Decimal(50), ""},
        {R"("portfolioMargin")", 3, Decimal(50), ""},
        {R"("dexAbstraction")", 3, std::nullopt, "Transfers are not supported for account mode: dexAbstraction."},
        {"null", 3, std::nullopt, "Account balance data is invalid. Refresh and retry."},
        {R"({"mode":"default"})", 3, std::nullopt, "Account balance data is invalid. Refresh and retry."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Venue venue;
        venue.mode = c.mode;
        std::optional<FundingBalanceSnapshot> snapshot;
        const std::string failure = test::failure<Error>([&] {
            snapshot = *test::runTask(test::optionally(venue.client().fundingAccount(test::kOwner)));
        });
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(venue.asked().size(), c.requests);
        // A refused read leaves snapshot empty, and c.perp is empty for those cases too, so
        // neither may be dereferenced.
        if (!snapshot) continue;
        EXPECT_EQ(snapshot->mode(), c.mode.substr(1, c.mode.size() - 2));
        EXPECT_EQ(snapshot->available(FundingSource::perp, usdc()), *c.perp);
    }
    Venue venue;
    // A malformed address is refused before the first request, which is why the record stays
    // empty.
    EXPECT_EQ(test::failure<Error>([&] { test::runTask(test::optionally(venue.client().fundingAccount("0x1234"))); }),
              "Account balance data is invalid. Refresh and retry.");
    EXPECT_TRUE(venue.asked().empty());
}

TEST(FundingAccountClient, UnifiedAmounts) {
    const auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 100);
    // The amounts become JSON strings: each raw piece before a value ends in an opening quote, and
    // the next piece starts with the closing one.
    const auto spot = [](std::string total, std::string hold, std::string after) {
        return R"({"balances":[{"coin":"USDC","token":0,"total":")" + total + R"(","hold":")" + hold +
               R"("}],"tokenToAvailableAfterMaintenance":[[0,")" + after + R"("]]})";
    };
    // The amount is the lower of total less hold and the maintenance figure, floored at zero:
    // min(70, 50) is 50, min(70, 80) is 70, and 100 - 120 gives 0 instead of -20.
    EXPECT_EQ(unified(spot("100", "30", "50"), clock).available(FundingSource::perp, usdc()), Decimal(50));
    EXPECT_EQ(unified(spot("100", "30", "80"), clock).available(FundingSource::spot, usdc()), Decimal(70));
    EXPECT_EQ(unified(spot("100", "120", "80"), clock).available(FundingSource::spot, usdc()), Decimal(0));
    // A token without a balance row counts as zero even though the maintenance list is absent.
    // Once a row exists, the same gap is an error.
    EXPECT_EQ(unified(R"({"balances":[]})", clock).available(FundingSource::spot, purr()), Decimal(0));
    struct Case {
        std::string spot;
        FundingToken token;
        FundingSource source;
        std::string failure;
    };
    const std::string maintenance = "Available balance after margin requirements is unavailable. Refresh and retry.";
    const std::string invalid = "Account balance data is invalid. Refresh and retry.";
    // The maintenance list must hold exactly one entry for the token, so a missing list, an empty
    // one and a repeated entry with equal values get the same refusal. A wrong coin name under
    // index 0 and a negative hold are invalid data instead.
    const std::vector<Case> cases{
        {spot("100", "30", "50"), purr(), FundingSource::perp, "Refresh the sending account's token metadata."},
        {R"({"balances":[{"coin":"USDC","token":0,"total":"1","hold":"0"}],"tokenToAvailableAfterMaintenance":[]})", usdc(),
         FundingSource::spot, maintenance},
        {R"({"balances":[{"coin":"USDC","token":0,"total":"1","hold":"0"}],"tokenToAvailableAfterMaintenance":[[0,"1"],[0,"1"]]})",
         usdc(), FundingSource::spot, maintenance},
        {R"({"balances":[{"coin":"USDC","token":0,"total":"1","hold":"0"}]})", usdc(), FundingSource::spot, maintenance},
        {R"({"balances":[{"coin":"USDT","token":0,"total":"1","hold":"0"}],"tokenToAvailableAfterMaintenance":[[0,"1"]]})", usdc(),
         FundingSource::spot, invalid},
        {R"({"balances":[{"coin":"USDC","token":0,"total":"1","hold":"-1"}],"tokenToAvailableAfterMaintenance":[[0,"1"]]})",
         usdc(), FundingSource::spot, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spot);
        EXPECT_EQ(test::failure<Error>([&] { unified(c.spot, clock).available(c.source, c.token); }), c.failure);
    }
    const auto fresh = unified(spot("100", "0", "100"), clock);
    // The read is dated 100 and expires at an age of 15 seconds: 114.9 is accepted, and the next
    // 100 ms reach 115 and end it.
    clock->advance(std::chrono::milliseconds(14'900));
    EXPECT_EQ(fresh.available(FundingSource::perp, usdc()), Decimal(100));
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_EQ(test::failure<Error>([&] { fresh.available(FundingSource::perp, usdc()); }),
              "Funding balance read expired. Refresh before continuing.");
}

TEST(FundingAccountClient, ALegacyReadReplacesTheVenuesModeRead) {
    struct Legacy final : FundingReadClient {
        std::shared_ptr<ManualClock> clock;
        // Taking the address by value puts a copy in the coroutine frame. The amount of 3 appears
        // in none of the server's replies, so it identifies this reader as the source.
        Task<FundingAccountSnapshot> fundingAccount(std::string address) const override {
            co_return FundingAccountSnapshot(address, NetworkEnvironment::mainnet, {usdc()}, JSONValue::parse(R"({"balances":[]})"),
                                             Decimal(3), clock->monotonicSeconds(), "default");
        }
    };
    Venue venue;
    auto legacy = std::make_shared<Legacy>();
    legacy->clock = venue.clock;
    const auto snapshot = *test::runTask(
        test::optionally(FundingAccountClient::venue(venue.api, legacy, venue.clock).fundingAccount(test::kOwner)));
    EXPECT_EQ(snapshot.mode(), "default");
    EXPECT_EQ(snapshot.available(FundingSource::perp, usdc()), Decimal(3));
    EXPECT_TRUE(venue.asked().empty());
}

TEST(FundingNetworkClients, OverridesPerRoleAndNetwork) {
    struct Balance final : DepositBalanceReadClient {
        Task<Decimal> usdcBalance(std::string, std::string) const override { co_return Decimal(1); }
    };
    const auto ethereumBalance = std::make_shared<Balance>();
    FundingNetworkClients clients(NetworkEnvironment::mainnet);
    clients.balanceOverrides[USDCSourceNetwork::ethereum] = ethereumBalance;
    EXPECT_EQ(clients.balance(USDCSourceNetwork::ethereum), ethereumBalance);
    // The override covers the balance role alone, so the CCTP client for ethereum is still the
    // factory's own. The cast yields null for any other type, and ASSERT_TRUE leaves the test
    // before a null is used.
    const auto ethereumCCTP = std::dynamic_pointer_cast<const VerifiedCCTPDepositClient>(clients.cctp(USDCSourceNetwork::ethereum));
    ASSERT_TRUE(ethereumCCTP);
    EXPECT_EQ(ethereumCCTP->route().sourceNetwork(), USDCSourceNetwork::ethereum);
    for (const auto network : {USDCSourceNetwork::arbitrum, USDCSourceNetwork::base}) {
        const auto cctp = std::dynamic_pointer_cast<const VerifiedCCTPDepositClient>(clients.cctp(network));
        const auto balance = std::dynamic_pointer_cast<const CCTPDepositClient>(clients.balance(network));
        ASSERT_TRUE(cctp && balance);
        EXPECT_EQ(cctp->route().sourceNetwork(), network);
        EXPECT_EQ(balance->route().environment(), NetworkEnvironment::mainnet);
    }
    const FundingNetworkClients testnet(NetworkEnvironment::testnet);
    for (const auto network : {USDCSourceNetwork::arbitrum, USDCSourceNetwork::ethereum}) {
        const auto cctp = std::dynamic_pointer_cast<const VerifiedCCTPDepositClient>(testnet.cctp(network));
        const auto balance = std::dynamic_pointer_cast<const CCTPDepositClient>(testnet.balance(network));
        ASSERT_TRUE(cctp && balance);
        EXPECT_EQ(cctp->route().environment(), NetworkEnvironment::testnet);
        EXPECT_EQ(balance->route().environment(), NetworkEnvironment::testnet);
    }
}

} // namespace
} // namespace veltrane
