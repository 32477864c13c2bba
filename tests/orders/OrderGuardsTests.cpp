/*
 * Checks the rules that tie an order to the position or open order it was prepared from. A
 * position guard records coin, signed size and purpose: prepare turns a position into a draft that
 * carries one, validateDraft holds an order against the recorded size, and validate first requires
 * the live position to match. A modification guard does the same for an open order, with kindFor
 * deciding which orders qualify. In the tables an empty expected text means that the call must
 * return. Where an input breaks several rules, the expected sentence also fixes which check speaks
 * first.
 */
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "tests/support/ErrorText.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// Size decimals come first, so a row can set the size step without naming a coin; 2 decimals mean
// steps of 0.01. The asset id matters for entire-position orders, which are refused at 10000.
Market guardPerp(std::int64_t sizeDecimals = 2, std::string coin = "BTC", std::int64_t assetID = 0) {
    return Market(std::move(coin), "BTC", assetID, sizeDecimals, 20, Market::Kind::perp, false, std::nullopt,
                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

// Shares the coin text BTC with the perpetual, so a refusal of this market comes from its kind and
// not from a coin mismatch.
Market spotMarket() {
    return Market("BTC", "BTC", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

// The size is signed text, positive for a long and negative for a short, and is kept as passed so
// that rows can hold unreadable values. Prepared drafts must take over the leverage of 7.
Position guardPosition(std::string szi, std::string coin = "BTC") {
    Position p;
    p.coin = std::move(coin);
    p.szi = std::move(szi);
    p.leverage = Leverage("cross", 7, std::nullopt);
    return p;
}

using test::failure;

// The sentences are compared whole, so a change of wording in the guards must be repeated here.
// This one covers several causes: a fraction out of range, a kind that does not fit the purpose, a
// spot market, another coin, and a zero or unreadable position.
constexpr const char* guardSelectText = "Select a live position and a closing fraction between 0 and 100%";
constexpr const char* oppositeText = "Position action must trade the opposite side of the current position";
constexpr const char* entireText =
    "Entire-position protection must preview the whole current position. Prepare the position action again.";
constexpr const char* reverseText =
    "Reverse requires a market order larger than the current position, without reduce-only";
constexpr const char* closingText =
    "Closing and protection orders must be reduce-only and no larger than the current position";
constexpr const char* changedPositionText = "Position changed. Prepare and preview this position action again.";
// Answers a missing position, one in another coin, or a spot order. The sentence after it is for a
// position that exists but that this order would not reduce, or would overshoot.
constexpr const char* needsPositionText = "Reduce-only requires a current position in this market";
constexpr const char* againstText =
    "Reduce-only must trade against the current position and cannot exceed its quantity";
constexpr const char* cannotModifyText =
    "This order cannot be modified. Refresh its details; incomplete or linked protection requires its own "
    "management flow.";
constexpr const char* preserveText =
    "A modification must preserve the original market, side, order kind, reduce-only and quantity mode. Choose "
    "New order for a different trade.";
// One sentence serves a vanished, duplicated or altered order as well as a different account, so
// the text alone does not tell a caller which of them happened.
constexpr const char* changedOrderText =
    "The original order changed or is no longer open. Refresh orders and prepare a new modification.";
constexpr const char* targetText = "The modification target or account changed. Prepare the order again.";
constexpr const char* guardDecimalText = "Account data contains an invalid decimal value";

using test::dec;

// Parsing wants the exact text: another letter case or a single trailing space yields nothing. The
// guard keeps the size as written, -1.50 and not -1.5, so treating equal numbers as equal is left
// to the validate calls.
TEST(OrderGuardsTests, PurposeTexts) {
    EXPECT_EQ(parsePositionIntentPurpose("Close position"), PositionIntentPurpose::close);
    EXPECT_EQ(parsePositionIntentPurpose("Protect position"), PositionIntentPurpose::protect);
    EXPECT_EQ(parsePositionIntentPurpose("Reverse position"), PositionIntentPurpose::reverse);
    EXPECT_FALSE(parsePositionIntentPurpose("close position"));
    EXPECT_FALSE(parsePositionIntentPurpose("Close position "));
    const PositionIntentGuard guard(guardPosition("-1.50"), PositionIntentPurpose::close);
    EXPECT_EQ(guard.signedSize, "-1.50");
    EXPECT_EQ(guard.coin, "BTC");
}

// A draft takes the absolute size times the fraction and the side that opposes the position: 2.5 *
// 0.5 = 1.25 to sell. A reversal doubles the size, 1.5 to 3, so that one half closes the long and
// the other opens a short. It becomes a market order even when limit was asked for, and it is not
// reduce-only, as that would stop it at a flat position.
TEST(OrderGuardsTests, PreparedDrafts) {
    using P = PositionIntentPurpose;
    struct Case {
        const char* name;
        Position position;
        Market market;
        P purpose;
        const char* fraction;
        OrderKind kind;
        OrderSide side;
        // Holds either the size or the sentence; the loop compares this one column with whichever
        // of the two prepare produced.
        const char* size; // or the failure sentence
        OrderKind draftKind;
        bool reduceOnly;
    };
    // Cutting 0.129 to 0.12 keeps a closing order within the position, while rounding to 0.13
    // would exceed it. A size of 0.004 is cut to zero and refused, so no empty order results.
    const Case cases[] = {
        {"half a long", guardPosition("2.5"), guardPerp(2), P::close, "0.5", OrderKind::market, OrderSide::sell, "1.25",
         OrderKind::market, true},
        {"whole short", guardPosition("-0.003"), guardPerp(3), P::close, "1", OrderKind::limit, OrderSide::buy, "0.003",
         OrderKind::limit, true},
        {"protect", guardPosition("1"), guardPerp(2), P::protect, "1", OrderKind::takeProfit, OrderSide::sell, "1",
         OrderKind::takeProfit, true},
        {"reverse", guardPosition("1.5"), guardPerp(2), P::reverse, "1", OrderKind::limit, OrderSide::sell, "3",
         OrderKind::market, false},
        {"cut, never rounded up", guardPosition("0.129"), guardPerp(2), P::close, "1", OrderKind::market, OrderSide::sell,
         "0.12", OrderKind::market, true},
        {"rounds to nothing", guardPosition("0.004"), guardPerp(2), P::close, "1", OrderKind::market, OrderSide::sell,
         "Size is below this market's minimum increment", OrderKind::market, true},
        {"fraction 0", guardPosition("1"), guardPerp(2), P::close, "0", OrderKind::market, OrderSide::sell, guardSelectText,
         OrderKind::market, true},
        {"fraction above 1", guardPosition("1"), guardPerp(2), P::close, "1.0001", OrderKind::market, OrderSide::sell,
         guardSelectText, OrderKind::market, true},
        {"reverse half", guardPosition("1"), guardPerp(2), P::reverse, "0.5", OrderKind::market, OrderSide::sell, guardSelectText,
         OrderKind::market, false},
        {"protect at limit", guardPosition("1"), guardPerp(2), P::protect, "1", OrderKind::limit, OrderSide::sell, guardSelectText,
         OrderKind::limit, true},
        {"protect at market", guardPosition("1"), guardPerp(2), P::protect, "1", OrderKind::market, OrderSide::sell,
         guardSelectText, OrderKind::market, true},
        {"spot", guardPosition("1"), spotMarket(), P::close, "1", OrderKind::market, OrderSide::sell, guardSelectText,
         OrderKind::market, true},
        {"zero position", guardPosition("0"), guardPerp(2), P::close, "1", OrderKind::market, OrderSide::sell, guardSelectText,
         OrderKind::market, true},
        {"unreadable position", guardPosition("1e2"), guardPerp(2), P::close, "1", OrderKind::market, OrderSide::sell,
         guardSelectText, OrderKind::market, true},
        {"other coin", guardPosition("1", "ETH"), guardPerp(2), P::close, "1", OrderKind::market, OrderSide::sell, guardSelectText,
         OrderKind::market, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PositionOrderDraft draft;
        const std::string error = failure(
            [&] { draft = PositionOrderDraft::prepare(c.position, c.market, c.purpose, dec(c.fraction), c.kind); });
        // After a refusal the draft still has its initial values, so the field checks are skipped.
        // A row with the wrong outcome fails either way: an unexpected sentence is compared with a
        // size, or an unexpected size with a sentence.
        if (!error.empty()) {
            EXPECT_EQ(error, c.size);
            continue;
        }
        EXPECT_EQ(draft.size, c.size);
        EXPECT_EQ(draft.side, c.side);
        EXPECT_EQ(draft.kind, c.draftKind);
        EXPECT_EQ(draft.reduceOnly, c.reduceOnly);
        EXPECT_EQ(draft.leverage, 7);
        // The guard must hold the position's own size text and not the order's: for 0.129 it
        // records 0.129 although the order is for 0.12. Otherwise the later comparison with the
        // live position would fail.
        EXPECT_EQ(draft.guardValue, PositionIntentGuard(c.position.coin, c.position.szi, c.purpose));
    }
}

// Builds an order without any guard, and without a trigger price even for stop and take-profit
// kinds, as the checks called here pass without one. Tests that need a guard or another market set
// it afterwards.
OrderIntent guardIntent(OrderSide side, const char* size, OrderKind kind, bool reduceOnly,
                   ProtectionSizing sizing = ProtectionSizing::fixed) {
    OrderIntent i;
    i.market = guardPerp();
    i.side = side;
    i.size = size;
    i.price = "100";
    i.referencePrice = "100";
    i.kind = kind;
    i.reduceOnly = reduceOnly;
    i.protectionSizing = sizing;
    return i;
}

// No live position is involved: the order is held against the size stored in the guard. A wrong
// side, a spot market and a zero or unreadable size share the opposite-side sentence. The purpose
// picks the remaining rule: closing and protecting need reduce-only and a size within the
// position, while reversing needs a larger market order without reduce-only.
TEST(OrderGuardsTests, DraftAgainstTheGuard) {
    using P = PositionIntentPurpose;
    const auto S = OrderSide::sell;
    const auto B = OrderSide::buy;
    const auto E = ProtectionSizing::entirePosition;
    const auto F = ProtectionSizing::fixed;
    struct Case {
        const char* name;
        const char* signedSize;
        P purpose;
        OrderIntent intent;
        const char* expected;
    };
    // The order is otherwise a correct close, so the spot market alone causes the refusal.
    OrderIntent onSpot = guardIntent(S, "1", OrderKind::market, true);
    onSpot.market = spotMarket();
    // Sizes are compared as numbers, so 2.0 covers a short of -2. An entire-position order must
    // match exactly, hence 1 is refused there, though a fixed-size order may be smaller. A
    // reversal of exactly 1.5 would merely close the position and is refused; 3 leaves a short of
    // 1.5.
    const Case cases[] = {
        {"close of the whole position", "1.5", P::close, guardIntent(S, "1.5", OrderKind::limit, true), ""},
        {"close one step larger", "1.5", P::close, guardIntent(S, "1.51", OrderKind::limit, true), closingText},
        {"close without reduce-only", "1.5", P::close, guardIntent(S, "1", OrderKind::market, false), closingText},
        {"buy against a long", "1.5", P::close, guardIntent(B, "1", OrderKind::market, true), oppositeText},
        {"sell against a short", "-1.5", P::protect, guardIntent(S, "1", OrderKind::stop, true), oppositeText},
        {"spot market", "1", P::close, onSpot, oppositeText},
        {"zero guard", "0", P::close, guardIntent(S, "1", OrderKind::market, true), oppositeText},
        {"unreadable guard", "abc", P::close, guardIntent(S, "1", OrderKind::market, true), oppositeText},
        {"unreadable size", "1", P::close, guardIntent(S, "1,0", OrderKind::market, true), oppositeText},
        {"entire position exact", "-2", P::protect, guardIntent(B, "2.0", OrderKind::stop, true, E), ""},
        {"entire position smaller", "-2", P::protect, guardIntent(B, "1", OrderKind::stop, true, E), entireText},
        {"entire position for a close", "-2", P::close, guardIntent(B, "2", OrderKind::stop, true, E), entireText},
        {"entire position not reduce-only", "-2", P::protect, guardIntent(B, "2", OrderKind::stop, false, E), entireText},
        {"reverse", "1.5", P::reverse, guardIntent(S, "3", OrderKind::market, false, F), ""},
        {"reverse of equal size", "1.5", P::reverse, guardIntent(S, "1.5", OrderKind::market, false), reverseText},
        {"reverse at limit", "1.5", P::reverse, guardIntent(S, "3", OrderKind::limit, false), reverseText},
        {"reverse reduce-only", "1.5", P::reverse, guardIntent(S, "3", OrderKind::market, true), reverseText},
        {"protect at market", "1.5", P::protect, guardIntent(S, "1", OrderKind::market, true), closingText},
        {"protect with a take-profit", "1.5", P::protect, guardIntent(S, "1", OrderKind::takeProfit, true), ""},
    };
    for (const Case& c : cases) {
        // Building the guard straight from text allows sizes such as 0 and abc; prepare refuses
        // zero and unreadable positions, so they cannot be reached through it.
        const PositionIntentGuard guard("BTC", c.signedSize, c.purpose);
        EXPECT_EQ(failure([&] { guard.validateDraft(c.intent); }), c.expected) << c.name;
    }
}

TEST(OrderGuardsTests, GuardAgainstTheLivePosition) {
    const PositionIntentGuard guard("BTC", "1.5", PositionIntentPurpose::close);
    const OrderIntent close = guardIntent(OrderSide::sell, "1", OrderKind::market, true);
    struct Case {
        std::optional<Position> current;
        const char* expected;
    };
    const Case cases[] = {
        {guardPosition("1.50"), ""},
        {guardPosition("1.4"), changedPositionText},
        {std::nullopt, changedPositionText},
        {guardPosition("1.5", "ETH"), changedPositionText},
        {guardPosition("1.5 "), changedPositionText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { guard.validate(c.current, close); }), c.expected);
    }
    // The identity check passes, then the draft check speaks.
    EXPECT_EQ(failure([&] { guard.validate(guardPosition("1.5"), guardIntent(OrderSide::buy, "1", OrderKind::market, true)); }),
              oppositeText);
}

// A stored guard is checked first, then the reduce-only rule: a perpetual position in the same
// coin, the opposite side, and a size no larger than the position. With neither guard nor
// reduce-only the order passes without any position, as the buy of 9 shows.
TEST(OrderGuardsTests, IntentAgainstTheCurrentPosition) {
    struct Case {
        const char* name;
        OrderIntent intent;
        std::optional<Position> current;
        const char* expected;
    };
    OrderIntent onSpot = guardIntent(OrderSide::sell, "1", OrderKind::market, true);
    onSpot.market = spotMarket();
    OrderIntent guarded = guardIntent(OrderSide::sell, "1", OrderKind::market, true);
    // Against a live position of 3 the sale of 1 would satisfy reduce-only, so the
    // changed-position sentence in that row can only come from this guard.
    guarded.positionGuard = PositionIntentGuard("BTC", "2", PositionIntentPurpose::close);
    OrderIntent unreadable = guardIntent(OrderSide::sell, "1", OrderKind::market, true);
    // Selling 2.01 against 2 is one size step too much. A live size of 2e0 brings the decimal
    // reader's own sentence here, whereas validateDraft answers an unreadable guard with the
    // opposite-side sentence.
    const Case cases[] = {
        {"whole long", guardIntent(OrderSide::sell, "2", OrderKind::market, true), guardPosition("2"), ""},
        {"one unit more", guardIntent(OrderSide::sell, "2.01", OrderKind::market, true), guardPosition("2"), againstText},
        {"same side", guardIntent(OrderSide::buy, "0.01", OrderKind::market, true), guardPosition("2"), againstText},
        {"zero position", guardIntent(OrderSide::sell, "1", OrderKind::market, true), guardPosition("0"), againstText},
        {"no position", guardIntent(OrderSide::sell, "1", OrderKind::market, true), std::nullopt, needsPositionText},
        {"other coin", guardIntent(OrderSide::sell, "1", OrderKind::market, true), guardPosition("2", "ETH"), needsPositionText},
        {"spot", onSpot, guardPosition("2"), needsPositionText},
        {"unreadable size", guardIntent(OrderSide::sell, "1", OrderKind::market, true), guardPosition("2e0"), guardDecimalText},
        {"not reduce-only", guardIntent(OrderSide::buy, "9", OrderKind::market, false), std::nullopt, ""},
        {"guard first", guarded, guardPosition("3"), changedPositionText},
        {"guard then reduce-only", guarded, guardPosition("2"), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { c.intent.validatePosition(c.current); }), c.expected) << c.name;
    }
}

// Ends in mixed case, so the tests can see whether letter case is evened out before addresses are
// stored or compared.
const char* const guardAddress = "0x00000000000000000000000000000000000000Aa";

// A plain resting order that qualifies for modification. Side A is the sell side: a sell preserves
// it and a buy is refused. The time in force and the children stay unset, which is accepted for a
// limit order.
OpenOrder limitOrder() {
    OpenOrder o;
    o.coin = "BTC";
    o.limitPx = "100";
    o.sz = "2";
    o.side = "A";
    o.oid = 42;
    o.timestamp = 1000;
    o.orderType = "Limit";
    o.reduceOnly = false;
    return o;
}

// Starts from the limit order and sets what an entire-position stop needs. Its size is 0 because
// the quantity follows the position; a plain limit order with size 0 is refused.
OpenOrder entireStop() {
    OpenOrder o = limitOrder();
    o.orderType = "Stop Market";
    o.reduceOnly = true;
    o.isTrigger = true;
    o.triggerPx = "90";
    o.isPositionTpsl = true;
    // The empty list matters: it states that there are no linked orders, while an unset value
    // leaves that open and makes this stop unmodifiable.
    o.children = std::vector<JSONValue>{};
    o.sz = "0";
    return o;
}

// An order that does not qualify gives an empty result and no exception, which is why the table
// compares optionals. Missing facts count against an order: an unset reduce-only flag, order type
// or position flag on a stop is refused and not filled with a default.
TEST(OrderGuardsTests, WhichOrdersCanBeModified) {
    struct Case {
        const char* name;
        std::function<void(OpenOrder&)> edit;
        std::optional<OrderKind> expected;
    };
    // A limit order may have no time in force, Gtc or Alo, but not FrontendMarket. Stops are held
    // to more: the trigger flag, a trigger price, and reduce-only when they cover the entire
    // position. One child in the list is enough to refuse an order, even a null one.
    const Case cases[] = {
        {"plain limit", [](OpenOrder&) {}, OrderKind::limit},
        {"limit Gtc", [](OpenOrder& o) { o.tif = "Gtc"; }, OrderKind::limit},
        {"limit Alo", [](OpenOrder& o) { o.tif = "Alo"; }, OrderKind::limit},
        {"limit FrontendMarket", [](OpenOrder& o) { o.tif = "FrontendMarket"; }, std::nullopt},
        {"limit marked trigger", [](OpenOrder& o) { o.isTrigger = true; }, std::nullopt},
        {"negative oid", [](OpenOrder& o) { o.oid = -1; }, std::nullopt},
        {"negative timestamp", [](OpenOrder& o) { o.timestamp = -1; }, std::nullopt},
        {"odd side", [](OpenOrder& o) { o.side = "S"; }, std::nullopt},
        {"no reduce-only", [](OpenOrder& o) { o.reduceOnly.reset(); }, std::nullopt},
        {"children", [](OpenOrder& o) { o.children = std::vector<JSONValue>{JSONValue(nullptr)}; }, std::nullopt},
        {"empty children", [](OpenOrder& o) { o.children = std::vector<JSONValue>{}; }, OrderKind::limit},
        {"zero size", [](OpenOrder& o) { o.sz = "0"; }, std::nullopt},
        {"unreadable size", [](OpenOrder& o) { o.sz = "two"; }, std::nullopt},
        {"zero price", [](OpenOrder& o) { o.limitPx = "0"; }, std::nullopt},
        {"no order type", [](OpenOrder& o) { o.orderType.reset(); }, std::nullopt},
        {"market order", [](OpenOrder& o) { o.orderType = "Market"; }, std::nullopt},
        {"entire stop", [](OpenOrder& o) { o = entireStop(); }, OrderKind::stop},
        {"entire stop without children", [](OpenOrder& o) { o = entireStop(); o.children.reset(); }, std::nullopt},
        {"entire take-profit", [](OpenOrder& o) { o = entireStop(); o.orderType = "Take Profit Limit"; },
         OrderKind::takeProfit},
        {"fixed stop", [](OpenOrder& o) { o = entireStop(); o.isPositionTpsl = false; o.sz = "1"; }, OrderKind::stop},
        {"stop without tpsl flag", [](OpenOrder& o) { o = entireStop(); o.isPositionTpsl.reset(); o.sz = "1"; },
         std::nullopt},
        {"stop not trigger", [](OpenOrder& o) { o = entireStop(); o.isTrigger = false; }, std::nullopt},
        {"stop without trigger price", [](OpenOrder& o) { o = entireStop(); o.triggerPx.reset(); }, std::nullopt},
        {"tpsl that is not reduce-only",
         [](OpenOrder& o) { o = entireStop(); o.reduceOnly = false; }, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new order for each row keeps edits from carrying over. Rows that assign entireStop()
        // replace it altogether.
        OpenOrder order = limitOrder();
        c.edit(order);
        EXPECT_EQ(OrderModificationGuard::kindFor(order), c.expected) << c.name;
    }
}

// The constructor does the checking, so a guard that exists has passed it. It also derives what
// later checks compare: the execution from the order type, where Take Profit Market gives market
// and a plain limit gives limit, and the quantity mode from the position flag.
TEST(OrderGuardsTests, BuildingAGuard) {
    const OrderModificationGuard limit(guardAddress, limitOrder(), guardPerp());
    EXPECT_EQ(limit.address(), "0x00000000000000000000000000000000000000aa");
    EXPECT_EQ(limit.kind(), OrderKind::limit);
    EXPECT_EQ(limit.oid(), 42u);
    EXPECT_EQ(limit.triggerExecution(), TriggerExecution::limit);
    EXPECT_EQ(limit.protectionSizing(), ProtectionSizing::fixed);

    OpenOrder tp = entireStop();
    tp.orderType = "Take Profit Market";
    const OrderModificationGuard takeProfit(guardAddress, tp, guardPerp());
    EXPECT_EQ(takeProfit.triggerExecution(), TriggerExecution::market);
    EXPECT_EQ(takeProfit.protectionSizing(), ProtectionSizing::entirePosition);

    OpenOrder spotOrder = limitOrder();
    // A limit order may be modified on a spot market; the refused rows show that a trigger order
    // there may not.
    EXPECT_NO_THROW(OrderModificationGuard(guardAddress, spotOrder, spotMarket()));

    struct Case {
        const char* name;
        std::string address;
        OpenOrder order;
        Market market;
    };
    // With a size of its own and no position flag, this stop is refused on the spot market for
    // being a trigger order, not for covering an entire position.
    OpenOrder fixedStop = entireStop();
    fixedStop.isPositionTpsl = false;
    fixedStop.sz = "1";
    // The dex:BTC row names that coin in both order and market, so it is not refused for a mere
    // coin mismatch. In the last row only the asset id, 10000 instead of 0, differs from a pairing
    // that is accepted elsewhere in these tests.
    const Case refused[] = {
        {"short address", "0x00aa", limitOrder(), guardPerp()},
        {"address without prefix", "0000000000000000000000000000000000000000aa", limitOrder(), guardPerp()},
        {"other market", guardAddress, limitOrder(), guardPerp(2, "ETH")},
        {"not modifiable", guardAddress, entireStop(), guardPerp(2)},
        {"trigger on spot", guardAddress, fixedStop, spotMarket()},
        {"entire stop on a builder coin", guardAddress, [] { OpenOrder o = entireStop(); o.coin = "dex:BTC"; return o; }(),
         guardPerp(2, "dex:BTC", 110000)},
        {"entire stop past validator ids", guardAddress, entireStop(), guardPerp(2, "BTC", 10000)},
    };
    for (const Case& c : refused) {
        // This row holds an order that would be accepted, and clearing its children makes it
        // unmodifiable. The branch depends on the row's name: after a rename the intact order
        // would take the general path, where nothing is thrown and the check fails. The
        // std::string makes this a comparison of letters and not of pointers.
        if (std::string(c.name) == "not modifiable") {
            OpenOrder o = c.order;
            o.children.reset();
            EXPECT_EQ(failure([&] { OrderModificationGuard(c.address, o, c.market); }), cannotModifyText) << c.name;
            continue;
        }
        EXPECT_EQ(failure([&] { OrderModificationGuard(c.address, c.order, c.market); }), cannotModifyText) << c.name;
    }
}

// Builds an order that keeps everything its guard demands, so that a test can break one part at a
// time. The sale of 2 matches side A and the size of the limit order.
OrderIntent modification(const OrderModificationGuard& guard) {
    // Reading reduceOnly without testing it relies on the original having the flag set, as both
    // order helpers do; kindFor refuses an order that lacks it.
    OrderIntent i = guardIntent(OrderSide::sell, "2", guard.kind(), *guard.original().reduceOnly, guard.protectionSizing());
    i.market = guard.market();
    i.modificationGuard = guard;
    // An entire-position modification must also carry a position guard with the protect purpose.
    // Its size of 2 equals the order's size, as entire-position sizing requires.
    if (guard.protectionSizing() == ProtectionSizing::entirePosition) {
        i.positionGuard = PositionIntentGuard("BTC", "2", PositionIntentPurpose::protect);
    }
    return i;
}

// Price and size may change, while market, side, kind, reduce-only and quantity mode may not. The
// market is compared beyond its coin: a maximum leverage of 10 instead of 20 is enough for a
// refusal.
TEST(OrderGuardsTests, ModificationMustKeepTheTrade) {
    const OrderModificationGuard guard(guardAddress, limitOrder(), guardPerp());
    const OrderModificationGuard entire(guardAddress, entireStop(), guardPerp());
    struct Case {
        const char* name;
        // Refers to one of the two guards above, which must therefore stay alive as long as the
        // table does.
        const OrderModificationGuard& guard;
        std::function<void(OrderIntent&)> edit;
        const char* expected;
    };
    const Case cases[] = {
        {"unchanged", guard, [](OrderIntent&) {}, ""},
        {"new price and size", guard, [](OrderIntent& i) { i.price = "105"; i.size = "3"; }, ""},
        {"other market", guard, [](OrderIntent& i) { i.market.maxLeverage = 10; }, preserveText},
        {"other kind", guard, [](OrderIntent& i) { i.kind = OrderKind::market; }, preserveText},
        {"other side", guard, [](OrderIntent& i) { i.side = OrderSide::buy; }, preserveText},
        {"reduce-only", guard, [](OrderIntent& i) { i.reduceOnly = true; }, preserveText},
        {"quantity mode", guard, [](OrderIntent& i) { i.protectionSizing = ProtectionSizing::entirePosition; },
         preserveText},
        {"entire with protect guard", entire, [](OrderIntent&) {}, ""},
        {"entire without position guard", entire, [](OrderIntent& i) { i.positionGuard.reset(); }, preserveText},
        {"entire with close guard", entire,
         [](OrderIntent& i) { i.positionGuard->purpose = PositionIntentPurpose::close; }, preserveText},
    };
    for (const Case& c : cases) {
        OrderIntent i = modification(c.guard);
        c.edit(i);
        EXPECT_EQ(failure([&] { c.guard.validateDraft(i); }), c.expected) << c.name;
    }
}

TEST(OrderGuardsTests, ModificationAgainstCurrentOrders) {
    OpenOrder original = limitOrder();
    const OrderModificationGuard guard(guardAddress, original, guardPerp());
    const OrderIntent i = modification(guard);
    // Differs from the guard's address in letter case alone, so the passing rows also show that
    // case is ignored.
    const std::string upper = "0x00000000000000000000000000000000000000AA";
    struct Case {
        const char* name;
        std::function<void(std::vector<OpenOrder>&)> edit;
        std::string address;
        const char* expected;
    };
    const Case cases[] = {
        {"unchanged", [](auto&) {}, upper, ""},
        {"size written differently", [](auto& o) { o[0].sz = "2.0"; }, upper, ""},
        {"tif appeared", [](auto& o) { o[0].tif = "Gtc"; }, upper, ""},
        {"other account", [](auto&) {}, "0x00000000000000000000000000000000000000bb", changedOrderText},
        {"gone", [](auto& o) { o[0].oid = 43; }, upper, changedOrderText},
        {"twice", [](auto& o) { o.push_back(o[0]); }, upper, changedOrderText},
        {"timestamp", [](auto& o) { o[0].timestamp = 1001; }, upper, changedOrderText},
        {"size", [](auto& o) { o[0].sz = "1.9"; }, upper, changedOrderText},
        {"price", [](auto& o) { o[0].limitPx = "101"; }, upper, changedOrderText},
        {"reduce-only", [](auto& o) { o[0].reduceOnly = true; }, upper, changedOrderText},
        {"no longer modifiable", [](auto& o) { o[0].tif = "FrontendMarket"; }, upper, changedOrderText},
        {"unreadable size", [](auto& o) { o[0].sz = "2e0"; }, upper, changedOrderText}, // kindFor refuses first
        {"unreadable price", [](auto& o) { o[0].limitPx = "1e2"; }, upper, changedOrderText},
    };
    for (const Case& c : cases) {
        // Order 99 is an unrelated neighbour that the search must step over. When a row changes
        // the first id to 43, the list is not empty but holds no match.
        std::vector<OpenOrder> current{limitOrder(), [] { OpenOrder o = limitOrder(); o.oid = 99; return o; }()};
        c.edit(current);
        EXPECT_EQ(failure([&] { guard.validate(current, i, c.address); }), c.expected) << c.name;
    }

    // Members the original had must stay; a trigger price that stops reading raises the reader's error.
    OpenOrder withTif = limitOrder();
    withTif.tif = "Gtc";
    const OrderModificationGuard tifGuard(guardAddress, withTif, guardPerp());
    OpenOrder dropped = withTif;
    // An order without a time in force can still be modified, so the refusal comes from the
    // comparison with the original and not from kindFor.
    dropped.tif.reset();
    EXPECT_EQ(failure([&] { tifGuard.validate({dropped}, modification(tifGuard), guardAddress); }), changedOrderText);

    OpenOrder stop = entireStop();
    // A fixed-size stop needs no position guard, so the order built by modification is complete
    // without one.
    stop.isPositionTpsl = false;
    stop.sz = "1";
    const OrderModificationGuard stopGuard(guardAddress, stop, guardPerp());
    OpenOrder moved = stop;
    // 90.0 is the same number as 90 and passes, while 91 is a moved trigger and is refused.
    moved.triggerPx = "90.0";
    EXPECT_EQ(failure([&] { stopGuard.validate({moved}, modification(stopGuard), guardAddress); }), "");
    moved.triggerPx = "91";
    EXPECT_EQ(failure([&] { stopGuard.validate({moved}, modification(stopGuard), guardAddress); }), changedOrderText);
    const OrderModificationGuard loose(guardAddress, limitOrder(), guardPerp());
    OpenOrder padded = limitOrder();
    // The longer spelling is on the guard's side this time: 2.00 is recorded and 2 is current.
    padded.sz = "2.00";
    OrderModificationGuard paddedGuard(guardAddress, padded, guardPerp());
    EXPECT_EQ(failure([&] { paddedGuard.validate({limitOrder()}, modification(paddedGuard), guardAddress); }), "");
    // A departing draft is reported before the orders are looked at.
    OrderIntent departing = modification(guard);
    departing.side = OrderSide::buy;
    EXPECT_EQ(failure([&] { guard.validate({}, departing, guardAddress); }), preserveText);
}

// The target id and the order's own guard must agree: a plain order takes no target, and a
// modifying one needs id 42 and the guard's account in any letter case. Both mismatches are
// refused, since an edit without a target would be a new order, and a target on a plain order
// would replace one it was not prepared from.
TEST(OrderGuardsTests, ModificationTarget) {
    const OrderModificationGuard guard(guardAddress, limitOrder(), guardPerp());
    const OrderIntent modifying = modification(guard);
    const OrderIntent plain = guardIntent(OrderSide::sell, "1", OrderKind::limit, false);
    const std::string lower = "0x00000000000000000000000000000000000000aa";
    EXPECT_EQ(failure([&] { plain.validateModificationTarget(std::nullopt, lower); }), "");
    EXPECT_EQ(failure([&] { modifying.validateModificationTarget(42, guardAddress); }), "");
    EXPECT_EQ(failure([&] { modifying.validateModificationTarget(std::nullopt, lower); }), targetText);
    EXPECT_EQ(failure([&] { plain.validateModificationTarget(42, lower); }), targetText);
    EXPECT_EQ(failure([&] { modifying.validateModificationTarget(43, lower); }), targetText);
    EXPECT_EQ(failure([&] { modifying.validateModificationTarget(42, "0x00000000000000000000000000000000000000bb"); }),
              targetText);
    OrderIntent departing = modifying;
    // Id and address still match, but the original was not reduce-only, so the draft rule refuses
    // the order.
    departing.reduceOnly = true;
    EXPECT_EQ(failure([&] { departing.validateModificationTarget(42, lower); }), preserveText);
}

// The original's size of 0 says nothing about quantity, so the draft takes it from the live
// position. A guard of fixed size returns an empty result and no error. The order keeps its sell
// side, which fits a long of 0.5 but would enlarge a short of -0.5.
TEST(OrderGuardsTests, EntirePositionDraft) {
    EXPECT_FALSE(OrderModificationGuard(guardAddress, limitOrder(), guardPerp()).positionDraft(guardPosition("1")).has_value());
    const OrderModificationGuard guard(guardAddress, entireStop(), guardPerp()); // a stop-loss selling a long
    const std::optional<PositionOrderDraft> draft = guard.positionDraft(guardPosition("0.5"));
    // Ends the test if there is no draft; with EXPECT the lines below would read an empty
    // optional.
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->side, OrderSide::sell);
    EXPECT_EQ(draft->size, "0.5");
    EXPECT_EQ(draft->kind, OrderKind::stop);
    EXPECT_TRUE(draft->reduceOnly);
    // The new guard records the live size and the protect purpose, which a modification of
    // entire-position protection must carry.
    EXPECT_EQ(draft->guardValue, PositionIntentGuard("BTC", "0.5", PositionIntentPurpose::protect));
    EXPECT_EQ(failure([&] { guard.positionDraft(guardPosition("-0.5")); }),
              "The protection no longer matches the current position direction.");
    EXPECT_EQ(failure([&] { guard.positionDraft(std::nullopt); }),
              "Refresh the current position before modifying entire-position protection.");
    EXPECT_EQ(failure([&] { guard.positionDraft(guardPosition("1", "ETH")); }),
              "Refresh the current position before modifying entire-position protection.");
    // The coin matches here, so the refusals are the ones prepare gives: a zero position has no
    // side to oppose, and 0.001 cut to two decimals leaves nothing.
    EXPECT_EQ(failure([&] { guard.positionDraft(guardPosition("0")); }), guardSelectText);
    EXPECT_EQ(failure([&] { guard.positionDraft(guardPosition("0.001")); }),
              "Size is below this market's minimum increment");
}

} // namespace
} // namespace veltrane
