// The submission's re-checks against the loopback venue: a modification (original order guard, no
// builder fee), entire-position protection's extra position check and a wallet switch while the account
// checks load, and the risk preview read again at each check pass.

#include <chrono>
#include <string>
#include <vector>

#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "tests/app/ExecutionServiceFixture.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::ExecutionFixture;
using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kOwner;

using test::typeOf;

using test::runUntilHeld;

// A short ETH position of 2 at 3,000 with the given margin.
std::string shortPosition(const std::string& type = "cross", int leverage = 10, const std::string& margin = "600") {
    return R"({"type":"oneWay","position":{"coin":"ETH","szi":"-2","entryPx":"3000","positionValue":"6000",)"
           R"("unrealizedPnl":"0","returnOnEquity":"0","liquidationPx":null,"marginUsed":")" +
           margin + R"(","maxLeverage":25,"leverage":{"type":")" + type + R"(","value":)" + std::to_string(leverage) +
           R"(},"cumFunding":{"allTime":"0","sinceOpen":"0","sinceChange":"0"}}})";
}

// MARK: Modification

// A resting ETH limit buy of 1 at 2,900 as the venue lists it.
OpenOrder originalOrder() {
    return OpenOrder::fromJSON(JSONValue::parse(
        R"({"coin":"ETH","limitPx":"2900","sz":"1","side":"B","oid":77,"timestamp":5,"orderType":"Limit",)"
        R"("reduceOnly":false,"tif":"Gtc","isTrigger":false,"isPositionTpsl":false})"));
}

TEST(ExecutionServiceChecks, AModificationCarriesNoBuilderFeeAndNeedsItsOriginalStillOpen) {
    const std::string open =
        R"([{"coin":"ETH","limitPx":"2900","sz":"1","side":"B","oid":77,"timestamp":5,"orderType":"Limit",)"
        R"("reduceOnly":false,"tif":"Gtc","isTrigger":false,"isPositionTpsl":false}])";
    const std::string gone = "The original order changed or is no longer open. Refresh orders and prepare a new modification.";
    const struct {
        const char* name;
        bool modification;
        std::string openOrders;
        std::optional<std::string> failure;
    } cases[] = {
        {"original still open", true, open, std::nullopt},
        {"original gone", true, "[]", gone},
        {"original changed", true,
         R"([{"coin":"ETH","limitPx":"2950","sz":"1","side":"B","oid":77,"timestamp":5,"orderType":"Limit",)"
         R"("reduceOnly":false,"tif":"Gtc","isTrigger":false,"isPositionTpsl":false}])",
         gone},
        // The same account as a new order: the builder-fee limit, read again before the post, refuses it.
        {"a new order instead", false, open, L10n::BuilderFees::approvalRequired()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f;
        const BuilderFee fee = BuilderFee::make("0x1111111111111111111111111111111111111111", 10);
        BuilderFeeService::Operations operations;
        // Approved when the session is made ready, withdrawn afterwards.
        int approvalReads = 0;
        operations.readApproval = [&approvalReads](std::string, std::string) -> Task<JSONValue> {
            co_return JSONValue(++approvalReads == 1 ? 100 : 0);
        };
        BuilderFeeService::Options feeOptions;
        feeOptions.main = f.session.loop.executor();
        feeOptions.clock = f.session.clock;
        feeOptions.frames = &f.session.frames;
        BuilderFeeService fees(fee, NetworkEnvironment::mainnet, f.wallet, operations, feeOptions);
        f.session.run(fees.refresh());
        ASSERT_TRUE(fees.ready(f.wallet.connection()));
        ExecutionService::Options options;
        options.builderFees = &fees;
        f.make(std::move(options));
        f.scriptInfo("frontendOpenOrders", c.openOrders);
        f.scriptExchange("batchModify", HTTPTestReply::json(
                                            R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":78}}]}}})"));

        OrderIntent intent = f.intent();
        std::optional<std::uint64_t> modifyOID;
        std::optional<BuilderFee> reviewedBuilder;
        if (c.modification) {
            intent.modificationGuard = OrderModificationGuard(kOwner, originalOrder(), intent.market);
            modifyOID = 77;
        } else {
            reviewedBuilder = fee.applicable(intent);
        }
        // A modification is reviewed without a builder fee; a new order with it.
        EXPECT_TRUE(f.session.run(
            f.service->execute(intent, kOwner, f.fees(intent, reviewedBuilder), f.reviewed(), std::nullopt, modifyOID)));
        const auto posted = f.postedActions();
        if (c.failure) {
            EXPECT_EQ(f.service->phase(), ExecutionPhase::failed(*c.failure)) << f.service->detail().value_or("");
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::resting) << f.service->detail().value_or("");
        EXPECT_EQ(f.service->phase().oid, 78u);
        // The ticket says what happened to the order: modified, not placed.
        EXPECT_EQ(f.service->phase().title(), "Order modified");
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(typeOf(posted[0]), "batchModify");
        const JSONValue action = JSONValue::parse(posted[0]);
        ASSERT_EQ(action["modifies"].array().size(), 1u);
        EXPECT_EQ(action["modifies"].array()[0]["oid"].int64(), 77);
        EXPECT_EQ(posted[0].find("builder"), std::string::npos) << posted[0];
        EXPECT_EQ(f.recoveredSigners(), std::vector<std::string>{*f.agent});
        // The withdrawn approval was never read again: the builder-fee check is not a modification's.
        EXPECT_EQ(approvalReads, 1);
    }
}

// MARK: Entire-position protection

TEST(ExecutionServiceChecks, EntirePositionProtectionChecksThePositionOnceMoreBeforeThePost) {
    const struct {
        const char* name;
        ProtectionSizing sizing;
        std::size_t accountReads;
        std::optional<std::string> failure;
    } cases[] = {
        {"fixed quantity", ProtectionSizing::fixed, 3, std::nullopt},
        {"entire position", ProtectionSizing::entirePosition, 4,
         "Position changed. Prepare and preview this position action again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f;
        f.positions = shortPosition();
        // Closed on the venue from the fourth account read on: after the third check pass's own reads.
        std::size_t accountReads = 0;
        f.onInfo = [&](const std::string& type) {
            if (type == "clearinghouseState" && ++accountReads == 4) f.positions.clear();
        };
        // A take-profit buying back the whole short of 2.
        OrderIntent intent = f.intent();
        intent.kind = OrderKind::takeProfit;
        intent.size = "2";
        intent.price = "2800";
        intent.trigger = "2800";
        intent.referencePrice = "3000";
        intent.reduceOnly = true;
        intent.positionGuard = PositionIntentGuard("ETH", "-2", PositionIntentPurpose::protect);
        intent.protectionSizing = c.sizing;
        EXPECT_TRUE(f.execute(intent));
        {
            std::lock_guard lock(f.mutex);
            EXPECT_EQ(accountReads, c.accountReads);
        }
        const auto posted = f.postedActions();
        if (c.failure) {
            EXPECT_EQ(f.service->phase(), ExecutionPhase::failed(*c.failure));
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::resting) << f.service->detail().value_or("");
        ASSERT_EQ(posted.size(), 1u);
        const JSONValue action = JSONValue::parse(posted[0]);
        EXPECT_EQ(action["grouping"].string(), std::optional<std::string_view>("na"));
    }
}

// MARK: Risk re-check

// The venue's metadata with ETH at the test market's asset number and its one 25× tier.
const std::string kRiskMeta =
    R"({"universe":[{"name":"BTC","szDecimals":5,"maxLeverage":40,"marginTableId":40},)"
    R"({"name":"ETH","szDecimals":4,"maxLeverage":25,"marginTableId":25}],)"
    R"("marginTables":[[25,{"description":"","marginTiers":[{"lowerBound":"0.0","maxLeverage":25}]}]]})";

// The account with the short of 2 cross (its margin counted in the account's), or without a position.
std::string riskAccount(bool withPosition) {
    const std::string used = withPosition ? "600" : "0";
    const std::string notional = withPosition ? "6000" : "0";
    const std::string summary = R"({"accountValue":"100000","totalMarginUsed":")" + used + R"(","totalNtlPos":")" +
                                notional + R"("})";
    return R"({"assetPositions":[)" + (withPosition ? shortPosition() : std::string()) + R"(],"marginSummary":)" +
           summary + R"(,"crossMarginSummary":)" + summary + R"(,"withdrawable":"90000","time":7})";
}

// The liquidation preview the review showed: read against the venue as it is now.
OrderRiskEstimate reviewedRisk(ExecutionFixture& f, const OrderIntent& intent) {
    const OrderRiskReads reads = f.session.run(f.session.api->orderRisk(kOwner, intent.market));
    const ActiveAssetData asset = ActiveAssetData::fromJSON(JSONValue::parse(f.assetReply(kOwner, "ETH")));
    return OrderRiskEstimate::preview(intent, kOwner, reads, asset, f.fees(intent));
}

// Each check pass reads the position again; one that moved since the review stops the order, and at the
// last pass the signed body is dropped unposted.
TEST(ExecutionServiceChecks, APositionThatMovedSinceTheRiskPreviewStopsTheOrder) {
    const std::string moved = "Position changed since the risk preview. Create a new preview.";
    const struct {
        const char* name;
        std::size_t closedAtRead;  // the account read from which the venue shows no position; 0: never
        std::optional<std::string> failure;
    } cases[] = {
        {"unchanged", 0, std::nullopt},
        {"closed before the first pass", 1, moved},
        {"closed before the second pass", 2, moved},
        {"closed after the order was signed", 3, moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f;
        f.scriptInfo("meta", kRiskMeta);
        f.scriptInfo("clearinghouseState", riskAccount(true));
        const OrderIntent intent = f.intent();
        const OrderRiskEstimate risk = reviewedRisk(f, intent);
        std::size_t accountReads = 0;
        f.onInfo = [&](const std::string& type) {
            if (type == "clearinghouseState" && ++accountReads == c.closedAtRead) {
                f.infoScripts["clearinghouseState"] = riskAccount(false);
            }
        };
        EXPECT_TRUE(f.session.run(f.service->execute(intent, kOwner, f.fees(intent), f.reviewed(), risk, std::nullopt)));
        const auto posted = f.postedActions();
        {
            std::lock_guard lock(f.mutex);
            EXPECT_EQ(accountReads, c.closedAtRead == 0 ? 3u : c.closedAtRead);
        }
        if (c.failure) {
            EXPECT_EQ(f.service->phase(), ExecutionPhase::failed(*c.failure));
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::resting) << f.service->detail().value_or("");
        EXPECT_EQ(posted.size(), 1u);
    }
}

// MARK: Wallet switch

TEST(ExecutionServiceChecks, AWalletSwitchWhileTheAccountChecksLoadFailsThem) {
    const std::string other = "0x6813eb9362372eef6200f3b1dbc3f819671cba69";
    const struct {
        const char* name;
        std::string heldRead;
    } cases[] = {
        {"while the fee rates load", "userFees"},
        {"while the open-interest caps load", "perpsAtOpenInterestCap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f;
        const OrderIntent intent = f.intent();
        auto held = f.hold(c.heldRead);
        bool taken = false;
        auto handle = TaskHandle::spawn(f.session.loop.executor(), [&]() -> Task<void> {
            taken = co_await f.service->execute(intent, kOwner, f.fees(intent), f.reviewed(), std::nullopt, std::nullopt);
        });
        ASSERT_TRUE(runUntilHeld(f, *held));
        EXPECT_EQ(f.service->phase(), ExecutionPhase::checking);
        f.session.wallet.connect(other, test::kChain);
        held->release();
        ASSERT_TRUE(f.session.loop.runUntil([&] { return handle.isFinished(); }));
        EXPECT_TRUE(taken);
        EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Signing account changed"));
        EXPECT_EQ(f.service->detail(), "Signing account changed");
        EXPECT_TRUE(f.postedActions().empty());
        EXPECT_FALSE(f.service->unresolvedClientID());
    }
}

} // namespace
} // namespace veltrane
