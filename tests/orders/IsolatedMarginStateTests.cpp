// The checked reading of an isolated position from which margin changes are prepared.

#include "VeltraneCore/orders/IsolatedMarginState.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OrderValidationError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane {
namespace {

// Written in mixed case so that the reading test can see the owner come out in lower case.
constexpr const char* marginOwner = "0x7E5F4552091A69125D5DFCB7B8C2659029395BDF";
// The refusal texts are compared in full, so a change of wording in the code has to be made here
// too.
constexpr const char* unsupportedText = "Margin adjustment requires a classic USDC perpetual account.";
constexpr const char* selectText = "Select an open isolated position.";
constexpr const char* decimalText = "Account data contains an invalid decimal value";
constexpr const char* unavailableText = "Position value or available balance is unavailable.";

// The market allows leverage up to 50, which the refusal of 51 below depends on. The margin mode
// and the only-isolated flag decide whether margin may be removed.
Market eth(std::optional<std::string> marginMode = std::nullopt, bool onlyIsolated = false) {
    return Market("ETH", "ETH", 5, 4, 50, Market::Kind::perp, onlyIsolated, std::move(marginMode), std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// A single tier starting at value 0, so the same leverage limit applies whatever the position is
// worth.
MarginTable table(std::int64_t maxLeverage = 50) { return MarginTable(maxLeverage, {{Decimal(0), maxLeverage}}); }

// The default is a long of 2 worth 1000, with cash of -500: the mark is 500 and the equity 500.
// Numbers are kept as texts so that a case can supply one that does not read.
struct PositionFields {
    std::string coin = "ETH";
    std::string szi = "2";
    std::string positionValue = "1000";
    std::string leverageType = "isolated";
    std::int64_t leverage = 20;
    // When empty, the member is left out of the JSON altogether, which differs from sending an
    // unreadable text.
    std::optional<std::string> rawUsd = "-500";
};

std::string positionJSON(const PositionFields& p) {
    // The entry price, profit and margin used are fixed and do not follow the other fields. With
    // cash "0" the equity is expected to be 1000 although marginUsed still says 500, so the result
    // must come from cash and position value.
    return R"({"position":{"coin":")" + p.coin + R"(","szi":")" + p.szi + R"(","entryPx":"480","positionValue":")" +
           p.positionValue + R"(","unrealizedPnl":"40","returnOnEquity":"0.1","marginUsed":"500","leverage":{"type":")" +
           p.leverageType + R"(","value":)" + std::to_string(p.leverage) +
           (p.rawUsd ? R"(,"rawUsd":")" + *p.rawUsd + "\"" : std::string()) + "}}}";
}

// The withdrawable amount is what the tests expect back as availableToAdd, 250 by default. An
// empty list of positions gives an empty JSON array.
AccountState account(const std::vector<PositionFields>& positions, const std::string& withdrawable = "250") {
    std::string list;
    for (const PositionFields& p : positions) list += (list.empty() ? "" : ",") + positionJSON(p);
    // Goes through the real account reader. That reader has to let texts such as "1,5" or an empty
    // value pass, because the refusals expect the margin state to turn them down.
    return AccountState::fromJSON(JSONValue::parse(
        R"({"assetPositions":[)" + list +
        R"(],"marginSummary":{"accountValue":"1000","totalMarginUsed":"500","totalNtlPos":"1000"},"withdrawable":")" +
        withdrawable + R"(","time":7})"));
}

std::string stateError(const std::string& address, const Market& market, const AccountState& state,
                       const std::string& mode, const MarginTable& marginTable = table()) {
    try {
        // The object is built only to see whether the constructor throws; an empty result means it
        // did not.
        IsolatedMarginState(address, market, state, mode, marginTable);
    } catch (const OrderValidationError& e) {
        return e.what();
    }
    return "";
}

TEST(IsolatedMarginStateTests, ReadsALongPosition) {
    const IsolatedMarginState state(marginOwner, eth(), account({PositionFields{}}), "default", table());
    EXPECT_EQ(state.owner, "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf");
    EXPECT_EQ(state.market, eth());
    EXPECT_EQ(state.position.coin, "ETH");
    EXPECT_EQ(state.table, table());
    EXPECT_EQ(state.signedSize, Decimal(2));
    EXPECT_EQ(state.cash, Decimal(-500));
    // The position value divided by the size: 1000 / 2.
    EXPECT_EQ(state.mark, Decimal(500));
    // Cash plus the position value for a long: -500 + 1000.
    EXPECT_EQ(state.equity, Decimal(500));
    EXPECT_EQ(state.availableToAdd, Decimal(250));
    // Required margin: 1000 / min(50, 20) = 50, raised to the floor of a tenth, 100.
    EXPECT_EQ(state.availableToRemove, Decimal(400));
}

// The value is reported as positive for a short too, and only the size carries the sign. Equity is
// 1500 - 1000 = 500, and the mark is 1000 / 4 = 250, not negative. The account mode "disabled" is
// accepted just like "default".
TEST(IsolatedMarginStateTests, AShortSubtractsItsValueFromCash) {
    PositionFields shortPosition;
    shortPosition.szi = "-4";
    shortPosition.rawUsd = "1500";
    const IsolatedMarginState state(marginOwner, eth(), account({shortPosition}), "disabled", table());
    EXPECT_EQ(state.signedSize, Decimal(-4));
    EXPECT_EQ(state.equity, Decimal(500));
    EXPECT_EQ(state.mark, Decimal(250));
    EXPECT_EQ(state.availableToRemove, Decimal(400));
}

TEST(IsolatedMarginStateTests, RequiredMarginTakesTheLowerLeverageAndATenthAsFloor) {
    struct Case {
        std::int64_t positionLeverage;
        std::int64_t tierLeverage;
        int required;
    };
    // For a value of 1000: 1000 / min(20, 10) = 100, equal to the floor; 1000 / min(5, 10) = 200;
    // and 1000 / 50 = 20, raised to the floor of 100.
    for (const Case& c : {Case{20, 10, 100}, Case{5, 10, 200}, Case{50, 50, 100}}) {
        EXPECT_EQ(IsolatedMarginState::requiredMargin(Decimal(1000), c.tierLeverage, c.positionLeverage),
                  Decimal(c.required))
            << c.positionLeverage << "x in a " << c.tierLeverage << "x tier";
        PositionFields position;
        position.leverage = c.positionLeverage;
        position.rawUsd = "0"; // equity 1000
        // The same numbers once more through the constructor, which has to find the tier's
        // leverage in the table by itself. Removable is the equity of 1000 less the required
        // margin.
        const IsolatedMarginState state(marginOwner, eth(), account({position}), "default", table(c.tierLeverage));
        EXPECT_EQ(state.availableToRemove, Decimal(1000 - c.required)) << c.positionLeverage;
    }
    // The tier is the one the position value falls in; a value on a bound belongs to the tier there.
    const MarginTable tiers(50, {{Decimal(0), 10}, {Decimal(1000), 5}});
    PositionFields position;
    position.leverage = 10;
    position.rawUsd = "0";
    // At exactly 1000 the second tier applies: 1000 / min(5, 10) = 200, leaving 800. The
    // position's leverage of 10 exceeds that tier's 5 and is still accepted, as the market allows
    // 50.
    EXPECT_EQ(IsolatedMarginState(marginOwner, eth(), account({position}), "default", tiers).availableToRemove, Decimal(800));
    // Just below the bound the first tier applies: 999 / 10 = 99.9, and 999 - 99.9 = 899.1.
    position.positionValue = "999";
    EXPECT_EQ(IsolatedMarginState(marginOwner, eth(), account({position}), "default", tiers).availableToRemove,
              Decimal::parse("899.1").value());
}

TEST(IsolatedMarginStateTests, RemovalOnlyWhereTheMarketAllowsItAndNeverBelowZero) {
    struct Case {
        const char* name;
        Market market;
        const char* rawUsd;
        int removable;
    };
    // In the last case the equity is -950 + 1000 = 50 against a required 100, so the difference of
    // -50 is reported as 0.
    const Case cases[] = {
        {"no margin mode", eth(), "-500", 400},
        {"noCross", eth("noCross"), "-500", 400},
        {"strictIsolated", eth("strictIsolated"), "-500", 0},
        {"only isolated without a mode", eth(std::nullopt, true), "-500", 0},
        {"equity below the required margin", eth(), "-950", 0},
    };
    for (const Case& c : cases) {
        PositionFields position;
        position.rawUsd = c.rawUsd;
        const IsolatedMarginState state(marginOwner, c.market, account({position}), "default", table());
        EXPECT_EQ(state.availableToRemove, Decimal(c.removable)) << c.name;
        // Adding margin stays possible in all these cases; the market's mode restricts removal
        // only.
        EXPECT_EQ(state.availableToAdd, Decimal(250)) << c.name;
    }
}

TEST(IsolatedMarginStateTests, Refusals) {
    // Each of these markets differs from the accepted one in a single field, so the refusal can be
    // traced to that field.
    Market spot = eth();
    spot.kind = Market::Kind::spot;
    Market builder = eth();
    builder.coin = "dex:ETH";
    Market highAsset = eth();
    highAsset.assetID = 10'000;
    const PositionFields base;
    // Works on a copy of the accepted position, so a change made for one case does not leak into
    // the next.
    const auto with = [&base](auto change) {
        PositionFields p = base;
        change(p);
        return account({p});
    };
    // 38 nines followed by 127 zeros. The number itself still reads as a decimal, since the
    // expected error is about the calculation, but adding it to itself goes out of range.
    const std::string huge = "9" + std::string(37, '9') + std::string(127, '0');

    struct Case {
        const char* name;
        std::string owner;
        Market market;
        AccountState state;
        std::string mode;
        std::string text;
    };
    // An unreadable or zero size counts as no usable position, whereas unreadable cash, value or
    // withdrawable amounts are reported as bad account data. Two positions in the same market are
    // refused instead of one being chosen. Decimal texts allow neither an exponent ("2e0"), a
    // comma ("1,5") nor a leading plus ("+1"). A value of 0 or a withdrawable of -0.01 does read,
    // but is then refused as unavailable.
    const Case cases[] = {
        {"malformed owner", "0x7e5f", eth(), account({base}), "default", unsupportedText},
        {"owner with a space", std::string(marginOwner) + " ", eth(), account({base}), "default", unsupportedText},
        {"spot market", marginOwner, spot, account({base}), "default", unsupportedText},
        {"builder coin", marginOwner, builder, account({base}), "default", unsupportedText},
        {"asset id 10000", marginOwner, highAsset, account({base}), "default", unsupportedText},
        {"unified account", marginOwner, eth(), account({base}), "unifiedAccount", unsupportedText},
        {"portfolio margin", marginOwner, eth(), account({base}), "portfolioMargin", unsupportedText},
        {"unsupported margin mode", marginOwner, eth("enabled"), account({base}), "default", unsupportedText},
        {"no position", marginOwner, eth(), account({}), "default", selectText},
        {"position in another market", marginOwner, eth(), with([](PositionFields& p) { p.coin = "BTC"; }), "default",
         selectText},
        {"two positions", marginOwner, eth(), account({base, base}), "default", selectText},
        {"cross position", marginOwner, eth(), with([](PositionFields& p) { p.leverageType = "cross"; }), "default",
         selectText},
        {"leverage 0", marginOwner, eth(), with([](PositionFields& p) { p.leverage = 0; }), "default", selectText},
        {"leverage above the market", marginOwner, eth(), with([](PositionFields& p) { p.leverage = 51; }), "default",
         selectText},
        {"zero size", marginOwner, eth(), with([](PositionFields& p) { p.szi = "0.0"; }), "default", selectText},
        {"unreadable size", marginOwner, eth(), with([](PositionFields& p) { p.szi = "2e0"; }), "default", selectText},
        {"no raw USD", marginOwner, eth(), with([](PositionFields& p) { p.rawUsd.reset(); }), "default", decimalText},
        {"unreadable raw USD", marginOwner, eth(), with([](PositionFields& p) { p.rawUsd = "1,5"; }), "default",
         decimalText},
        {"unreadable value", marginOwner, eth(), with([](PositionFields& p) { p.positionValue = ""; }), "default",
         decimalText},
        {"unreadable withdrawable", marginOwner, eth(), account({base}, "+1"), "default", decimalText},
        {"zero value", marginOwner, eth(), with([](PositionFields& p) { p.positionValue = "0"; }), "default",
         unavailableText},
        {"negative withdrawable", marginOwner, eth(), account({base}, "-0.01"), "default", unavailableText},
        {"equity beyond the decimal range", marginOwner, eth(),
         with([&huge](PositionFields& p) {
             // Cash and value are both set because the equity of a long is their sum; it is that
             // addition which overflows.
             p.rawUsd = huge;
             p.positionValue = huge;
         }),
         "default", "Risk calculation exceeds decimal limits"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stateError(c.owner, c.market, c.state, c.mode), c.text) << c.name;
    }
}

} // namespace
} // namespace veltrane
