// The one-line order texts: results of placed and filled orders, resting orders, and the notification
// sentences of order events and fills, in one table. Venue texts are bounded before they are shown.

#include "VeltraneCore/design/OrderNotificationReadout.h"
#include "VeltraneCore/design/OrderResultReadout.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

// The coin stays "ETH" whatever symbol is passed, so a text with another name shows that the
// symbol was used. Without a collateral the expected texts quote in USDC.
Market market(std::string symbol, std::optional<std::string> collateral = std::nullopt) {
    Market m("ETH", std::move(symbol), 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt,
             std::nullopt, false, std::move(collateral), std::nullopt);
    return m;
}

// Size and price are taken as text and reach the output digit for digit, which is why "0.50" must
// not be turned into a number on the way.
OrderIntent intent(OrderSide side, OrderKind kind, std::string size, std::string price, std::string symbol,
                   std::optional<std::string> collateral = std::nullopt) {
    OrderIntent i;
    i.market = market(std::move(symbol), std::move(collateral));
    i.side = side;
    i.kind = kind;
    i.size = std::move(size);
    i.price = std::move(price);
    // Limit and market intents stay without a trigger, so the trigger segment must be missing from
    // their texts. Conditional ones share the trigger 600, which is the number to look for in the
    // expected lines.
    if (isConditional(kind)) i.trigger = "600";
    return i;
}

// The stop of the Part's examples: sell at market for the entire position, bound 540, trigger 600.
OrderIntent entireStop() {
    // The size is "0" because the quantity is settled when the trigger fires. The sizing set on
    // the next line is what makes the text read "Entire position at trigger" instead of a zero
    // amount.
    OrderIntent i = intent(OrderSide::sell, OrderKind::stop, "0", "540", "BTC");
    i.protectionSizing = ProtectionSizing::entirePosition;
    return i;
}

// The coin is SOL while the markets in the tables are called ETH, so each text shows whether the
// name came from the order or from the market. Side, price and size are stored unchecked, which
// lets a case pass "X", "abc" or "-5" and test the refusal.
OpenOrder resting(std::string side, std::string limitPx, std::string sz, std::optional<std::string> type = "Limit") {
    OpenOrder o;
    o.coin = "SOL";
    o.side = std::move(side);
    o.limitPx = std::move(limitPx);
    o.sz = std::move(sz);
    o.oid = 9;
    o.orderType = std::move(type);
    return o;
}

// A take-profit on the whole position: the venue reports its size as 0.
OpenOrder entirePositionTakeProfit() {
    OpenOrder o = resting("A", "150", "0", "Take Profit Market");
    // This flag is what makes size 0 acceptable. The same size on an ordinary resting order gives
    // no text in either family, as the case "size 0" shows.
    o.isPositionTpsl = true;
    o.isTrigger = true;
    o.reduceOnly = true;
    return o;
}

using Text = std::optional<std::string>;

// Both families for one open order: the result text, then the notification sentence.
std::vector<Text> openTexts(const OpenOrder& order, const Market* m) {
    // The order of the two entries matters, since the expected lists name the result text first. A
    // null market is allowed: the texts then use the order's coin, the result leaves out the quote
    // word and the sentence takes a dollar sign.
    return {OrderResultReadout::open(order, m), OrderNotificationReadout::open(order, m)};
}

// Each row holds one or more texts that belong to the same rule, compared as a whole list, so
// `actual` and `expected` need the same length and order. The texts are produced while the table
// is built, before the first comparison runs.
TEST(OrderResultReadout, TextsOfResultsOrdersAndFills) {
    // The four markets differ in their quote alone. They cover the default, a quote shown as a
    // dollar sign, the same letters in lower case, which are not, and a quote that is neither.
    const Market eth = market("ETH");
    const Market usd = market("ETH", "USD");
    const Market lowerUsdc = market("ETH", "usdc");
    const Market euro = market("ETH", "EURC");
    struct Case {
        const char* name;
        // Nullopt is a refusal and differs from an empty string, so a row can demand that no line
        // is produced at all.
        std::vector<Text> actual;
        std::vector<Text> expected;
    };
    // In the rows for filled orders the intent says size 9 at price 9, while the expected text
    // says 0.5 at 31.4: what was filled comes from the arguments, and the intent gives just the
    // side and the market. The price label depends on how the order executes. A market order, or a
    // stop that executes at market, has a price bound; one that executes as a limit has a limit
    // price.
    const std::vector<Case> cases{
        // The four examples.
        {"limit buy", {OrderResultReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "0.25", "310", "ETH"))},
         {"Buy 0.25 ETH · Limit price: 310 USDC"}},
        {"entire-position stop at market", {OrderResultReadout::submitted(entireStop())},
         {"Sell Entire position at trigger BTC · Price bound: 540 USDC · Trigger · mark price: 600 USDC"}},
        {"the same stop as a notification", {OrderNotificationReadout::submitted(entireStop())},
         {"Sell Entire position at trigger BTC at $540"}},
        {"fill of a buy",
         {OrderResultReadout::filled(intent(OrderSide::buy, OrderKind::limit, "9", "9", "ETH"), "0.5", "31.4", false)},
         {"Buy · 0.5 ETH filled at 31.4 USDC."}},

        // Price labels of intents, and the second segment only with a trigger.
        {"market order",
         {OrderResultReadout::submitted(intent(OrderSide::sell, OrderKind::market, "1", "2000", "ETH"))},
         {"Sell 1 ETH · Price bound: 2000 USDC"}},
        {"stop executed as a limit",
         {[] {
             // A lambda called on the spot, because one field of the intent has to change inside
             // the initializer. Without that change the same stop would execute at market and its
             // label would read "Price bound".
             OrderIntent i = intent(OrderSide::buy, OrderKind::stop, "1", "610", "ETH");
             i.triggerExecution = TriggerExecution::limit;
             return OrderResultReadout::submitted(i);
         }()},
         {"Buy 1 ETH · Limit price: 610 USDC · Trigger · mark price: 600 USDC"}},
        {"take-profit at market",
         {OrderResultReadout::submitted(intent(OrderSide::sell, OrderKind::takeProfit, "1", "590", "ETH"))},
         {"Sell 1 ETH · Price bound: 590 USDC · Trigger · mark price: 600 USDC"}},
        {"remainder cancelled",
         {OrderResultReadout::filled(intent(OrderSide::sell, OrderKind::market, "9", "9", "ETH"), "2", "30", true)},
         {"Sell · 2 ETH filled at 30 USDC. Remaining IOC quantity was canceled."}},

        // Quote words: USDC and USD take a dollar sign in sentences; any other word, "usdc" included,
        // follows the price.
        {"quote USD",
         {OrderResultReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "1", "5", "ETH", "USD")),
          OrderNotificationReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "1", "5", "ETH", "USD")),
          OrderNotificationReadout::open(resting("B", "5", "1"), &usd)},
         {"Buy 1 ETH · Limit price: 5 USD", "Buy 1 ETH at $5", "Buy 1 ETH at $5"}},
        {"quote usdc in lower case",
         {OrderResultReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "1", "5", "ETH", "usdc")),
          OrderNotificationReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "1", "5", "ETH", "usdc")),
          OrderResultReadout::open(resting("B", "5", "1"), &lowerUsdc),
          OrderNotificationReadout::fill(JSONValue::parse(R"({"side":"B","size":"1","coin":"x","price":"5"})"),
                                         &lowerUsdc)},
         {"Buy 1 ETH · Limit price: 5 usdc", "Buy 1 ETH at 5 usdc", "Buy 1 ETH · Limit price: 5 usdc",
          "Buy 1 ETH at 5 usdc"}},
        {"another quote", {OrderNotificationReadout::open(resting("A", "0.9", "3"), &euro)}, {"Sell 3 ETH at 0.9 EURC"}},

        // Open orders: refusals give nothing in either family.
        {"side X", openTexts(resting("X", "5", "1"), &eth), {std::nullopt, std::nullopt}},
        {"side b in lower case", openTexts(resting("b", "5", "1"), &eth), {std::nullopt, std::nullopt}},
        {"limit price 0", openTexts(resting("B", "0", "1"), &eth), {std::nullopt, std::nullopt}},
        {"limit price abc", openTexts(resting("B", "abc", "1"), &eth), {std::nullopt, std::nullopt}},
        {"limit price negative", openTexts(resting("B", "-5", "1"), &eth), {std::nullopt, std::nullopt}},
        {"size 0", openTexts(resting("B", "5", "0"), &eth), {std::nullopt, std::nullopt}},
        {"size 0 of an entire-position order", openTexts(entirePositionTakeProfit(), &eth),
         {"Sell Entire position at trigger ETH · Price bound: 150 USDC", "Sell Entire position at trigger ETH at $150"}},

        // Price labels of open orders: only "Market" with a capital letter names a price bound.
        {"Stop Market", {OrderResultReadout::open(resting("A", "5", "1", "Stop Market"), &eth)},
         {"Sell 1 ETH · Price bound: 5 USDC"}},
        {"Stop Limit", {OrderResultReadout::open(resting("A", "5", "1", "Stop Limit"), &eth)},
         {"Sell 1 ETH · Limit price: 5 USDC"}},
        {"market in lower case", {OrderResultReadout::open(resting("A", "5", "1", "market"), &eth)},
         {"Sell 1 ETH · Limit price: 5 USDC"}},
        {"no order type", {OrderResultReadout::open(resting("A", "5", "1", std::nullopt), &eth)},
         {"Sell 1 ETH · Limit price: 5 USDC"}},
        {"without a market: the coin, no quote word, a dollar sign", openTexts(resting("B", "5", "1"), nullptr),
         {"Buy 1 SOL · Limit price: 5", "Buy 1 SOL at $5"}},

        // Fills: gaps are filled, the market's symbol wins over the coin.
        {"empty fill payload", {OrderNotificationReadout::fill(JSONValue::parse("{}"), nullptr)},
         {"Sell \u2014 Account at $\u2014"}},
        {"fill payload that is no object", {OrderNotificationReadout::fill(JSONValue::parse(R"(["B"])"), nullptr)},
         {"Sell \u2014 Account at $\u2014"}},
        {"fill members that are not strings",
         {OrderNotificationReadout::fill(JSONValue::parse(R"({"side":"B ","size":1,"coin":null,"price":2})"),
                                         nullptr)},
         {"Sell \u2014 Account at $\u2014"}},
        {"fill with its coin",
         {OrderNotificationReadout::fill(JSONValue::parse(R"({"side":"B","size":"2","coin":"SOL","price":"150"})"),
                                         nullptr)},
         {"Buy 2 SOL at $150"}},
        {"fill in a known market",
         {OrderNotificationReadout::fill(JSONValue::parse(R"({"side":"A","size":"2","coin":"@7","price":"150"})"),
                                         &eth)},
         {"Sell 2 ETH at $150"}},

        // Digits stay as they came.
        {"trailing zero and no grouping",
         {OrderResultReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "0.50", "1000000", "ETH")),
          OrderNotificationReadout::submitted(intent(OrderSide::buy, OrderKind::limit, "0.50", "1000000", "ETH")),
          OrderResultReadout::filled(intent(OrderSide::buy, OrderKind::limit, "1", "1", "ETH"), "0.50", "1000000",
                                     false),
          OrderNotificationReadout::open(resting("B", "1000000", "0.50"), nullptr),
          OrderNotificationReadout::fill(JSONValue::parse(R"({"side":"B","size":"0.50","price":"1000000"})"),
                                         nullptr)},
         {"Buy 0.50 ETH · Limit price: 1000000 USDC", "Buy 0.50 ETH at $1000000",
          "Buy · 0.50 ETH filled at 1000000 USDC.", "Buy 0.50 SOL at $1000000", "Buy 0.50 Account at $1000000"}},
    };
    // A mismatch does not stop the loop, so one run reports every row that differs.
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

TEST(OrderResultReadout, VenueTextsAreBounded) {
    // A venue that sends a coin, a size or a price of a megabyte, or bytes that are not UTF-8, gets a
    // line of bounded length in well-formed UTF-8, not its text verbatim.
    // A number of a million digits that still reads as a positive decimal (1.000…).
    const std::string huge = "1." + std::string(999'998, '0');
    // A million plain letters: they need no JSON escaping and are well-formed UTF-8, so the length
    // alone is on trial here.
    const std::string hugeCoin(1'000'000, 'C');
    // The huge number serves as both price and size. It has to read as positive, because an order
    // with an unreadable price would be refused and the bound would go untested.
    OpenOrder order = resting("B", huge, huge);
    order.coin = hugeCoin;
    const JSONValue fill = JSONValue::parse(R"({"side":"B","size":")" + huge + R"(","coin":")" + hugeCoin +
                                            R"(","price":")" + huge + "\"}");
    // Symbol and quote are both huge, so the market's own words have to be cut as well as the
    // order's numbers.
    Market wide = market(hugeCoin, hugeCoin);
    // Size and price are short here, so in the two texts of the submitted order the excess length
    // comes from symbol and quote alone. The filled text adds the huge numbers on top.
    const OrderIntent placed = intent(OrderSide::buy, OrderKind::limit, "1", "2", hugeCoin, hugeCoin);
    const std::vector<Text> texts{
        OrderResultReadout::open(order, nullptr),     OrderNotificationReadout::open(order, nullptr),
        OrderResultReadout::open(order, &wide),       OrderNotificationReadout::fill(fill, nullptr),
        OrderNotificationReadout::fill(fill, &wide),  OrderResultReadout::submitted(placed),
        OrderNotificationReadout::submitted(placed),  OrderResultReadout::filled(placed, huge, huge, true),
    };
    // The first check must end the test on a missing text, since the next two dereference it. The
    // limit of 4,000 is in bytes and covers the whole line, and the ellipsis proves that something
    // was cut and the cut is visible to the reader.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(texts[i].has_value()) << i;
        EXPECT_LT(texts[i]->size(), 4'000u) << i;
        EXPECT_NE(texts[i]->find("\u2026"), std::string::npos) << i;
    }
    // The raw string keeps the backslash, so it is the JSON parser that turns the escape into ÿ.
    // That is a valid character outside ASCII and must come through unchanged, unlike the lone
    // byte below.
    EXPECT_EQ(OrderNotificationReadout::fill(JSONValue::parse(R"({"side":"B","size":"1","coin":"\u00ff","price":"2"})"),
                                             nullptr),
              "Buy 1 \u00ff at $2");
    OpenOrder broken = resting("B", "5", "1");
    // The byte FF cannot occur in UTF-8. The escape ends before the L, which is no hexadecimal
    // digit, so the coin has three bytes. The bad one becomes a replacement character and its
    // neighbours stay.
    broken.coin = "S\xFFL";
    EXPECT_EQ(OrderResultReadout::open(broken, nullptr), "Buy 1 S\uFFFDL · Limit price: 5");
}

// Eight threads read the same payload at once. A shared buffer or formatter behind the function
// could mix up their texts, or show as a data race in a build that looks for them.
TEST(OrderResultReadout, AnyThreadMayAsk) {
    // Fills are read off the main thread: the texts are the same on every thread.
    const JSONValue fill = JSONValue::parse(R"({"side":"A","size":"2","coin":"SOL","price":"150"})");
    // Sized before the first thread starts and not resized afterwards. Each thread writes its own
    // element, so the vector needs no lock.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run; by
        // reference, two threads could write the same element. The payload is shared by reference
        // and just read.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) seen[t] = OrderNotificationReadout::fill(fill, nullptr);
        });
    }
    // All threads are joined before the results are read. The join makes their writes visible
    // here, and a thread that is still joinable when destroyed would end the program.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : seen) EXPECT_EQ(text, "Sell 2 SOL at $150");
}

} // namespace
} // namespace veltrane
