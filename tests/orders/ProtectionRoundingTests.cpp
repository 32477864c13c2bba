// The prices of stop and take-profit orders, held against a reference written apart from the planner:
// triggers and limit prices rounded to the nearest increment, market-executing orders bounded 10 %
// beyond their trigger and rounded toward it. Random legs of all three builders over every size
// precision of a perpetual, both sides and both executions, and a table of limits typed off the grid
// within a few increments of their trigger through every road a conditional order takes (the ticket,
// a single order's modification, the three builders): an order signs exactly the reference's prices,
// never a price of zero, never a stop whose limit lies on the wrong side of its own trigger; a
// take-profit's limit beyond its trigger rests as typed; an order the reference cannot price is refused.

#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/ProtectionBatch.h"

#include "tests/orders/ProtectionFixtures.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace veltrane {
namespace {

using u128 = unsigned __int128;
using test::failure;

constexpr const char* kRoundingOwner = "0x00000000000000000000000000000000000000ab";

Market perpetual(std::int64_t sizeDecimals) {
    return Market("BTC", "BTC", 3, sizeDecimals, 40, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// A positive decimal as an integer count of 10^-scale.
struct Fixed {
    u128 units = 0;
    int scale = 0;
};

u128 power10(int n) {
    u128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

int digitCount(u128 v) {
    int n = 0;
    for (; v != 0; v /= 10) ++n;
    return n;
}

std::string fixedText(Fixed f) {
    std::string digits;
    for (u128 v = f.units; v != 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + int(v % 10)));
    if (digits.empty()) return "0";
    if (f.scale > 0) {
        while (static_cast<int>(digits.size()) <= f.scale) digits.insert(digits.begin(), '0');
        digits.insert(digits.end() - f.scale, '.');
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return digits;
}

enum class Mode { nearest, towardZero, awayFromZero };

// The places a fractional price near `f` keeps.
int placesNear(Fixed f, std::int64_t sizeDecimals) {
    const int magnitude = digitCount(f.units) - 1 - f.scale;
    return std::min(std::max(4 - magnitude, 0), static_cast<int>(std::max<std::int64_t>(6 - sizeDecimals, 0)));
}

// The market's price rule: a whole price stays as it is; a fractional one keeps five significant
// figures and at most (6 - size decimals) places.
Fixed rounded(Fixed f, std::int64_t sizeDecimals, Mode mode) {
    if (f.units % power10(f.scale) == 0) return f;
    const int places = placesNear(f, sizeDecimals);
    if (places >= f.scale) return f;
    const u128 divisor = power10(f.scale - places);
    u128 q = f.units / divisor;
    const u128 r = f.units % divisor;
    if ((mode == Mode::nearest && 2 * r >= divisor) || (mode == Mode::awayFromZero && r != 0)) ++q;
    return {q, places};
}

int compare(Fixed a, Fixed b) {
    const int scale = std::max(a.scale, b.scale);
    const u128 x = a.units * power10(scale - a.scale);
    const u128 y = b.units * power10(scale - b.scale);
    return x < y ? -1 : (x > y ? 1 : 0);
}

double toDouble(Fixed f) { return Decimal::parse(fixedText(f)).value().toDouble(); }

// A plain decimal text ("57.2156") as a Fixed.
Fixed fixedOf(std::string_view t) {
    Fixed f;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '.') {
            f.scale = static_cast<int>(t.size() - i - 1);
        } else {
            f.units = f.units * 10 + static_cast<u128>(t[i] - '0');
        }
    }
    return f;
}

// What a leg must sign, or nothing when it cannot be priced.
struct ExpectedLeg {
    std::string trigger;
    std::string price;
};

std::optional<ExpectedLeg> reference(std::int64_t sizeDecimals, OrderSide side, OrderKind kind,
                                     TriggerExecution execution, Fixed trigger, Fixed limit, double mark) {
    const Fixed t = rounded(trigger, sizeDecimals, Mode::nearest);
    if (t.units == 0) return std::nullopt;
    const bool firesAbove = (kind == OrderKind::stop) == (side == OrderSide::buy);
    if (firesAbove ? !(toDouble(t) > mark) : !(toDouble(t) < mark)) return std::nullopt;
    Fixed p;
    if (execution == TriggerExecution::market) {
        const Fixed bound{t.units * (side == OrderSide::buy ? 11 : 9), t.scale + 1};
        p = rounded(bound, sizeDecimals, side == OrderSide::buy ? Mode::towardZero : Mode::awayFromZero);
    } else {
        p = rounded(limit, sizeDecimals, Mode::nearest);
    }
    if (p.units == 0) return std::nullopt;
    // A fired stop must fill; a take-profit's limit may rest beyond its trigger.
    const bool crosses = side == OrderSide::buy ? compare(p, t) < 0 : compare(p, t) > 0;
    if (kind == OrderKind::stop && crosses) return std::nullopt;
    return ExpectedLeg{fixedText(t), fixedText(p)};
}

// Independent of the reference: what no signed order may ever be.
void expectSound(const OrderIntent& leg) {
    ASSERT_TRUE(leg.trigger);
    const Decimal price = Decimal::parse(leg.price).value();
    const Decimal trigger = Decimal::parse(*leg.trigger).value();
    EXPECT_GT(price.sign(), 0) << leg.price;
    EXPECT_GT(trigger.sign(), 0) << *leg.trigger;
    if (leg.kind != OrderKind::stop) return;
    if (leg.side == OrderSide::buy) {
        EXPECT_FALSE(price < trigger) << "buy at " << leg.price << " below its trigger " << *leg.trigger;
    } else {
        EXPECT_FALSE(price > trigger) << "sell at " << leg.price << " above its trigger " << *leg.trigger;
    }
}

class Legs {
public:
    explicit Legs(std::uint64_t seed) : random_(seed) {}

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // A price of nine to eleven significant digits between 10^-3 and 10^6.
    Fixed price() {
        const int magnitude = integer(-3, 5);
        const int digits = integer(9, 11);
        const u128 lead = static_cast<u128>(std::uniform_int_distribution<std::uint64_t>(
            static_cast<std::uint64_t>(power10(digits - 1)), static_cast<std::uint64_t>(power10(digits) - 1))(random_));
        return {lead, digits - 1 - magnitude};
    }

    // `base` moved by a fraction between `low` and `high` up or down, kept to 12 places.
    static Fixed moved(Fixed base, double fraction, bool up) {
        const Decimal value = Decimal::parse(fixedText(base)).value();
        const Decimal factor = Decimal::fromDouble(up ? 1 + fraction : 1 - fraction);
        return fixedOf((value * factor).rounded(12, Decimal::Rounding::down).canonicalText());
    }

    // A definition firing on the right side of `mark` (by a few percent) with a limit 0.05 % to 2 %
    // beyond its trigger, mostly on the side a fired order fills, one in five on the other.
    struct Definition {
        Fixed trigger;
        Fixed limit;
        TriggerExecution execution;
        ProtectionTrigger typed() const { return {fixedText(trigger), execution, fixedText(limit)}; }
    };
    Definition definition(Fixed mark, OrderSide side, OrderKind kind) {
        const bool firesAbove = (kind == OrderKind::stop) == (side == OrderSide::buy);
        Definition d;
        d.trigger = moved(mark, uniform(0.002, 0.2), firesAbove);
        const bool fillingSide = integer(0, 4) != 0;
        d.limit = moved(d.trigger, uniform(0.0005, 0.02), (side == OrderSide::buy) == fillingSide);
        d.execution = integer(0, 1) == 0 ? TriggerExecution::market : TriggerExecution::limit;
        return d;
    }

private:
    std::mt19937_64 random_;
};

struct Tally {
    int built = 0;
    int refused = 0;
};

// Both legs against the reference: built exactly as it says when it can price both, refused otherwise.
void expectLegs(const std::function<std::vector<OrderIntent>()>& build, std::int64_t sizeDecimals, OrderSide side,
                const Legs::Definition& tp, const Legs::Definition& sl, double mark, Tally& tally,
                TriggerExecution tpExecution, TriggerExecution slExecution,
                const std::function<bool(const ExpectedLeg&, OrderKind)>& alsoRequired = {}) {
    std::optional<ExpectedLeg> expected[2] = {
        reference(sizeDecimals, side, OrderKind::takeProfit, tpExecution, tp.trigger, tp.limit, mark),
        reference(sizeDecimals, side, OrderKind::stop, slExecution, sl.trigger, sl.limit, mark)};
    if (alsoRequired) {
        if (expected[0] && !alsoRequired(*expected[0], OrderKind::takeProfit)) expected[0].reset();
        if (expected[1] && !alsoRequired(*expected[1], OrderKind::stop)) expected[1].reset();
    }
    std::vector<OrderIntent> legs;
    const std::string refusal = failure([&] { legs = build(); });
    if (!expected[0] || !expected[1]) {
        EXPECT_NE(refusal, "") << "built a leg the reference cannot price";
        ++tally.refused;
        return;
    }
    ASSERT_EQ(refusal, "");
    ASSERT_EQ(legs.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(legs[i].trigger, expected[i]->trigger);
        EXPECT_EQ(legs[i].price, expected[i]->price);
        expectSound(legs[i]);
    }
    ++tally.built;
}

constexpr int kRounds = 1500;

TEST(ProtectionRoundingTests, PositionLegsSignTheNearestPricesAndNeverCross) {
    Legs random(0x5eed0001);
    Tally tally;
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t sd = round % 6;
        const bool isLong = random.integer(0, 1) == 0;
        const OrderSide side = isLong ? OrderSide::sell : OrderSide::buy;
        const Fixed mark = random.price();
        const double markValue = toDouble(mark);
        const Legs::Definition tp = random.definition(mark, side, OrderKind::takeProfit);
        const Legs::Definition sl = random.definition(mark, side, OrderKind::stop);
        SCOPED_TRACE("size decimals " + std::to_string(sd) + (isLong ? ", long" : ", short") + ", mark " + fixedText(mark) +
                     ", tp " + fixedText(tp.trigger) + "/" + fixedText(tp.limit) + ", sl " + fixedText(sl.trigger) + "/" +
                     fixedText(sl.limit));
        Position position;
        position.coin = "BTC";
        position.szi = isLong ? "1000" : "-1000";
        position.positionValue = "50";
        position.marginUsed = "5";
        position.leverage = Leverage("cross", 10, std::nullopt);
        expectLegs(
            [&] {
                const ProtectionBatch batch = ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, position,
                                                                        perpetual(sd), markValue, tp.typed(), sl.typed(), 1000);
                return std::vector<OrderIntent>{batch.legs[0].intent, batch.legs[1].intent};
            },
            sd, side, tp, sl, markValue, tally, tp.execution, sl.execution);
    }
    // The draw reaches both outcomes often, so neither side of the comparison is left untried.
    EXPECT_GT(tally.built, kRounds / 3);
    EXPECT_GT(tally.refused, 10);
}

TEST(ProtectionRoundingTests, BracketLegsSignTheNearestPricesAndNeverCross) {
    Legs random(0x5eed0002);
    Tally tally;
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t sd = round % 6;
        const OrderSide entrySide = random.integer(0, 1) == 0 ? OrderSide::buy : OrderSide::sell;
        const OrderSide side = entrySide == OrderSide::buy ? OrderSide::sell : OrderSide::buy;
        const Fixed mark = random.price();
        const double markValue = toDouble(mark);
        const Legs::Definition tp = random.definition(mark, side, OrderKind::takeProfit);
        const Legs::Definition sl = random.definition(mark, side, OrderKind::stop);
        SCOPED_TRACE("size decimals " + std::to_string(sd) + ", mark " + fixedText(mark) + ", tp " + fixedText(tp.trigger) + "/" +
                     fixedText(tp.limit) + ", sl " + fixedText(sl.trigger) + "/" + fixedText(sl.limit));
        // A limit entry at the mark: the entry order itself keeps its side's rounding.
        OrderDraft draft;
        draft.market = perpetual(sd);
        draft.side = entrySide;
        draft.kind = OrderKind::limit;
        draft.size = "100000";
        draft.price = fixedText(mark);
        draft.mark = markValue;
        draft.leverage = 1;
        const std::string entryFailure = failure([&] { OrderPlanner::preview(draft, 1000); });
        if (!entryFailure.empty()) continue;
        const OrderIntent parent = OrderPlanner::preview(draft, 1000);
        EXPECT_EQ(parent.price,
                  fixedText(rounded(mark, sd, entrySide == OrderSide::buy ? Mode::towardZero : Mode::awayFromZero)));
        const Decimal entryPrice = Decimal::parse(parent.referencePrice).value();
        const auto brackets = [&](const ExpectedLeg& leg, OrderKind kind) {
            const Decimal trigger = Decimal::parse(leg.trigger).value();
            const bool above = (kind == OrderKind::takeProfit) == (entrySide == OrderSide::buy);
            return above ? trigger > entryPrice : trigger < entryPrice;
        };
        expectLegs(
            [&] {
                const ProtectionBatch batch = ProtectionBatch::bracket(kRoundingOwner, NetworkEnvironment::testnet, parent,
                                                                       markValue, tp.typed(), sl.typed(), 1000);
                EXPECT_EQ(batch.legs[0].intent, parent);
                return std::vector<OrderIntent>{batch.legs[1].intent, batch.legs[2].intent};
            },
            sd, side, tp, sl, markValue, tally, tp.execution, sl.execution, brackets);
    }
    EXPECT_GT(tally.built, kRounds / 3);
    EXPECT_GT(tally.refused, 10);
}

TEST(ProtectionRoundingTests, ModifiedLegsSignTheNearestPricesAndNeverCross) {
    Legs random(0x5eed0003);
    Tally tally;
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t sd = round % 6;
        const OrderSide side = random.integer(0, 1) == 0 ? OrderSide::buy : OrderSide::sell;
        const Fixed mark = random.price();
        const double markValue = toDouble(mark);
        const Legs::Definition tp = random.definition(mark, side, OrderKind::takeProfit);
        const Legs::Definition sl = random.definition(mark, side, OrderKind::stop);
        SCOPED_TRACE("size decimals " + std::to_string(sd) + ", mark " + fixedText(mark) + ", tp " + fixedText(tp.trigger) + "/" +
                     fixedText(tp.limit) + ", sl " + fixedText(sl.trigger) + "/" + fixedText(sl.limit));
        // A modification keeps each original's execution, so the originals carry the drawn ones.
        const std::string sideText = side == OrderSide::buy ? "B" : "A";
        OpenOrder tpOriginal = test::childOrder(21, true, "100", "1000", sideText);
        OpenOrder slOriginal = test::childOrder(22, false, "100", "1000", sideText);
        tpOriginal.orderType = tp.execution == TriggerExecution::market ? "Take Profit Market" : "Take Profit Limit";
        slOriginal.orderType = sl.execution == TriggerExecution::market ? "Stop Market" : "Stop Limit";
        OpenOrder parent;
        parent.coin = "BTC";
        parent.limitPx = "100";
        parent.sz = "1000";
        parent.side = side == OrderSide::buy ? "A" : "B";
        parent.oid = 20;
        parent.timestamp = 1700000000000;
        parent.orderType = "Limit";
        parent.reduceOnly = false;
        parent.children = std::vector<JSONValue>{tpOriginal.toJSON(), slOriginal.toJSON()};
        // The definitions' own executions are not what a modification uses.
        Legs::Definition tpTyped = tp;
        Legs::Definition slTyped = sl;
        tpTyped.execution = TriggerExecution::limit;
        slTyped.execution = TriggerExecution::market;
        expectLegs(
            [&] {
                const ProtectionBatch batch = ProtectionBatch::modification(
                    kRoundingOwner, NetworkEnvironment::testnet, perpetual(sd), std::nullopt, {tpOriginal, slOriginal}, parent,
                    markValue, tpTyped.typed(), slTyped.typed(), 1000);
                return std::vector<OrderIntent>{batch.legs[0].intent, batch.legs[1].intent};
            },
            sd, side, tp, sl, markValue, tally, tp.execution, sl.execution);
    }
    EXPECT_GT(tally.built, kRounds / 3);
    EXPECT_GT(tally.refused, 10);
}

Position shortOf(std::string size) {
    Position p;
    p.coin = "BTC";
    p.szi = "-" + size;
    p.positionValue = "50";
    p.marginUsed = "5";
    p.leverage = Leverage("cross", 10, std::nullopt);
    return p;
}

Position longOf(std::string size) {
    Position p = shortOf(size);
    p.szi = std::move(size);
    return p;
}

TEST(ProtectionRoundingTests, LegLimitsRoundToTheNearestIncrementLikeTheirTriggers) {
    // A short's take-profit buying at a limit just under a cent, on a market with two price places: the
    // nearest increment is a cent, which a buy limit cut down would have lost.
    const ProtectionBatch small = ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, shortOf("1000"),
                                                            perpetual(4), 0.012, {"0.0099", TriggerExecution::limit, "0.009997"},
                                                            {"0.015", TriggerExecution::market, ""}, 1000);
    EXPECT_EQ(small.legs[0].intent.trigger, "0.01");
    EXPECT_EQ(small.legs[0].intent.price, "0.01");
    EXPECT_EQ(small.legs[1].intent.trigger, "0.02");
    EXPECT_EQ(small.legs[1].intent.price, "0.02");

    // A short's stop-loss on a market with one price place: the trigger rounds to 2, and so does a limit
    // typed a percent above it, where a buy limit cut down (1.9) would rest under its own trigger.
    const ProtectionBatch stop = ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, shortOf("1000"),
                                                           perpetual(5), 1.8, {"1.5", TriggerExecution::market, ""},
                                                           {"1.95138", TriggerExecution::limit, "1.97081506"}, 1000);
    EXPECT_EQ(stop.legs[1].intent.trigger, "2");
    EXPECT_EQ(stop.legs[1].intent.price, "2");
}

TEST(ProtectionRoundingTests, StopLossLegsWhoseLimitEndsOnTheWrongSideOfTheirTriggerAreRefused) {
    const ProtectionTrigger marketTP{"90", TriggerExecution::market, ""};
    const ProtectionTrigger marketSL{"95", TriggerExecution::market, ""};
    const Position longPosition = longOf("1000");
    struct Case {
        const char* name;
        Position position;
        double mark;
        ProtectionTrigger tp;
        ProtectionTrigger sl;
        const char* error;
    };
    const Case cases[] = {
        {"a short's stop buying below its trigger", shortOf("1000"), 100, marketTP,
         {"105", TriggerExecution::limit, "104.5"}, "Stop loss limit price must be at or above its trigger price"},
        {"a long's stop selling above its trigger", longPosition, 100, {"110", TriggerExecution::market, ""},
         {"95", TriggerExecution::limit, "95.5"}, "Stop loss limit price must be at or below its trigger price"},
        // The take-profit is valid, so the stop-loss is the leg refused.
        {"a short's stop beside a resting take-profit", shortOf("1000"), 100, {"90", TriggerExecution::limit, "89"},
         {"105", TriggerExecution::limit, "104.99"}, "Stop loss limit price must be at or above its trigger price"},
        {"a limit that rounds to nothing", shortOf("1000"), 0.012, {"0.01", TriggerExecution::limit, "0.004"},
         {"0.015", TriggerExecution::market, ""}, "Price is below this market's minimum increment"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] {
                      ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, c.position, perpetual(4), c.mark,
                                                c.tp, c.sl, 1000);
                  }),
                  c.error)
            << c.name;
    }
    // A limit at its trigger fills once the trigger is reached.
    EXPECT_EQ(failure([&] {
                  ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, longPosition, perpetual(4), 100,
                                            {"110", TriggerExecution::limit, "110"}, {"95", TriggerExecution::limit, "95"},
                                            1000);
              }),
              "");
}

TEST(ProtectionRoundingTests, TakeProfitLegsRestAtALimitBeyondTheirTrigger) {
    const Position longPosition = longOf("1000");
    struct Case {
        const char* name;
        Position position;
        ProtectionTrigger tp;
        ProtectionTrigger sl;
        const char* trigger;
        const char* price;
    };
    const Case cases[] = {
        {"a short's take-profit buying below its trigger", shortOf("1000"), {"90", TriggerExecution::limit, "89"},
         {"105", TriggerExecution::market, ""}, "90", "89"},
        {"a long's take-profit selling above its trigger", longPosition, {"110", TriggerExecution::limit, "111"},
         {"95", TriggerExecution::market, ""}, "110", "111"},
        {"one increment beyond, typed off the grid", longPosition, {"110.00004", TriggerExecution::limit, "110.00996"},
         {"95", TriggerExecution::market, ""}, "110", "110.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionBatch batch;
        ASSERT_EQ(failure([&] {
                      batch = ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, c.position, perpetual(4),
                                                        100, c.tp, c.sl, 1000);
                  }),
                  "");
        EXPECT_EQ(batch.legs[0].intent.trigger, c.trigger);
        EXPECT_EQ(batch.legs[0].intent.price, c.price);
        EXPECT_EQ(batch.legs[0].intent.triggerExecution, TriggerExecution::limit);
    }
}

// The roads a stop or take-profit executing as a limit order takes to its signature.
enum class Road { ticket, ticketModification, position, bracket, batchModification };

const char* roadName(Road road) {
    switch (road) {
    case Road::ticket: return "ticket";
    case Road::ticketModification: return "modified order";
    case Road::position: return "position leg";
    case Road::bracket: return "bracket leg";
    case Road::batchModification: return "modified leg";
    }
    return "";
}

// `base` moved by `hundredths` hundredths of one increment of `places` places; nothing unless above zero.
std::optional<Fixed> stepsFrom(Fixed base, int places, int hundredths) {
    const int scale = std::max(base.scale, places + 2);
    const u128 units = base.units * power10(scale - base.scale);
    const u128 shift = power10(scale - places - 2) * static_cast<u128>(hundredths < 0 ? -hundredths : hundredths);
    if (hundredths < 0 && shift >= units) return std::nullopt;
    return Fixed{hundredths < 0 ? units - shift : units + shift, scale};
}

// A trigger on the grid on the given side of `mark`, for the market-executing leg that completes a
// builder's batch; nothing when the market's grid has none there.
std::optional<std::string> triggerBeside(double mark, bool above, std::int64_t sizeDecimals) {
    const Decimal markDecimal = Decimal::fromDouble(mark);
    // Whole prices are kept as they are.
    if (above) return (markDecimal.rounded(0, Decimal::Rounding::down) + Decimal(2)).canonicalText();
    for (const char* factor : {"0.5", "0.3", "0.7", "0.9"}) {
        const Fixed moved = fixedOf((markDecimal * Decimal::parse(factor).value()).rounded(12, Decimal::Rounding::down)
                                        .canonicalText());
        const Fixed onGrid = rounded(moved, sizeDecimals, Mode::nearest);
        if (onGrid.units != 0 && toDouble(onGrid) < mark) return fixedText(onGrid);
    }
    return std::nullopt;
}

// One stop or take-profit executing as a limit order, typed with its trigger and limit, through one road;
// the intent it signs (or the sentence that refuses it).
struct Conditional {
    std::int64_t sizeDecimals;
    OrderSide side;
    OrderKind kind;
    std::string trigger;
    std::string limit;
    double mark;
    std::optional<std::string> otherTrigger; // the batch's other leg, executing at market
};

OrderIntent signedThrough(Road road, const Conditional& c) {
    const Market market = perpetual(c.sizeDecimals);
    const bool takeProfit = c.kind == OrderKind::takeProfit;
    const std::string sideText = c.side == OrderSide::buy ? "B" : "A";
    const ProtectionTrigger typed{c.trigger, TriggerExecution::limit, c.limit};
    const ProtectionTrigger other{c.otherTrigger.value_or(""), TriggerExecution::market, ""};
    const ProtectionTrigger& tp = takeProfit ? typed : other;
    const ProtectionTrigger& sl = takeProfit ? other : typed;
    const auto original = [&](std::int64_t oid, bool isTakeProfit, bool limitExecution) {
        OpenOrder order = test::childOrder(oid, isTakeProfit, "100", "1000", sideText);
        order.orderType = std::string(isTakeProfit ? "Take Profit" : "Stop") + (limitExecution ? " Limit" : " Market");
        return order;
    };
    OrderDraft draft;
    draft.market = market;
    draft.side = c.side;
    draft.kind = c.kind;
    draft.size = "1000000";
    draft.price = c.limit;
    draft.trigger = c.trigger;
    draft.mark = c.mark;
    draft.leverage = 1;
    draft.triggerExecution = TriggerExecution::limit;
    draft.slippagePercent = "1";
    switch (road) {
    case Road::ticket:
        return OrderPlanner::preview(draft, 1000);
    case Road::ticketModification:
        draft.size = "1000";
        draft.reduceOnly = true;
        draft.modificationGuard = OrderModificationGuard(kRoundingOwner, original(30, takeProfit, true), market);
        return OrderPlanner::preview(draft, 1000);
    case Road::position: {
        const Position position = c.side == OrderSide::sell ? longOf("1000") : shortOf("1000");
        const ProtectionBatch batch =
            ProtectionBatch::position(kRoundingOwner, NetworkEnvironment::testnet, position, market, c.mark, tp, sl, 1000);
        return batch.legs[takeProfit ? 0 : 1].intent;
    }
    case Road::bracket: {
        // A market entry: its reference price is the mark, so the legs bracket it as they face the mark.
        OrderDraft entry = draft;
        entry.side = c.side == OrderSide::buy ? OrderSide::sell : OrderSide::buy;
        entry.kind = OrderKind::market;
        entry.trigger.reset();
        const OrderIntent parent = OrderPlanner::preview(entry, 1000);
        const ProtectionBatch batch =
            ProtectionBatch::bracket(kRoundingOwner, NetworkEnvironment::testnet, parent, c.mark, tp, sl, 1000);
        return batch.legs[takeProfit ? 1 : 2].intent;
    }
    case Road::batchModification: {
        const OpenOrder tpOriginal = original(21, true, takeProfit);
        const OpenOrder slOriginal = original(22, false, !takeProfit);
        OpenOrder parent;
        parent.coin = "BTC";
        parent.limitPx = "100";
        parent.sz = "1000";
        parent.side = c.side == OrderSide::buy ? "A" : "B";
        parent.oid = 20;
        parent.timestamp = 1700000000000;
        parent.orderType = "Limit";
        parent.reduceOnly = false;
        parent.children = std::vector<JSONValue>{tpOriginal.toJSON(), slOriginal.toJSON()};
        const ProtectionBatch batch =
            ProtectionBatch::modification(kRoundingOwner, NetworkEnvironment::testnet, market, std::nullopt,
                                          {tpOriginal, slOriginal}, parent, c.mark, tp, sl, 1000);
        return batch.legs[takeProfit ? 0 : 1].intent;
    }
    }
    throw std::logic_error("no such road");
}

// Limits typed off the grid within three increments of their trigger, on either side of it, for every
// size precision, both sides, stops and take-profits, through every road, against the reference: both
// prices rounded to the nearest; a stop whose limit lands beyond its trigger from where it fills
// refused; a take-profit's limit on either side built as typed.
TEST(ProtectionRoundingTests, ConditionalLimitsFromEveryRoadRoundLikeTheirTriggerAndStopsFill) {
    // Triggers of several magnitudes, typed off the grid.
    // The first two are orders seen to cross; the last crosses a power of ten.
    const char* triggers[] = {"57.215606837", "0.2891138", "1.951383", "123456.789", "0.0731842", "9.99996"};
    const int hundredthsOfAStep[] = {-290, -160, -51, -50, -3, 0, 3, 50, 51, 160, 290};
    const Road roads[] = {Road::ticket, Road::ticketModification, Road::position, Road::bracket,
                          Road::batchModification};
    struct {
        int orders = 0;
        int refusedStops = 0;
        int restingTakeProfits = 0;
        int withoutOtherLeg = 0;
        int fillingSide = 0;
        int crossedBySideRounding = 0; // of the limits typed on the filling side
    } tally;

    for (std::int64_t sd = 0; sd <= 5; ++sd) {
        for (const OrderSide side : {OrderSide::buy, OrderSide::sell}) {
            for (const OrderKind kind : {OrderKind::stop, OrderKind::takeProfit}) {
                for (const char* typedTrigger : triggers) {
                    const Fixed typed = fixedOf(typedTrigger);
                    const int places = placesNear(typed, sd);
                    // As typed, and exactly half an increment above the increment below it.
                    const Fixed truncated = rounded(typed, sd, Mode::towardZero);
                    for (const Fixed trigger : {typed, stepsFrom(truncated, places, 50).value()}) {
                        const Fixed t = rounded(trigger, sd, Mode::nearest);
                        ASSERT_NE(t.units, 0u);
                        const bool firesAbove = (kind == OrderKind::stop) == (side == OrderSide::buy);
                        // The mark five increments away on the side the trigger fires from.
                        const std::optional<Fixed> nearMark = stepsFrom(t, places, firesAbove ? -500 : 500);
                        const double mark = nearMark ? toDouble(*nearMark) : toDouble(t) / 2;
                        for (const int hundredths : hundredthsOfAStep) {
                            const std::optional<Fixed> limit = stepsFrom(trigger, places, hundredths);
                            if (!limit) continue;
                            const Conditional order{sd,         side, kind, fixedText(trigger), fixedText(*limit), mark,
                                                    triggerBeside(mark, !firesAbove, sd)};
                            SCOPED_TRACE("size decimals " + std::to_string(sd) +
                                         (side == OrderSide::buy ? " buy " : " sell ") +
                                         (kind == OrderKind::stop ? "stop" : "take-profit") + " trigger " +
                                         order.trigger + " limit " + order.limit + " mark " +
                                         Decimal::fromDouble(mark).canonicalText());
                            // The reference.
                            const Fixed p = rounded(*limit, sd, Mode::nearest);
                            const bool crosses = side == OrderSide::buy ? compare(p, t) < 0 : compare(p, t) > 0;
                            std::string refusal;
                            if (p.units == 0) {
                                refusal = "Price is below this market's minimum increment";
                            } else if (kind == OrderKind::stop && crosses) {
                                refusal = side == OrderSide::buy
                                              ? "Stop loss limit price must be at or above its trigger price"
                                              : "Stop loss limit price must be at or below its trigger price";
                            }
                            if (side == OrderSide::buy ? hundredths >= 0 : hundredths <= 0) {
                                ++tally.fillingSide;
                                const Fixed bySide =
                                    rounded(*limit, sd, side == OrderSide::buy ? Mode::towardZero : Mode::awayFromZero);
                                if (side == OrderSide::buy ? compare(bySide, t) < 0 : compare(bySide, t) > 0) {
                                    ++tally.crossedBySideRounding;
                                }
                            }
                            if (p.units != 0) {
                                OrderDraft shown;
                                shown.market = perpetual(sd);
                                shown.side = side;
                                shown.kind = kind;
                                shown.size = "1";
                                shown.price = order.limit;
                                shown.trigger = order.trigger;
                                shown.triggerExecution = TriggerExecution::limit;
                                EXPECT_EQ(OrderPlanner::orderSizing(shown).price, fixedText(p)) << "the ticket's display";
                            }
                            ++tally.orders;
                            if (refusal.starts_with("Stop")) ++tally.refusedStops;
                            if (refusal.empty() && kind == OrderKind::takeProfit && crosses) ++tally.restingTakeProfits;
                            for (const Road road : roads) {
                                const bool batch = road == Road::position || road == Road::bracket ||
                                                   road == Road::batchModification;
                                if (batch && !order.otherTrigger) {
                                    ++tally.withoutOtherLeg;
                                    continue;
                                }
                                SCOPED_TRACE(roadName(road));
                                OrderIntent intent;
                                const std::string error = failure([&] { intent = signedThrough(road, order); });
                                EXPECT_EQ(error, refusal);
                                if (!error.empty() || !refusal.empty()) continue;
                                EXPECT_EQ(intent.trigger, fixedText(t));
                                EXPECT_EQ(intent.price, fixedText(p));
                                EXPECT_EQ(intent.kind, kind);
                                EXPECT_EQ(intent.triggerExecution, TriggerExecution::limit);
                                expectSound(intent);
                            }
                        }
                    }
                }
            }
        }
    }
    // The table reaches what it is about: limits that rounding by side would have put beyond their
    // trigger, stops refused and take-profits resting beyond theirs; only few batches lack a grid price
    // for their other leg.
    EXPECT_GT(tally.crossedBySideRounding, tally.fillingSide / 50);
    EXPECT_GT(tally.refusedStops, tally.orders / 10);
    EXPECT_GT(tally.restingTakeProfits, tally.orders / 10);
    EXPECT_LT(tally.withoutOtherLeg, tally.orders / 10);
    RecordProperty("orders", tally.orders);
    RecordProperty("fillingSide", tally.fillingSide);
    RecordProperty("crossedBySideRounding", tally.crossedBySideRounding);
    RecordProperty("refusedStops", tally.refusedStops);
    RecordProperty("restingTakeProfits", tally.restingTakeProfits);
    RecordProperty("withoutOtherLeg", tally.withoutOtherLeg);
}

TEST(ProtectionRoundingTests, TheEntryOrderItselfKeepsItsSidesRounding) {
    OrderDraft draft;
    draft.market = perpetual(5);
    draft.side = OrderSide::buy;
    draft.kind = OrderKind::limit;
    draft.size = "100";
    draft.price = "1.97081506";
    draft.mark = 2;
    draft.leverage = 1;
    EXPECT_EQ(OrderPlanner::preview(draft, 0).price, "1.9");
    draft.side = OrderSide::sell;
    draft.price = "1.91";
    EXPECT_EQ(OrderPlanner::preview(draft, 0).price, "2");
}

} // namespace
} // namespace veltrane
