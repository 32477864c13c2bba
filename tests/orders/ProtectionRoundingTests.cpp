// The prices of take-profit and stop-loss legs, held against a reference written apart from the
// planner: triggers and limit prices rounded to the nearest increment, market-executing legs bounded
// 10 % beyond their trigger and rounded toward it. Random legs of all three builders over every size
// precision of a perpetual, both sides and both executions: a built leg signs exactly the reference's
// prices, never a price of zero, never a limit on the wrong side of its own trigger; a leg the
// reference cannot price is refused.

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
#include <string>

namespace veltrane {
namespace {

using u128 = unsigned __int128;
using test::failure;

constexpr const char* kOwner = "0x00000000000000000000000000000000000000ab";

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

std::string text(Fixed f) {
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

// The market's price rule: a whole price stays as it is; a fractional one keeps five significant
// figures and at most (6 - size decimals) places.
Fixed rounded(Fixed f, std::int64_t sizeDecimals, Mode mode) {
    if (f.units % power10(f.scale) == 0) return f;
    const int magnitude = digitCount(f.units) - 1 - f.scale;
    const int places = std::min(std::max(4 - magnitude, 0), static_cast<int>(std::max<std::int64_t>(6 - sizeDecimals, 0)));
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

double toDouble(Fixed f) { return Decimal::parse(text(f)).value().toDouble(); }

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
    if (side == OrderSide::buy ? compare(p, t) < 0 : compare(p, t) > 0) return std::nullopt;
    return ExpectedLeg{text(t), text(p)};
}

// Independent of the reference: what no signed leg may ever be.
void expectSound(const OrderIntent& leg) {
    ASSERT_TRUE(leg.trigger);
    const Decimal price = Decimal::parse(leg.price).value();
    const Decimal trigger = Decimal::parse(*leg.trigger).value();
    EXPECT_GT(price.sign(), 0) << leg.price;
    EXPECT_GT(trigger.sign(), 0) << *leg.trigger;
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
        const Decimal value = Decimal::parse(text(base)).value();
        const Decimal factor = Decimal::fromDouble(up ? 1 + fraction : 1 - fraction);
        const std::string t = (value * factor).rounded(12, Decimal::Rounding::down).canonicalText();
        Fixed f;
        const auto point = t.find('.');
        std::string digits = t;
        if (point != std::string::npos) {
            digits.erase(point, 1);
            f.scale = static_cast<int>(t.size() - point - 1);
        }
        for (char c : digits) f.units = f.units * 10 + static_cast<u128>(c - '0');
        return f;
    }

    // A definition firing on the right side of `mark` (by a few percent) with a limit 0.05 % to 2 %
    // beyond its trigger on the side a fired order fills.
    struct Definition {
        Fixed trigger;
        Fixed limit;
        TriggerExecution execution;
        ProtectionTrigger typed() const { return {text(trigger), execution, text(limit)}; }
    };
    Definition definition(Fixed mark, OrderSide side, OrderKind kind) {
        const bool firesAbove = (kind == OrderKind::stop) == (side == OrderSide::buy);
        Definition d;
        d.trigger = moved(mark, uniform(0.002, 0.2), firesAbove);
        d.limit = moved(d.trigger, uniform(0.0005, 0.02), side == OrderSide::buy);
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
        SCOPED_TRACE("size decimals " + std::to_string(sd) + (isLong ? ", long" : ", short") + ", mark " + text(mark) +
                     ", tp " + text(tp.trigger) + "/" + text(tp.limit) + ", sl " + text(sl.trigger) + "/" +
                     text(sl.limit));
        Position position;
        position.coin = "BTC";
        position.szi = isLong ? "1000" : "-1000";
        position.positionValue = "50";
        position.marginUsed = "5";
        position.leverage = Leverage("cross", 10, std::nullopt);
        expectLegs(
            [&] {
                const ProtectionBatch batch = ProtectionBatch::position(kOwner, NetworkEnvironment::testnet, position,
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
        SCOPED_TRACE("size decimals " + std::to_string(sd) + ", mark " + text(mark) + ", tp " + text(tp.trigger) + "/" +
                     text(tp.limit) + ", sl " + text(sl.trigger) + "/" + text(sl.limit));
        // A limit entry at the mark: the entry order itself keeps its side's rounding.
        OrderDraft draft;
        draft.market = perpetual(sd);
        draft.side = entrySide;
        draft.kind = OrderKind::limit;
        draft.size = "100000";
        draft.price = text(mark);
        draft.mark = markValue;
        draft.leverage = 1;
        const std::string entryFailure = failure([&] { OrderPlanner::preview(draft, 1000); });
        if (!entryFailure.empty()) continue;
        const OrderIntent parent = OrderPlanner::preview(draft, 1000);
        EXPECT_EQ(parent.price,
                  text(rounded(mark, sd, entrySide == OrderSide::buy ? Mode::towardZero : Mode::awayFromZero)));
        const Decimal entryPrice = Decimal::parse(parent.referencePrice).value();
        const auto brackets = [&](const ExpectedLeg& leg, OrderKind kind) {
            const Decimal trigger = Decimal::parse(leg.trigger).value();
            const bool above = (kind == OrderKind::takeProfit) == (entrySide == OrderSide::buy);
            return above ? trigger > entryPrice : trigger < entryPrice;
        };
        expectLegs(
            [&] {
                const ProtectionBatch batch = ProtectionBatch::bracket(kOwner, NetworkEnvironment::testnet, parent,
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
        SCOPED_TRACE("size decimals " + std::to_string(sd) + ", mark " + text(mark) + ", tp " + text(tp.trigger) + "/" +
                     text(tp.limit) + ", sl " + text(sl.trigger) + "/" + text(sl.limit));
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
                    kOwner, NetworkEnvironment::testnet, perpetual(sd), std::nullopt, {tpOriginal, slOriginal}, parent,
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

TEST(ProtectionRoundingTests, LegLimitsRoundToTheNearestIncrementLikeTheirTriggers) {
    // A short's take-profit buying at a limit just under a cent, on a market with two price places: the
    // nearest increment is a cent, which a buy limit cut down would have lost.
    const ProtectionBatch small = ProtectionBatch::position(kOwner, NetworkEnvironment::testnet, shortOf("1000"),
                                                            perpetual(4), 0.012, {"0.0099", TriggerExecution::limit, "0.009997"},
                                                            {"0.015", TriggerExecution::market, ""}, 1000);
    EXPECT_EQ(small.legs[0].intent.trigger, "0.01");
    EXPECT_EQ(small.legs[0].intent.price, "0.01");
    EXPECT_EQ(small.legs[1].intent.trigger, "0.02");
    EXPECT_EQ(small.legs[1].intent.price, "0.02");

    // A short's stop-loss on a market with one price place: the trigger rounds to 2, and so does a limit
    // typed a percent above it, where a buy limit cut down (1.9) would rest under its own trigger.
    const ProtectionBatch stop = ProtectionBatch::position(kOwner, NetworkEnvironment::testnet, shortOf("1000"),
                                                           perpetual(5), 1.8, {"1.5", TriggerExecution::market, ""},
                                                           {"1.95138", TriggerExecution::limit, "1.97081506"}, 1000);
    EXPECT_EQ(stop.legs[1].intent.trigger, "2");
    EXPECT_EQ(stop.legs[1].intent.price, "2");
}

TEST(ProtectionRoundingTests, LegsWhoseLimitEndsOnTheWrongSideOfTheirTriggerAreRefused) {
    const ProtectionTrigger marketTP{"90", TriggerExecution::market, ""};
    const ProtectionTrigger marketSL{"95", TriggerExecution::market, ""};
    const Position longPosition = [] {
        Position p = shortOf("1000");
        p.szi = "1000";
        return p;
    }();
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
        {"a short's take-profit buying below its trigger", shortOf("1000"), 100, {"90", TriggerExecution::limit, "89"},
         {"105", TriggerExecution::market, ""}, "Take profit limit price must be at or above its trigger price"},
        {"a long's stop selling above its trigger", longPosition, 100, {"110", TriggerExecution::market, ""},
         {"95", TriggerExecution::limit, "95.5"}, "Stop loss limit price must be at or below its trigger price"},
        {"a long's take-profit selling above its trigger", longPosition, 100, {"110", TriggerExecution::limit, "111"},
         marketSL, "Take profit limit price must be at or below its trigger price"},
        {"a limit that rounds to nothing", shortOf("1000"), 0.012, {"0.01", TriggerExecution::limit, "0.004"},
         {"0.015", TriggerExecution::market, ""}, "Price is below this market's minimum increment"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] {
                      ProtectionBatch::position(kOwner, NetworkEnvironment::testnet, c.position, perpetual(4), c.mark,
                                                c.tp, c.sl, 1000);
                  }),
                  c.error)
            << c.name;
    }
    // A limit at its trigger fills once the trigger is reached.
    EXPECT_EQ(failure([&] {
                  ProtectionBatch::position(kOwner, NetworkEnvironment::testnet, longPosition, perpetual(4), 100,
                                            {"110", TriggerExecution::limit, "110"}, {"95", TriggerExecution::limit, "95"},
                                            1000);
              }),
              "");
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
