/*
 * Checks tier selection, maintenance margin and liquidation price of a margin table. The first
 * tests use small tables whose answers can be worked by hand, then cover the refusals and the
 * behaviour next to a tier bound. The last test takes rows of text apart with split, exact and
 * tableOf, runs the calculation a row names and compares the result with the expected text in that
 * row. The two tables at namespace scope are const, so no test can change them for another.
 */
#include "VeltraneCore/venue/MarginTable.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "tests/support/DecimalText.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

// NaN and values beyond the decimal range are reported with this text; the next two are for
// ordinary numbers that a call does not accept, such as a negative notional.
constexpr const char* limitsText = "Risk calculation exceeds decimal limits";
constexpr const char* inputsText = "Invalid liquidation inputs";
constexpr const char* notionalText = "Invalid position notional";

using Bounds = std::vector<std::pair<Decimal, std::int64_t>>;

using test::dec;

using test::failure;

std::string stored(const Decimal& value) { return test::storedDecimalText(value); }

// A tier's maintenance rate is 1 / (2 x leverage), so these tiers charge 0.01 and 0.05, and the
// single tier of the next table charges 0.025.
const MarginTable tiered(1, {{Decimal(0), 50}, {Decimal(1'000'000), 10}});
const MarginTable plain20(20, {{Decimal(0), 20}});

TEST(MarginTableTests, TierOfANotional) {
    const MarginTable table(3, {{Decimal(0), 50}, {Decimal(100), 20}, {Decimal(1'000), 10}});
    struct Case {
        const char* notional;
        std::int64_t leverage;
    };
    // A bound belongs to the tier it opens: 99.999 is still in the first tier, 100 already in the
    // second. The last tier has no upper end, so 1e30 resolves to it.
    const Case cases[] = {
        {"0", 50}, {"99.999", 50}, {"100", 20}, {"100.0001", 20}, {"999", 20}, {"1000", 10}, {"1e30", 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.tier(dec(c.notional)).maxLeverage, c.leverage) << c.notional;
    }
    // Compares addresses, not values: tier must return a reference into the table's own list,
    // which the reference test below needs to work out an index.
    EXPECT_EQ(&table.tier(Decimal(100)), &table.tiers()[1]);
    EXPECT_EQ(failure([&] { table.tier(Decimal(-1)); }), notionalText);
    EXPECT_EQ(failure([&] { table.tier(dec("-0.0001")); }), notionalText);
    EXPECT_EQ(failure([&] { table.tier(Decimal::nan()); }), limitsText);
}

TEST(MarginTableTests, MaintenanceIsContinuousAcrossTiers) {
    // The deduction offsets the higher rate on the part below the bound: 1,000,000 x (0.05 - 0.01)
    // = 40,000. Without it, maintenance would jump from 10,000 to 50,000 there.
    EXPECT_EQ(tiered.tiers()[1].maintenanceDeduction, Decimal(40'000));
    EXPECT_EQ(tiered.tiers()[0].maintenanceRate(), dec("0.01"));
    EXPECT_EQ(tiered.tiers()[1].maintenanceRate(), dec("0.05"));
    struct Case {
        const char* notional;
        const char* maintenance;
    };
    const Case cases[] = {
        {"0", "0"},
        {"500000", "5000"},
        {"999999.99", "9999.9999"},
        {"1000000", "10000"},    // both tiers agree on the bound
        {"1000000.01", "10000.0005"},
        {"2000000", "60000"},    // 2,000,000 x 0.05 - 40,000
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tiered.maintenance(dec(c.notional)), dec(c.maintenance)) << c.notional;
    }
    EXPECT_EQ(failure([&] { tiered.maintenance(Decimal(-5)); }), notionalText);
}

TEST(MarginTableTests, LiquidationOfOneTier) {
    // Long: (0 - 0 - 10 + 100) / (1 - 1/40) = 90 / (39/40); short: (0 - 0 - 10 - 100) / (-1 - 1/40).
    EXPECT_EQ(plain20.liquidationPrice(Decimal(100), Decimal(1), Decimal(10), Decimal(0)),
              dec("92.307692307692307692307692307692307692"));
    EXPECT_EQ(plain20.liquidationPrice(Decimal(100), Decimal(-1), Decimal(10), Decimal(0)),
              dec("107.31707317073170731707317073170731707"));
    // Other maintenance sharing the equity brings the price closer: (5 - 10 + 100) / (39/40).
    EXPECT_EQ(plain20.liquidationPrice(Decimal(100), Decimal(1), Decimal(10), Decimal(5)),
              Decimal(95) / dec("0.975"));
    // A long backed by more than its notional never runs out of equity.
    EXPECT_EQ(plain20.liquidationPrice(Decimal(100), Decimal(1), Decimal(200), Decimal(0)), std::nullopt);
    EXPECT_EQ(plain20.liquidationPrice(Decimal(100), Decimal(0), Decimal(10), Decimal(0)), std::nullopt);
}

TEST(MarginTableTests, LiquidationRefusals) {
    struct Case {
        const char* name;
        Decimal mark, size, equity, other;
        const char* text;
    };
    // Size 0 with a valid mark gives an empty optional, but with mark 0 it is refused, so the
    // inputs are checked before the flat position is answered.
    const Case cases[] = {
        {"mark 0", Decimal(0), Decimal(1), Decimal(10), Decimal(0), inputsText},
        {"negative mark", Decimal(-100), Decimal(1), Decimal(10), Decimal(0), inputsText},
        {"negative other maintenance", Decimal(100), Decimal(1), Decimal(10), dec("-0.01"), inputsText},
        {"mark 0 of a flat position", Decimal(0), Decimal(0), Decimal(10), Decimal(0), inputsText},
        {"mark not a number", Decimal::nan(), Decimal(1), Decimal(10), Decimal(0), limitsText},
        {"size not a number", Decimal(100), Decimal::nan(), Decimal(10), Decimal(0), limitsText},
        {"equity not a number", Decimal(100), Decimal(1), Decimal::nan(), Decimal(0), limitsText},
        {"other not a number", Decimal(100), Decimal(1), Decimal(10), Decimal::nan(), limitsText},
        {"equity beyond the decimal range", Decimal(100), Decimal(1), dec("-1e310"), Decimal(0), limitsText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { plain20.liquidationPrice(c.mark, c.size, c.equity, c.other); }), c.text) << c.name;
    }
}

TEST(MarginTableTests, LiquidationNearATierBound) {
    // A long of size 1 at mark 400,000 in the 50x/10x table. Each equity puts one tier's candidate
    // (before any snapping) at the given notional; the bound is at 1,000,000 and the tolerance there
    // is 10^-22.
    struct Case {
        const char* name;
        const char* equity;
        const char* price;
    };
    // At equity -590,000 both tiers give the bound: (590,000 + 400,000) / 0.99 and (-40,000 +
    // 590,000 + 400,000) / 0.95 are both 1,000,000. The rows shift the equity slightly from there;
    // in the first, 9.9 x 10^-26 / 0.99 gives the distance of 10^-25. With size 1, price and
    // notional are equal.
    const Case cases[] = {
        // Tier 0's candidate 10^-25 below the bound: too close for tier 0, snapped by tier 1.
        {"just below the bound", "-589999.999999999999999999999999901", "1000000"},
        // Tier 1's candidate 10^-25 above the bound: snapped to it.
        {"just above the bound", "-590000.000000000000000000000000095", "1000000"},
        // Tier 0's candidate 10^-20 below the bound: outside the tolerance, tier 0's own price.
        {"clearly below the bound", "-589999.9999999999999999999901", "999999.99999999999999999999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tiered.liquidationPrice(Decimal(400'000), Decimal(1), dec(c.equity), Decimal(0)), dec(c.price))
            << c.name;
    }
}

// Empty fields between separators are kept, but a trailing separator adds no field and empty text
// gives an empty list.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

Decimal exact(const std::string& text) {
    DecimalStatus status;
    const std::optional<Decimal> value = Decimal::parse(text, &status);
    // A value can be present while the status reports a failure, so both are checked. ADD_FAILURE
    // does not stop the test, hence the NaN as a return value.
    if (!value || value->isNaN() || status.failed()) {
        ADD_FAILURE() << "not an exact decimal: " << text;
        return Decimal::nan();
    }
    return *value;
}

// Reads comma-separated bound:leverage pairs; "0:50,1000000:10" gives the same tiers as the tiered
// table above.
MarginTable tableOf(const std::string& text) {
    Bounds bounds;
    for (const std::string& pair : split(text, ',')) {
        const auto colon = pair.find(':');
        bounds.emplace_back(exact(pair.substr(0, colon)), std::stoll(pair.substr(colon + 1)));
    }
    return MarginTable(1, bounds);
}

// Tables, maintenance and liquidation prices computed independently with Python's decimal module by
// tools/gen_margin_oracle.py: every value must match in coefficient and exponent.
TEST(MarginTableTests, MatchesTheReferenceArithmetic) {
    std::istringstream lines(test::readFixture("venue/margin_oracle.txt"));
    std::string line;
    int checked = 0;
    int failures = 0;
    // Stops after 25 mismatches, so one wrong formula does not flood the log.
    while (std::getline(lines, line) && failures < 25) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Field 0 names the calculation and field 1 holds the table; the rest depends on the kind
        // of row. A row that is too short makes at() throw, which fails the test.
        const std::vector<std::string> f = split(line, ' ');
        const MarginTable table = tableOf(f.at(1));
        std::string got;
        std::string want;
        if (f.at(0) == "table") {
            for (const MarginTier& tier : table.tiers()) {
                got += (got.empty() ? "" : ",") + stored(tier.maintenanceDeduction);
            }
            want = f.at(2);
        } else if (f.at(0) == "maint") {
            const Decimal notional = exact(f.at(2));
            // The tiers are contiguous and tier returns a reference into them, so the pointer
            // difference is the tier's index.
            const auto index = &table.tier(notional) - table.tiers().data();
            got = std::to_string(index) + " " + stored(table.maintenance(notional));
            want = f.at(3) + " " + f.at(4);
        } else if (f.at(0) == "liq") {
            const std::optional<Decimal> price =
                table.liquidationPrice(exact(f.at(2)), exact(f.at(3)), exact(f.at(4)), exact(f.at(5)));
            got = price ? stored(*price) : "none";
            want = f.at(6);
        } else {
            ADD_FAILURE() << "unknown row " << line;
        }
        if (got != want) {
            ++failures;
            ADD_FAILURE() << line << "\n  got " << got;
        }
        ++checked;
    }
    EXPECT_EQ(failures, 0);
    // Without a minimum, an empty or truncated fixture would pass with nothing compared.
    EXPECT_GE(checked, 1000);
}

} // namespace
} // namespace veltrane
