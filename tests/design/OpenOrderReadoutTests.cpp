// The open-order readout: details read from the venue's raw open-order entries and carried forward while
// they describe the same order, and the display values of one order built from it and its details.

#include "VeltraneCore/design/OpenOrderDisplayDetails.h"
#include "VeltraneCore/design/OpenOrderReadout.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using test::dec;

// A resting buy stop with every member the order needs; `extra` adds or overrides members.
std::string rawOrder(const std::string& extra = "", std::int64_t oid = 7) {
    // Prices and sizes are JSON strings, while the id and the time are numbers. A case that sends
    // "origSz":2 instead of "origSz":"2" therefore tests a wrong type and not another spelling.
    // Neither origSz nor triggerCondition is in this list, so an order made without `extra` has no
    // placed size and no condition of its own.
    JSONValue::Object members = {
        {"coin", JSONValue("BTC")},       {"limitPx", JSONValue("100")},
        {"sz", JSONValue("2")},           {"side", JSONValue("B")},
        {"oid", JSONValue(oid)},          {"timestamp", JSONValue(std::int64_t{1000})},
        {"orderType", JSONValue("Stop Market")}, {"reduceOnly", JSONValue(false)},
        {"isTrigger", JSONValue(true)},   {"triggerPx", JSONValue("105")},
    };
    if (!extra.empty()) {
        // The caller passes the inside of an object without its braces, such as
        // "sz":"3","side":"A"; the braces are added here so that it parses as one object.
        const JSONValue overrides = JSONValue::parse("{" + extra + "}");
        for (const auto& member : overrides.object()) {
            // The old entry goes first so that the override replaces it. The members are a list of
            // pairs, and appending alone would leave two members of the same name in the text,
            // with the result depending on which one a reader picks.
            std::erase_if(members, [&](const auto& m) { return m.first == member.first; });
            // Null means removal: "oid":null gives an order with no oid at all. For origSz and
            // triggerCondition the null is written out instead, because a case has to show that an
            // explicit null lets the earlier value through just as an absent member does.
            if (!member.second.isNull() || member.first == "origSz" || member.first == "triggerCondition") {
                members.emplace_back(member);
            }
        }
    }
    return JSONValue(std::move(members)).write();
}

// The optional is dereferenced without a check, so `extra` must leave an order that fromRaw
// accepts; removing the coin here would be undefined behaviour and not a failed expectation. No
// previous details are passed, so the result holds just what the raw entry says.
OpenOrderDisplayDetails details(const std::string& extra = "", std::int64_t oid = 7) {
    return *OpenOrderDisplayDetails::fromRaw(JSONValue::parse(rawOrder(extra, oid)), nullptr);
}

// Decodes the same raw text that details() reads. An order and stored details made with equal
// arguments agree in every member, so a mismatch in a case comes from `extra` or `oid` alone.
OpenOrder order(const std::string& extra = "", std::int64_t oid = 7) {
    return OpenOrder::fromJSON(JSONValue::parse(rawOrder(extra, oid)));
}

// Earlier details are used for both values or for neither. If they describe the same order, a
// missing placed size or condition is filled from them; if the id, the limit price or the size
// speaks against them, nothing is carried.
TEST(OpenOrderDisplayDetails, ReadsAndCarriesForwardPlacedSizeAndCondition) {
    const OpenOrderDisplayDetails previous = details(R"("origSz":"2","triggerCondition":"Price above 105")");
    const OpenOrderDisplayDetails otherOrder = details(R"("origSz":"2","triggerCondition":"Price above 105")", 8);
    const OpenOrderDisplayDetails otherPrice =
        details(R"("origSz":"2","limitPx":"101","triggerCondition":"Price above 105")");
    // Placed at 1.5, while the orders read against it have size 2. More remains than was placed,
    // so the record no longer describes the order and even its condition is dropped.
    const OpenOrderDisplayDetails grown = details(R"("origSz":"1.5","triggerCondition":"Price above 105")");
    struct Case {
        const char* name;
        std::string raw;
        // Not owned: it points at one of the locals above, which outlive the table. Null means
        // there is no earlier record.
        const OpenOrderDisplayDetails* previous;
        bool exists;
        std::optional<Decimal> originalSize;
        std::optional<std::string> condition;
    };
    // Absent, null and unreadable are told apart. A missing or null origSz takes the earlier 2,
    // but one that is present and unreadable ("2.", "-1" or the number 2) gives no size, although
    // 2 was at hand. The condition is more lenient: a non-text value such as 5 still takes the
    // earlier text, while an empty text counts as a value and replaces it.
    const std::vector<Case> cases = {
        {"own members", rawOrder(R"("origSz":"3","triggerCondition":"Price below 9")"), nullptr, true, dec("3"),
         "Price below 9"},
        {"carried from the same order", rawOrder(), &previous, true, dec("2"), "Price above 105"},
        {"carried over a null", rawOrder(R"("origSz":null)"), &previous, true, dec("2"), "Price above 105"},
        {"same order, price written alike", rawOrder(R"("limitPx":"100.0")"), &previous, true, dec("2"),
         "Price above 105"},
        {"previous of another order", rawOrder(), &otherOrder, true, std::nullopt, std::nullopt},
        {"previous with another limit price", rawOrder(), &otherPrice, true, std::nullopt, std::nullopt},
        {"previous placed smaller than the order now is", rawOrder(), &grown, true, std::nullopt, std::nullopt},
        {"nothing to carry", rawOrder(), nullptr, true, std::nullopt, std::nullopt},
        {"placed size as a number", rawOrder(R"("origSz":2)"), &previous, true, std::nullopt, "Price above 105"},
        {"negative placed size", rawOrder(R"("origSz":"-1")"), &previous, true, std::nullopt, "Price above 105"},
        {"unreadable placed size", rawOrder(R"("origSz":"2.")"), &previous, true, std::nullopt, "Price above 105"},
        {"zero placed size", rawOrder(R"("origSz":"0")"), &previous, true, dec("0"), "Price above 105"},
        {"empty condition replaces", rawOrder(R"("triggerCondition":"")"), &previous, true, dec("2"), ""},
        {"condition not a text", rawOrder(R"("triggerCondition":5)"), &previous, true, dec("2"), "Price above 105"},
        {"negative order id", rawOrder(R"("origSz":"3")", -7), nullptr, false, std::nullopt, std::nullopt},
        {"no oid", rawOrder(R"("oid":null)"), &previous, false, std::nullopt, std::nullopt},
        {"no coin", rawOrder(R"("coin":null)"), &previous, false, std::nullopt, std::nullopt},
        {"no limit price", rawOrder(R"("limitPx":null)"), &previous, false, std::nullopt, std::nullopt},
        {"no size", rawOrder(R"("sz":null)"), &previous, false, std::nullopt, std::nullopt},
        {"no side", rawOrder(R"("side":null)"), &previous, false, std::nullopt, std::nullopt},
        {"no timestamp", rawOrder(R"("timestamp":null)"), &previous, false, std::nullopt, std::nullopt},
        {"not an object", "[1]", &previous, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = OpenOrderDisplayDetails::fromRaw(JSONValue::parse(c.raw), c.previous);
        // A wrong presence ends the whole test, so the cases after it do not run. Past this line
        // `read` and `exists` agree, and the skip below applies just to entries that had to be
        // refused.
        ASSERT_EQ(read.has_value(), c.exists) << c.name;
        if (!read) continue;
        // The details keep the decoded order beside the two values, because later matching
        // compares a current order with it.
        EXPECT_EQ(read->order, OpenOrder::fromJSON(JSONValue::parse(c.raw))) << c.name;
        EXPECT_EQ(read->originalSize, c.originalSize) << c.name;
        EXPECT_EQ(read->triggerCondition, c.condition) << c.name;
    }
}

// An optional member that is missing from the current order is no contradiction, but one that is
// present with another value is. Numbers are compared by value, so "100.00" equals "100".
TEST(OpenOrderDisplayDetails, MatchesTheSameOrderUntilItGrows) {
    // Limit price 100, trigger 105, placed size 2. The size is checked against the placed 2 and
    // not for equality: 0.5 left is a partial fill and matches, 2.5 is growth and does not.
    const OpenOrderDisplayDetails stored = details(R"("origSz":"2")");
    const OpenOrderDisplayDetails withoutPlacedSize = details();
    struct Case {
        const char* name;
        OpenOrder current;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"unchanged", order(), true},
        {"partly filled", order(R"("sz":"0.5")"), true},
        {"grown", order(R"("sz":"2.5")"), false},
        {"unreadable size", order(R"("sz":"x")"), true},
        {"other id", order("", 8), false},
        {"other coin", order(R"("coin":"ETH")"), false},
        {"other side", order(R"("side":"A")"), false},
        {"other time", order(R"("timestamp":1001)"), false},
        {"limit price written alike", order(R"("limitPx":"100.00")"), true},
        {"other limit price", order(R"("limitPx":"100.5")"), false},
        {"unreadable limit price", order(R"("limitPx":"1e2")"), false},
        {"other type", order(R"("orderType":"Stop Limit")"), false},
        {"type absent", order(R"("orderType":null)"), true},
        {"trigger written alike", order(R"("triggerPx":"105.0")"), true},
        {"other trigger", order(R"("triggerPx":"106")"), false},
        {"trigger absent", order(R"("triggerPx":null)"), true},
        {"other reduce-only", order(R"("reduceOnly":true)"), false},
        {"reduce-only absent", order(R"("reduceOnly":null)"), true},
        {"other trigger flag", order(R"("isTrigger":false)"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(stored.matches(c.current), c.matches) << c.name;
    // Without a placed size there is no upper limit, so even size 9 against a stored 2 still
    // counts as the same order.
    EXPECT_TRUE(withoutPlacedSize.matches(order(R"("sz":"9")"))) << "nothing placed to compare with";
    // A trigger that does not read as a number can match by its text alone. "x" equals "x", but
    // "x" against "105" is a difference, since there is no value to compare.
    const OpenOrderDisplayDetails unreadableTrigger = details(R"("triggerPx":"x")");
    EXPECT_TRUE(unreadableTrigger.matches(order(R"("triggerPx":"x")"))) << "equal texts";
    EXPECT_FALSE(unreadableTrigger.matches(order(R"("triggerPx":"105")"))) << "one text does not read";
}

// Most rows use an order worth 100 × 2 = 200 and change one member, so an unexpected value points
// at that member. The condition comes from stored details where they are usable, and is otherwise
// computed from order type, side and trigger price.
TEST(OpenOrderReadout, DisplayValuesOfOneOrder) {
    constexpr const char* dash = "\u2014";
    const auto commaDot = NumberFormattingStyle::commaDot;
    // Placed at 3 with 2 left, so it fits the default order of size 2. The order of size 3.5 has
    // outgrown it: there the placed size is gone, the condition is computed, and the value is 100
    // × 3.5 = 350.
    const OpenOrderDisplayDetails placedWithCondition =
        details(R"("origSz":"3","sz":"2","triggerCondition":"Price above 105")");
    struct Case {
        const char* name;
        OpenOrder order;
        // Held by value so that a row can build its details in place; nullopt is handed to the
        // readout as a null pointer.
        std::optional<OpenOrderDisplayDetails> details;
        NumberFormattingStyle style;
        std::optional<Decimal> originalSize;
        std::optional<Decimal> orderValue;
        const char* reduceOnly;
        const char* condition;
    };
    // A buying stop and a selling take-profit wait for the mark to rise (≥), a selling stop and a
    // buying take-profit for it to fall (≤). An order that is no trigger shows N/A whatever is
    // stored, while one whose flag, type, side or price does not settle the condition shows a
    // dash. The long-digit row squares a number with 19 decimals; the exact product has 39 digits,
    // so no value is given instead of a rounded one. Size 0 is worth 0, except on a position-wide
    // order, where it leaves both size and value empty.
    const std::vector<Case> cases = {
        {"buying stop", order(R"("triggerPx":"29500")"), std::nullopt, commaDot, std::nullopt, dec("200"), "No",
         "Mark \u2265 29,500"},
        {"buying stop, dot-comma style", order(R"("triggerPx":"29500")"), std::nullopt,
         NumberFormattingStyle::dotComma, std::nullopt, dec("200"), "No", "Mark \u2265 29.500"},
        {"selling take-profit", order(R"("side":"A","orderType":"Take Profit Market","triggerPx":"35.5")"),
         std::nullopt, commaDot, std::nullopt, dec("200"), "No", "Mark \u2265 35.5"},
        {"selling stop", order(R"("side":"A","orderType":"Stop Limit","triggerPx":"28")"), std::nullopt,
         commaDot, std::nullopt, dec("200"), "No", "Mark \u2264 28"},
        {"buying take-profit", order(R"("orderType":"Take Profit Limit","triggerPx":"0.5")"), std::nullopt,
         commaDot, std::nullopt, dec("200"), "No", "Mark \u2264 0.5"},
        {"venue's condition", order(), placedWithCondition, commaDot, dec("3"), dec("200"), "No",
         "Price above 105"},
        {"condition padded N/A kept as stored", order(),
         details(R"("triggerCondition":" N/A ")"), commaDot, std::nullopt, dec("200"), "No", " N/A "},
        {"condition N/A computed instead", order(), details(R"("triggerCondition":"N/A")"), commaDot,
         std::nullopt, dec("200"), "No", "Mark \u2265 105"},
        {"blank condition computed instead", order(), details("\"triggerCondition\":\" \\n\\u00a0\""), commaDot,
         std::nullopt, dec("200"), "No", "Mark \u2265 105"},
        {"details of a grown order ignored", order(R"("sz":"3.5")"), placedWithCondition, commaDot,
         std::nullopt, dec("350"), "No", "Mark \u2265 105"},
        {"limit order", order(R"("orderType":"Limit","isTrigger":null,"triggerPx":null)"), std::nullopt, commaDot,
         std::nullopt, dec("200"), "No", "N/A"},
        {"not a trigger whatever is stored", order(R"("isTrigger":false)"),
         details(R"("isTrigger":false,"triggerCondition":"Price above 105")"), commaDot, std::nullopt,
         dec("200"), "No", "N/A"},
        {"trigger flag absent", order(R"("isTrigger":null)"), std::nullopt, commaDot, std::nullopt, dec("200"),
         "No", dash},
        {"other order type", order(R"("orderType":"Trailing Stop")"), std::nullopt, commaDot, std::nullopt,
         dec("200"), "No", dash},
        {"order type absent", order(R"("orderType":null)"), std::nullopt, commaDot, std::nullopt, dec("200"),
         "No", dash},
        {"unknown side", order(R"("side":"S")"), std::nullopt, commaDot, std::nullopt, dec("200"), "No", dash},
        {"zero trigger", order(R"("triggerPx":"0")"), std::nullopt, commaDot, std::nullopt, dec("200"), "No",
         dash},
        {"no trigger", order(R"("triggerPx":null)"), std::nullopt, commaDot, std::nullopt, dec("200"), "No",
         dash},
        {"reduce-only", order(R"("reduceOnly":true)"), std::nullopt, commaDot, std::nullopt, dec("200"), "Yes",
         "Mark \u2265 105"},
        {"reduce-only absent", order(R"("reduceOnly":null)"), std::nullopt, commaDot, std::nullopt, dec("200"),
         dash, "Mark \u2265 105"},
        {"zero limit price", order(R"("limitPx":"0")"), std::nullopt, commaDot, std::nullopt, std::nullopt, "No",
         "Mark \u2265 105"},
        {"unreadable size", order(R"("sz":"2e0")"), std::nullopt, commaDot, std::nullopt, std::nullopt, "No",
         "Mark \u2265 105"},
        {"negative size", order(R"("sz":"-1")"), std::nullopt, commaDot, std::nullopt, std::nullopt, "No",
         "Mark \u2265 105"},
        {"zero size", order(R"("sz":"0")"), std::nullopt, commaDot, std::nullopt, dec("0"), "No",
         "Mark \u2265 105"},
        {"value needing more than 38 digits",
         order(R"("sz":"1.0000000000000000001","limitPx":"1.0000000000000000001")"), std::nullopt, commaDot,
         std::nullopt, std::nullopt, "No", "Mark \u2265 105"},
        {"position-wide take-profit",
         order(R"("side":"A","orderType":"Take Profit Market","sz":"0","reduceOnly":true,)"
               R"("isPositionTpsl":true,"triggerPx":"35.5")"),
         details(R"("side":"A","orderType":"Take Profit Market","sz":"0","reduceOnly":true,)"
                 R"("isPositionTpsl":true,"triggerPx":"35.5","origSz":"0")"),
         commaDot, std::nullopt, std::nullopt, "Yes", "Mark \u2265 35.5"},
    };
    for (const Case& c : cases) {
        // The pointer leads into the row itself, which outlives the readout built from it.
        const OpenOrderReadout readout(c.order, c.details ? &*c.details : nullptr, c.style);
        EXPECT_EQ(readout.originalSize, c.originalSize) << c.name;
        EXPECT_EQ(readout.orderValue, c.orderValue) << c.name;
        EXPECT_EQ(readout.reduceOnly, c.reduceOnly) << c.name;
        EXPECT_EQ(readout.triggerCondition, c.condition) << c.name;
    }
}

} // namespace
} // namespace veltrane
