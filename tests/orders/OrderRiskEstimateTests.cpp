/*
 * Puts an order, an account snapshot, trading data and a margin table into Inputs, lets
 * OrderRiskEstimate work out position, margin, equity and liquidation price after the order, and
 * compares the figures exactly. The defaults describe a flat account; holding adds a position and
 * with changes fields before preview reads the whole set. Isolated and cross margin are tested
 * apart, since one counts the position's own raw USD and the other the shared account equity. The
 * last test keeps an estimate made before a leverage update and has validateCurrent compare it
 * with newer ones.
 */
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"

#include "tests/support/ErrorText.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using test::failure;

// The same address goes into the trading data and into the preview call. The two have to match, or
// the estimate is refused as not fitting the requested account.
constexpr const char* riskAddress = "0x00000000000000000000000000000000000000aa";
constexpr const char* inputsText = "Invalid risk preview inputs";
constexpr const char* riskMaintenanceText = "Cross maintenance snapshot is inconsistent";
constexpr const char* positionChangedText = "Position changed since the risk preview. Create a new preview.";
constexpr const char* reducedText =
    "The leverage update reduced isolated margin. Review the updated liquidation estimate in a new preview.";

using test::dec;

Market riskPerp(std::string coin = "BTC") {
    return Market(std::move(coin), "BTC", 0, 4, 20, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// The figures fit a long of 2 at a mark of 100: a value of 200 and a profit of 2 x (100 - 90) =
// 20. They do not follow szi, so a size of 1 still has a value of 200. The leverage carries no raw
// USD, so a test that trades on an isolated position has to supply it.
Position riskPosition(std::string szi, std::string type, std::string coin = "BTC") {
    Position p;
    p.coin = std::move(coin);
    p.szi = std::move(szi);
    p.entryPx = "90";
    p.positionValue = "200";
    p.unrealizedPnl = "20";
    p.returnOnEquity = "0.1";
    p.marginUsed = "20";
    p.leverage = Leverage(std::move(type), 10, std::nullopt);
    return p;
}

// Everything one preview reads, with defaults for a flat account with 1000 USDC and a 20x market.
struct Inputs {
    OrderIntent intent;
    AccountState account;
    ActiveAssetData asset;
    // There is one tier, starting at a notional of 0 with 20x. The expected maintenance is half
    // the initial margin at that leverage, 1/40 of the notional: 2.5 for 100 and 5 for 200.
    MarginTable table{20, {{Decimal(0), 20}}};
    std::string abstraction = "default";
    OrderFeeEstimate fees;

    explicit Inputs(const char* type = "cross") {
        intent.market = riskPerp();
        intent.side = OrderSide::buy;
        intent.kind = OrderKind::limit;
        intent.size = "1";
        intent.price = "100";
        intent.referencePrice = "100";
        // This equals the leverage in the trading data below, so no leverage change is pending by
        // default. The order's margin is 1 x 100 / 10 = 10, a figure that the tests of opening
        // orders build on.
        intent.leverage = 10;
        account.marginSummary = AccountState::Summary{"1000", "0", "0", std::nullopt};
        account.withdrawable = "1000";
        asset.user = riskAddress;
        asset.coin = "BTC";
        asset.leverage = Leverage(type, 10, std::nullopt);
        asset.maxTradeSzs = {"100", "100"};
        // Both amounts cover the default margin of 10, so no additional margin is reported until a
        // test lowers the entry for the order's side.
        asset.availableToTrade = {"50", "50"};
        asset.markPx = "100";
    }

    // The change runs at once on this object, so a chain applies from left to right and a later
    // call can overwrite an earlier one. The reference may point to a temporary, which lives until
    // the end of the full expression, long enough for a preview at the end of the chain.
    Inputs& with(std::function<void(Inputs&)> change) {
        change(*this);
        return *this;
    }

    // A long of 2 at entry 90, marked at 100 (value 200, maintenance 5 in the 20x table).
    Inputs& holding(std::string szi = "2") {
        // The margin type is taken from the trading data because a difference between the two is
        // refused as a changed margin mode. The next two totals have to cover this position, 200 /
        // 40 = 5 of maintenance and 20 of margin used; clearly smaller ones make the cross
        // snapshot inconsistent.
        account.assetPositions.push_back({riskPosition(std::move(szi), asset.leverage.type)});
        account.crossMaintenanceMarginUsed = "5";
        account.marginSummary.totalMarginUsed = "20";
        return *this;
    }

    OrderRiskEstimate preview() const {
        return OrderRiskEstimate::preview(intent, riskAddress, account, asset, table, abstraction, fees);
    }
};

TEST(OrderRiskEstimateTests, IsolatedOpening) {
    const OrderRiskEstimate estimate = Inputs("isolated").preview();
    EXPECT_EQ(estimate.coin(), "BTC");
    EXPECT_EQ(estimate.marginMode(), "isolated");
    EXPECT_EQ(estimate.currentSignedSize(), Decimal(0));
    EXPECT_EQ(estimate.resultingSignedSize(), Decimal(1));
    EXPECT_EQ(estimate.assumedFillPrice(), Decimal(100));
    EXPECT_EQ(estimate.resultingEntryPrice(), Decimal(100));
    EXPECT_EQ(estimate.initialMarginRequired(), Decimal(10));
    EXPECT_EQ(estimate.maintenanceMarginRequired(), dec("2.5"));
    EXPECT_EQ(estimate.projectedEquity(), Decimal(10));
    EXPECT_EQ(estimate.additionalMarginRequired(), Decimal(0));
    // At the liquidation price P the equity equals the maintenance: 10 + (P - 100) = P / 40, so P
    // = 90 / 0.975 = 92.3076... to 38 significant digits. The distance on the next line matches
    // 100 less that rounded price, hence its last digits 308.
    EXPECT_EQ(estimate.liquidationPrice(), dec("92.307692307692307692307692307692307692"));
    EXPECT_EQ(estimate.liquidationDistance(), dec("7.692307692307692307692307692307692308"));
    EXPECT_FALSE(estimate.belowMaintenance());
    EXPECT_EQ(estimate.tierMaxLeverage(), 20);
    EXPECT_FALSE(estimate.pendingIsolatedLeverage());
    // The venue client's reads give the same estimate.
    const Inputs in("isolated");
    EXPECT_EQ(OrderRiskEstimate::preview(in.intent, riskAddress, OrderRiskReads{in.account, in.table, in.abstraction},
                                         in.asset, in.fees),
              estimate);

    // Too little available to trade: the order's margin and fee less what is there.
    const OrderRiskEstimate short4 = Inputs("isolated")
                                         .with([](Inputs& in) {
                                             // The order needs 10 of margin and 0.05 of fee
                                             // against 4 available, so 6.05 is missing. The fee
                                             // also comes out of the isolated equity: 10 - 0.05 =
                                             // 9.95.
                                             in.asset.availableToTrade = {"4", "50"};
                                             in.fees.upper = dec("0.05");
                                         })
                                         .preview();
    EXPECT_EQ(short4.additionalMarginRequired(), dec("6.05"));
    EXPECT_EQ(short4.projectedEquity(), dec("9.95"));
    // A sell reads the second entry.
    EXPECT_EQ(Inputs("isolated")
                  .with([](Inputs& in) {
                      // The buying entry stays at 50, so reading the wrong one would report 0
                      // instead of 10 - 4 = 6.
                      in.asset.availableToTrade = {"50", "4"};
                      in.intent.side = OrderSide::sell;
                  })
                  .preview()
                  .additionalMarginRequired(),
              Decimal(6));
}

TEST(OrderRiskEstimateTests, CrossOpening) {
    // Cross equity is the account value less the fee, 1000 - 0.045. With that much behind a
    // position worth 100 the liquidation formula turns negative, (100 - 999.955) / 0.975, and the
    // estimate then gives neither a price nor a distance.
    const OrderRiskEstimate estimate = Inputs("cross").with([](Inputs& in) { in.fees.upper = dec("0.045"); }).preview();
    EXPECT_EQ(estimate.marginMode(), "cross");
    EXPECT_EQ(estimate.projectedEquity(), dec("999.955"));
    EXPECT_EQ(estimate.initialMarginRequired(), Decimal(10));
    EXPECT_EQ(estimate.maintenanceMarginRequired(), dec("2.5"));
    EXPECT_EQ(estimate.additionalMarginRequired(), Decimal(0));
    EXPECT_EQ(estimate.liquidationPrice(), std::nullopt);
    EXPECT_EQ(estimate.liquidationDistance(), std::nullopt);

    // Other cross positions: their margin adds to the initial margin, their maintenance to the
    // maintenance, and the equity is the cross summary's once an isolated position is open.
    const OrderRiskEstimate shared = Inputs("cross")
                                         .with([](Inputs& in) {
                                             // ETH shares the cross margin, so the totals become
                                             // 30 + 10 = 40 of initial margin and 7 + 2.5 = 9.5 of
                                             // maintenance. SOL is the isolated position that
                                             // makes the preview read the cross summary's 500
                                             // instead of the account's 1000.
                                             in.account.assetPositions.push_back({riskPosition("1", "cross", "ETH")});
                                             in.account.assetPositions.push_back({riskPosition("1", "isolated", "SOL")});
                                             in.account.crossMarginSummary =
                                                 AccountState::Summary{"500", "30", "0", std::nullopt};
                                             in.account.crossMaintenanceMarginUsed = "7";
                                         })
                                         .preview();
    EXPECT_EQ(shared.projectedEquity(), Decimal(500));
    EXPECT_EQ(shared.initialMarginRequired(), Decimal(40));
    EXPECT_EQ(shared.maintenanceMarginRequired(), dec("9.5"));
    // (7 - 0 - 500 + 100) / (1 - 1/40)
    EXPECT_EQ(shared.liquidationPrice(), std::nullopt);
    const OrderRiskEstimate thin = Inputs("cross")
                                       .with([](Inputs& in) {
                                           // With an account value of 12 the liquidation price
                                           // becomes positive: (100 - 12) / 0.975, about 90.26.
                                           in.account.marginSummary = AccountState::Summary{"12", "0", "0", {}};
                                       })
                                       .preview();
    EXPECT_EQ(thin.liquidationPrice(), Decimal(88) / dec("0.975"));
    const OrderRiskEstimate underwater = Inputs("cross")
                                             .with([](Inputs& in) {
                                                 // An equity of 5 is short of the 10 of initial
                                                 // margin, so 5 more is needed, yet it is above the
                                                 // maintenance of 2.5. The two limits are reported
                                                 // separately.
                                                 in.account.marginSummary = AccountState::Summary{"5", "0", "0", {}};
                                             })
                                             .preview();
    EXPECT_EQ(underwater.additionalMarginRequired(), Decimal(5));
    EXPECT_FALSE(underwater.belowMaintenance());
}

TEST(OrderRiskEstimateTests, ResultingEntryPrice) {
    struct Case {
        const char* name;
        OrderSide side;
        const char* size;
        const char* resulting;
        std::optional<Decimal> entry;
    };
    // Adding 1 at 120 to a long of 2 at 90 gives (180 + 120) / 3 = 100. Selling 3 closes the 2 and
    // opens a short of 1, whose entry is the new price because nothing of the old position is left
    // in it.
    const Case cases[] = {
        {"reducing keeps the entry", OrderSide::sell, "1", "1", Decimal(90)},
        {"adding averages it", OrderSide::buy, "1", "3", Decimal(100)},
        {"flipping takes the price", OrderSide::sell, "3", "-1", Decimal(120)},
        {"closing leaves none", OrderSide::sell, "2", "0", std::nullopt},
    };
    for (const Case& c : cases) {
        const OrderRiskEstimate estimate = Inputs("cross")
                                               .holding()
                                               .with([&](Inputs& in) {
                                                   in.intent.side = c.side;
                                                   in.intent.size = c.size;
                                                   // The intent's own price stays at 100, so an entry
                                                   // of 120 after the flip shows that the fill is
                                                   // assumed at the reference price.
                                                   in.intent.referencePrice = "120";
                                               })
                                               .preview();
        EXPECT_EQ(estimate.currentSignedSize(), Decimal(2)) << c.name;
        EXPECT_EQ(estimate.resultingSignedSize(), dec(c.resulting)) << c.name;
        EXPECT_EQ(estimate.resultingEntryPrice(), c.entry) << c.name;
    }
    const OrderRiskEstimate closed = Inputs("cross")
                                         .holding()
                                         .with([](Inputs& in) {
                                             in.intent.side = OrderSide::sell;
                                             in.intent.size = "2";
                                         })
                                         .preview();
    // With a size of 0 there is nothing to liquidate, so the price is absent and the closed
    // position does not count as below maintenance.
    EXPECT_EQ(closed.liquidationPrice(), std::nullopt);
    EXPECT_FALSE(closed.belowMaintenance());
    // Equity moves with the price from the position's mark (value 200 / size 2) to the fill price.
    EXPECT_EQ(Inputs("cross")
                  .holding()
                  .with([](Inputs& in) { in.intent.referencePrice = "110"; })
                  .preview()
                  .projectedEquity(),
              Decimal(1020));
}

TEST(OrderRiskEstimateTests, IsolatedPosition) {
    // A long of 2 with -150 of raw USD at price 100: isolated equity 50.
    const auto isolated = [](std::function<void(Inputs&)> change) {
        // The raw USD is set before change runs, so a case can still replace or clear it. Swapping
        // the two calls would undo what the raw USD cases below set up.
        return Inputs("isolated")
            .holding()
            .with([](Inputs& in) { in.account.assetPositions[0].position.leverage.rawUsd = "-150"; })
            .with(std::move(change))
            .preview();
    };
    const OrderRiskEstimate adding = isolated([](Inputs&) {});
    EXPECT_EQ(adding.projectedEquity(), Decimal(60)); // 50 kept + 1 x 100 / 10 added
    // Initial margin is counted on the resulting 3 units, 300 / 10 = 30, and maintenance is 300 /
    // 40 = 7.5. The added unit needs 10, which the 50 available covers, so nothing is missing.
    EXPECT_EQ(adding.initialMarginRequired(), Decimal(30));
    EXPECT_EQ(adding.maintenanceMarginRequired(), dec("7.5"));
    EXPECT_EQ(adding.additionalMarginRequired(), Decimal(0));
    const OrderRiskEstimate reducing = isolated([](Inputs& in) { in.intent.side = OrderSide::sell; });
    EXPECT_EQ(reducing.projectedEquity(), Decimal(25)); // half of 50 kept, nothing added
    EXPECT_EQ(reducing.additionalMarginRequired(), Decimal(0));
    const OrderRiskEstimate flipping = isolated([](Inputs& in) {
        in.intent.side = OrderSide::sell;
        in.intent.size = "3";
        // A negative amount available counts as 0. The one unit this order opens needs 10, and 10
        // is what gets reported; taking -5 at face value would give 15.
        in.asset.availableToTrade = {"0", "-5"};
    });
    EXPECT_EQ(flipping.projectedEquity(), Decimal(10)); // the whole position closed, 1 x 100 / 10 added
    EXPECT_EQ(flipping.additionalMarginRequired(), Decimal(10));
    // The trading data's raw USD stands in for a position without one.
    EXPECT_EQ(isolated([](Inputs& in) {
                  // The position keeps 2 x 100 - 170 = 30 and the order adds 10. When the trading
                  // data has no raw USD either, as in the next check, the estimate is refused
                  // instead of assuming 0.
                  in.account.assetPositions[0].position.leverage.rawUsd.reset();
                  in.asset.leverage.rawUsd = "-170";
              }).projectedEquity(),
              Decimal(40));
    EXPECT_EQ(failure([&] { isolated([](Inputs& in) { in.account.assetPositions[0].position.leverage.rawUsd.reset(); }); }),
              "Account data contains an invalid decimal value");
    // Another leverage than the position's must be set before the order goes out.
    EXPECT_FALSE(adding.pendingIsolatedLeverage());
    // The intent asks for 5x while the position and the trading data stand at 10x.
    EXPECT_TRUE(isolated([](Inputs& in) { in.intent.leverage = 5; }).pendingIsolatedLeverage());
}

TEST(OrderRiskEstimateTests, ReduceOnlyTradesAtTheAccountLeverage) {
    struct Case {
        const char* name;
        std::int64_t accountLeverage;
        MarginTable table;
        const char* initialMargin;
        std::int64_t tierLeverage;
    };
    // Selling 1 of 2 leaves 100 of notional, so 5x requires 20. In the second case the tier that
    // starts at 50 applies to that 100 and caps the leverage at 4x, which raises the margin to 100
    // / 4 = 25.
    const Case cases[] = {
        // 100 of notional at the account's 5x, not the intent's 20x.
        {"account leverage", 5, MarginTable(20, {{Decimal(0), 20}}), "20", 20},
        // The tier at 100 allows only 4x.
        {"capped by the tier", 5, MarginTable(20, {{Decimal(0), 20}, {Decimal(50), 4}}), "25", 4},
    };
    for (const Case& c : cases) {
        const OrderRiskEstimate estimate = Inputs("isolated")
                                               .holding()
                                               .with([&](Inputs& in) {
                                                   in.account.assetPositions[0].position.leverage.rawUsd = "-150";
                                                   // The account's leverage is set in the trading data
                                                   // and in the position so that the two agree. The
                                                   // intent's 20x further down would require a margin
                                                   // of 5 if it were used, and would count as a pending
                                                   // change; for a reduce-only order neither happens.
                                                   in.asset.leverage.value = c.accountLeverage;
                                                   in.account.assetPositions[0].position.leverage.value =
                                                       c.accountLeverage;
                                                   in.table = c.table;
                                                   in.intent.side = OrderSide::sell;
                                                   in.intent.reduceOnly = true;
                                                   in.intent.leverage = 20;
                                               })
                                               .preview();
        EXPECT_EQ(estimate.initialMarginRequired(), dec(c.initialMargin)) << c.name;
        EXPECT_EQ(estimate.tierMaxLeverage(), c.tierLeverage) << c.name;
        EXPECT_FALSE(estimate.pendingIsolatedLeverage()) << c.name;
    }
}

TEST(OrderRiskEstimateTests, Refusals) {
    struct Case {
        const char* name;
        Inputs inputs;
        const char* text;
    };
    // The lambda's return type is deduced as Inputs, not as a reference, so the temporary is
    // copied out before it is destroyed. Returning the reference from with unchanged would leave
    // the cases below dangling.
    const auto cross = [](std::function<void(Inputs&)> change) { return Inputs("cross").with(std::move(change)); };
    const auto holding = [](std::function<void(Inputs&)> change) {
        return Inputs("cross").holding().with(std::move(change));
    };
    // An empty text means that the preview must succeed, which marks the accepted side of a limit.
    // A shortfall in the account's totals is tolerated up to one millionth: against a maintenance
    // of 5, 4.999999 passes and 4.9999989 is refused; against 20 of margin used, 19.999999 passes
    // and 19.999998 is refused.
    const Case cases[] = {
        {"unified account, checked first",
         cross([](Inputs& in) {
             // This draft has two faults, the account mode and trading data for a different
             // address. The expected sentence is about the mode, so that check has to run first;
             // the address is tested alone further down.
             in.abstraction = "unifiedAccount";
             in.asset.user = "0x00000000000000000000000000000000000000bb";
         }),
         "Liquidation estimates for unified or portfolio margin are unavailable"},
        {"portfolio margin", cross([](Inputs& in) { in.abstraction = "portfolioMargin"; }),
         "Liquidation estimates for unified or portfolio margin are unavailable"},
        {"disabled abstraction", cross([](Inputs& in) { in.abstraction = "disabled"; }), ""},
        {"trading data of another account",
         cross([](Inputs& in) { in.asset.user = "0x00000000000000000000000000000000000000bb"; }),
         "Trading limits do not match the requested account and market"},
        {"unknown margin type",
         cross([](Inputs& in) { in.account.assetPositions.push_back({riskPosition("1", "portfolio", "ETH")}); }),
         "Unknown position margin mode"},
        {"unreadable size",
         cross([](Inputs& in) { in.account.assetPositions.push_back({riskPosition("1e3", "cross", "ETH")}); }),
         "Account data contains an invalid decimal value"},
        {"duplicate position", holding([](Inputs& in) { in.account.assetPositions.push_back(in.account.assetPositions[0]); }),
         "Duplicate position in risk snapshot"},
        {"reduce-only without a position", cross([](Inputs& in) { in.intent.reduceOnly = true; }),
         "Reduce-only requires a current position in this market"},
        {"price 0", cross([](Inputs& in) { in.intent.referencePrice = "0"; }), inputsText},
        {"size 0", cross([](Inputs& in) { in.intent.size = "0"; }), inputsText},
        {"leverage 0", cross([](Inputs& in) { in.intent.leverage = 0; }), inputsText},
        {"leverage above the market's", cross([](Inputs& in) { in.intent.leverage = 21; }), inputsText},
        {"table of another leverage", cross([](Inputs& in) { in.table = MarginTable(10, {{Decimal(0), 10}}); }),
         inputsText},
        {"margin type changed", holding([](Inputs& in) { in.account.assetPositions[0].position.leverage.type = "isolated"; }),
         "Position margin mode changed. Refresh the preview."},
        {"fee beyond decimal limits", cross([](Inputs& in) { in.fees.upper = Decimal::nan(); }),
         "Risk calculation exceeds decimal limits"},
        {"entry price 0", holding([](Inputs& in) { in.account.assetPositions[0].position.entryPx = "0"; }),
         "Current entry price is unavailable"},
        {"entry price missing", holding([](Inputs& in) { in.account.assetPositions[0].position.entryPx.reset(); }),
         "Account data contains an invalid decimal value"},
        {"isolated position without a cross summary",
         cross([](Inputs& in) { in.account.assetPositions.push_back({riskPosition("1", "isolated", "ETH")}); }),
         "Cross account summary is unavailable"},
        {"flat isolated position without a cross summary",
         cross([](Inputs& in) { in.account.assetPositions.push_back({riskPosition("0", "isolated", "ETH")}); }), ""},
        {"position value 0", holding([](Inputs& in) { in.account.assetPositions[0].position.positionValue = "0"; }),
         "Current position value is unavailable"},
        {"negative position value",
         holding([](Inputs& in) { in.account.assetPositions[0].position.positionValue = "-200"; }),
         "Current position value is unavailable"},
        {"no maintenance figure with another cross position",
         holding([](Inputs& in) {
             // The traded position's maintenance can be worked out from its value and the margin
             // table, but that table says nothing about ETH, so the cross total stays unknown and
             // the preview is refused. In the next case ETH has a size of 0 and does not count as
             // a position, so the figure may be missing.
             in.account.crossMaintenanceMarginUsed.reset();
             in.account.assetPositions.push_back({riskPosition("1", "cross", "ETH")});
         }),
         riskMaintenanceText},
        {"no maintenance figure, no other cross position",
         holding([](Inputs& in) {
             in.account.crossMaintenanceMarginUsed.reset();
             in.account.assetPositions.push_back({riskPosition("0", "cross", "ETH")});
         }),
         ""},
        {"negative maintenance figure", holding([](Inputs& in) { in.account.crossMaintenanceMarginUsed = "-1"; }),
         riskMaintenanceText},
        {"maintenance short by one micro-unit", holding([](Inputs& in) { in.account.crossMaintenanceMarginUsed = "4.999999"; }),
         ""},
        {"maintenance short by more", holding([](Inputs& in) { in.account.crossMaintenanceMarginUsed = "4.9999989"; }),
         riskMaintenanceText},
        {"margin used above the total", holding([](Inputs& in) { in.account.marginSummary.totalMarginUsed = "19.999998"; }),
         "Cross initial margin snapshot is inconsistent"},
        {"margin used within a micro-unit", holding([](Inputs& in) { in.account.marginSummary.totalMarginUsed = "19.999999"; }),
         ""},
        {"negative margin used", holding([](Inputs& in) { in.account.assetPositions[0].position.marginUsed = "-1"; }),
         "Cross initial margin snapshot is inconsistent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { c.inputs.preview(); }), c.text) << c.name;
    }
}

TEST(OrderRiskEstimateTests, ComparedAgainAfterTheLeverageUpdate) {
    // An isolated long of 1 with raw USD `rawUsd`, at the account's leverage `leverage`; the intent buys 1
    // more at 10x.
    const auto estimate = [](const char* rawUsd, std::int64_t leverage, const char* szi = "1") {
        return Inputs("isolated")
            .holding(szi)
            .with([&](Inputs& in) {
                // The position and the trading data get the same leverage: 5 stands for the
                // account before the update to the intent's 10x, and 10 for the account after it.
                in.account.assetPositions[0].position.leverage.rawUsd = rawUsd;
                in.account.assetPositions[0].position.leverage.value = leverage;
                in.asset.leverage.value = leverage;
            })
            .preview();
    };
    // At a price of 100 the position holds 1 x 100 - 80 = 20. The account is still at 5x, so the
    // change to 10x is pending in this estimate, and the reduced-margin case below depends on
    // that.
    const OrderRiskEstimate reviewed = estimate("-80", 5); // equity 20 + 10 added
    ASSERT_TRUE(reviewed.pendingIsolatedLeverage());
    EXPECT_EQ(reviewed.projectedEquity(), Decimal(30));
    struct Case {
        const char* name;
        OrderRiskEstimate current;
        const char* text;
    };
    // The equity of 30 is the yardstick. Once 10x is applied, raw USD of -70 gives 40 and passes,
    // while -90 gives 20 and is refused. The same 20 passes while the newer estimate is still at
    // 5x, because the update has not taken effect there. A size of 2 yields a higher equity of 130
    // but is refused, since the position is no longer the one first estimated.
    const Case cases[] = {
        {"unchanged", reviewed, ""},
        {"applied, margin kept", estimate("-80", 10), ""},
        {"applied, margin grew", estimate("-70", 10), ""},
        {"applied, margin shrank", estimate("-90", 10), reducedText},
        {"still pending, margin shrank", estimate("-90", 5), ""},
        {"position size changed", estimate("-80", 10, "2"), positionChangedText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { reviewed.validateCurrent(c.current); }), c.text) << c.name;
    }
    // Nothing was pending in a cross estimate, so a lower equity is no reason to stop it.
    const OrderRiskEstimate cross = Inputs("cross").preview();
    EXPECT_EQ(failure([&] {
                  cross.validateCurrent(
                      Inputs("cross").with([](Inputs& in) { in.account.marginSummary.accountValue = "10"; }).preview());
              }),
              "");
    // Both estimates start flat and end at a size of 1, so the sizes agree. The margin mode
    // differs, and that is enough for the position to count as changed.
    EXPECT_EQ(failure([&] { cross.validateCurrent(Inputs("isolated").preview()); }), positionChangedText);
}

} // namespace
} // namespace veltrane
