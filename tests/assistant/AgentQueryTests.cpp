// The question parser over a small catalog: the perpetuals ETH, BTC, ABC and 1000PEPE, the spot ABC and
// the spot-only XYZ.

#include "VeltraneCore/assistant/AgentQuery.h"

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/OrderValidationError.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <optional>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {
namespace {

using Case = AgentTool::Case;

// coin is the key that tells markets apart, while symbol is the name a question uses; two markets
// may share a symbol. Fields not set here keep their defaults.
Market market(std::string coin, std::string symbol, Market::Kind kind) {
    Market m;
    m.coin = std::move(coin);
    m.symbol = std::move(symbol);
    m.kind = kind;
    return m;
}

// ABC is listed twice, as the perpetual ABC and the spot @7, so the symbol alone does not settle
// which is meant. XYZ has no perpetual, which gives the case of a symbol that exists in the wrong
// kind. The list is built once and the reference stays valid for the whole run.
const std::vector<Market>& catalog() {
    static const std::vector<Market> markets = {
        market("ETH", "ETH", Market::Kind::perp), market("BTC", "BTC", Market::Kind::perp),
        market("ABC", "ABC", Market::Kind::perp), market("@7", "ABC", Market::Kind::spot),
        market("@9", "XYZ", Market::Kind::spot),  market("1000PEPE", "1000PEPE", Market::Kind::perp),
    };
    return markets;
}

// Looks up by coin, not symbol: "@7" gives the spot ABC and "ABC" the perpetual. An unknown name
// yields no market, so a misspelt coin in a table row would act as if nothing were selected.
std::optional<Market> coin(std::string_view name) {
    for (const auto& m : catalog()) {
        if (m.coin == name) return m;
    }
    return std::nullopt;
}

// The result of parse is dereferenced unchecked, so text must be a valid decimal literal.
Decimal dec(std::string_view text) {
    return *Decimal::parse(text);
}

// What a parse ends with: the query, or the rejection's sentence.
std::variant<AgentQuery, std::string> parsed(std::string_view question, std::optional<Market> selected,
                                             NumberFormattingStyle style = NumberFormattingStyle::commaDot) {
    // Just the parser's own rejection becomes a value to compare. Any other exception passes
    // through and fails the test instead of being taken for a refusal.
    try {
        return AgentQuery::parse(question, catalog(), selected, style);
    } catch (const OrderValidationError& error) {
        return error.sentence();
    }
}

// One question with its expected outcome. When expected holds a sentence, marketCoin and
// explicitMarket are not looked at, because a rejection carries no query.
struct Row {
    std::string question;
    std::optional<std::string> selected;  // coin of the selected market
    std::variant<AgentTool, std::string> expected;
    std::optional<std::string> marketCoin;  // expected market's coin
    // True when the question itself names the market; false when the market comes from the
    // selection or there is none.
    bool explicitMarket = true;
};

AgentTool plain(Case c) {
    return AgentTool::plain(c);
}

// Expected when a protection question has no readable target. "ETH take profit 4200" gets it too,
// since the price has no "at" or "to" before it.
const std::string kNoTarget = "请指定目标价格，例如：如果 ETH 到 4200，或给 ETH 设置止损在 4180。";
const std::string kBounds = "减仓比例必须大于 0% 且不超过 100%。";

// Amounts: close without a figure means the whole position, 1, and reduce without one means a
// quarter, 0.25. A bare 25 or 30 with no percent sign is refused rather than guessed at. The
// bounds exclude 0% and include 100%, so 150% and -5% get the same sentence as 0%. Wording can
// outrank an action: "what if" turns a question with both stop loss and take profit into a
// scenario, and "don't" or "how to" turns an order into help.
std::vector<Row> rows() {
    // Markets: a named one beats the selection, so "funding of BTC" ignores @7. With nothing
    // named, a perpetual tool moves from the selected spot @7 to the perpetual ABC of the same
    // symbol. The spot-only XYZ is found when the question says spot or the selection is itself
    // spot, but not while ETH is selected. An unknown word in capitals, FOO, is refused, whereas
    // foo is passed over in a funding question; in a reduce question even the lower-case blah is
    // refused.
    return {
        {" \n\t\u3000 ", "ETH", std::string("请输入一个工作台问题。"), std::nullopt},
        {"close ETH", std::nullopt, AgentTool::reduce(dec("1")), "ETH"},
        {"close ETH 25%", std::nullopt, AgentTool::reduce(dec("0.25")), "ETH"},
        {"close ETH 25", std::nullopt, std::string("请标明平仓比例，例如 close ETH 25%。"), std::nullopt},
        {"reduce ETH", std::nullopt, AgentTool::reduce(dec("0.25")), "ETH"},
        {"reduce ETH 30", std::nullopt, std::string("请标明减仓比例，例如：把 ETH 仓位减掉 25%。"), std::nullopt},
        {"reduce ETH half", std::nullopt, AgentTool::reduce(dec("0.5")), "ETH"},
        {"reduce ETH by a quarter", std::nullopt, AgentTool::reduce(dec("0.25")), "ETH"},
        {"减仓 ETH 百分之 30", std::nullopt, AgentTool::reduce(dec("0.3")), "ETH"},
        {"把 ETH 仓位减掉 25%", std::nullopt, AgentTool::reduce(dec("0.25")), "ETH"},
        {"reduce ETH 100%", std::nullopt, AgentTool::reduce(dec("1")), "ETH"},
        {"reduce ETH 0%", std::nullopt, kBounds, std::nullopt},
        {"reduce ETH -5%", std::nullopt, kBounds, std::nullopt},
        {"reduce ETH 150%", std::nullopt, kBounds, std::nullopt},
        {"ETH stop loss at 3,800", std::nullopt, AgentTool::protection(OrderKind::stop, dec("3800")), "ETH"},
        {"ETH take profit to $4,200", std::nullopt, AgentTool::protection(OrderKind::takeProfit, dec("4200")), "ETH"},
        {"ETH take profit at 42.5", std::nullopt, AgentTool::protection(OrderKind::takeProfit, dec("42.5")), "ETH"},
        {"ETH take profit 4200", std::nullopt, kNoTarget, std::nullopt},
        {"ETH stop loss at -5", std::nullopt, std::string("目标价格必须大于零。"), std::nullopt},
        {"给 ETH 设置止损在 4180", std::nullopt, AgentTool::protection(OrderKind::stop, dec("4180")), "ETH"},
        {"set a stop loss for ETH at 3800", std::nullopt, AgentTool::protection(OrderKind::stop, dec("3800")), "ETH"},
        {"reverse ETH", std::nullopt, plain(Case::reverse), "ETH"},
        {"反手 ETH", std::nullopt, plain(Case::reverse), "ETH"},
        {"ETH WHALES", std::nullopt, plain(Case::largeTrades), "ETH"},
        {"ETH stop loss and take profit at 4000", std::nullopt,
         std::string("目前请每次准备一个仓位操作，分别检查对应订单意图。"), std::nullopt},
        {"what if ETH stop loss and take profit at 4000", std::nullopt, AgentTool::scenario(dec("4000")), "ETH"},
        {"don't close ETH", std::nullopt, plain(Case::help), "ETH"},
        {"how to reduce ETH", std::nullopt, plain(Case::help), "ETH"},
        {"what if ETH reaches 4200", std::nullopt, AgentTool::scenario(dec("4200")), "ETH"},
        {"如果 ETH 到 4200", std::nullopt, AgentTool::scenario(dec("4200")), "ETH"},
        {"ETH pnl at 4200", std::nullopt, AgentTool::scenario(dec("4200")), "ETH"},
        {"ETH pnl", std::nullopt, plain(Case::help), "ETH"},
        {"funding of BTC", "@7", plain(Case::funding), "BTC"},
        {"funding ABC/USDC", std::nullopt, std::string("该查询或仓位操作需要永续市场；现货没有永续仓位或资金费率。"),
         std::nullopt},
        {"BTC spot perp", std::nullopt, std::string("请指定现货或永续中的一个市场。"), std::nullopt},
        {"volatility XYZ", "ETH", std::string("没有找到指定类型的市场。"), std::nullopt},
        {"volatility XYZ spot", "ETH", plain(Case::volatility), "@9"},
        {"volatility XYZ", "@9", plain(Case::volatility), "@9"},
        {"BTC and ETH funding", std::nullopt, std::string("请一次指定一个市场。"), std::nullopt},
        {"funding FOO", "ETH", std::string("未识别 FOO，请检查市场名称或选择明确的仓位操作。"), std::nullopt},
        // Full-width letters are the ASCII ones once the text is in NFKC.
        {"funding \uff26\uff2f\uff2f", "ETH", std::string("未识别 FOO，请检查市场名称或选择明确的仓位操作。"),
         std::nullopt},
        {"\uff25\uff34\uff28 funding", std::nullopt, plain(Case::funding), "ETH"},
        {"funding foo", "ETH", plain(Case::funding), "ETH", false},
        {"funding foo", "@7", plain(Case::funding), "ABC", false},
        {"show open orders", "@9", plain(Case::orders), "@9", false},
        {"show open orders", std::nullopt, plain(Case::orders), std::nullopt, false},
        {"orders and fills", std::nullopt, plain(Case::orders), std::nullopt, false},
        {"SHOW FILLS", std::nullopt, plain(Case::fills), std::nullopt, false},
        {"LIQUIDATION RISK ETH", std::nullopt, plain(Case::risk), "ETH"},
        // Digits of a named symbol are never read as a price or a fraction.
        {"what if 1000PEPE reaches 0.5", std::nullopt, AgentTool::scenario(dec("0.5")), "1000PEPE"},
        {"1000PEPE pnl", std::nullopt, plain(Case::help), "1000PEPE"},
        {"close 1000PEPE", std::nullopt, AgentTool::reduce(dec("1")), "1000PEPE"},
        {"reduce ETH by blah", std::nullopt, std::string("未识别 blah，请检查市场名称或选择明确的仓位操作。"),
         std::nullopt},
    };
}

// Kept apart from the test so that the same table can run under a second locale.
void expectTable() {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.question);
        const auto outcome = parsed(row.question, row.selected ? coin(*row.selected) : std::nullopt);
        if (const auto* sentence = std::get_if<std::string>(&row.expected)) {
            // A wrong kind of outcome ends the helper here, because the std::get below would throw
            // on it. Rows after it are then not run, while a failed EXPECT lets the loop go on.
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
            EXPECT_EQ(std::get<std::string>(outcome), *sentence);
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, and then the outcome does
        // hold a sentence. On success this std::get would throw, so it must stay in the message.
        ASSERT_TRUE(std::holds_alternative<AgentQuery>(outcome)) << std::get<std::string>(outcome);
        const auto& query = std::get<AgentQuery>(outcome);
        EXPECT_TRUE(query.tool == std::get<AgentTool>(row.expected))
            << rawValue(query.tool.kind()) << " " << query.tool.amount().canonicalText();
        // Compares coins, since the two ABC markets share a symbol. A query without a market
        // becomes an empty optional and matches a row that expects none.
        EXPECT_EQ(query.market ? std::optional<std::string>(query.market->coin) : std::nullopt, row.marketCoin);
        EXPECT_EQ(query.explicitMarket, row.explicitMarket);
    }
}

TEST(AgentQueryTests, QuestionsMapToOneToolAndMarket) {
    expectTable();
}

TEST(AgentQueryTests, TheProcessLocaleNeverChangesAParse) {
    // Turkish lower-cases "I" to a dotless "ı": the parse must still read "FILLS" and "LIQUIDATION".
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // The ICU default locale belongs to the whole process, so it has to be put back before other
    // tests run.
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    expectTable();
    // An ASSERT that fails inside expectTable returns from that helper alone, so control still
    // comes here and the previous locale is restored.
    icu::Locale::setDefault(previous, status);
}

TEST(AgentQueryTests, ToolPropertiesFollowTheirCases) {
    // The tools that make sense for a perpetual position or market. A new case that needs one has
    // to be added here, or the loop below reports it.
    const std::vector<Case> perpetual = {Case::scenario, Case::reduce,       Case::protection, Case::risk,
                                         Case::funding,  Case::openInterest, Case::reverse};
    // Walks the enumeration by number and relies on help being its last value with no holes before
    // it. A case placed after help would go untested.
    for (int i = 0; i <= static_cast<int>(Case::help); ++i) {
        const auto c = static_cast<Case>(i);
        const auto tool = AgentTool::plain(c);
        EXPECT_EQ(tool.needsPerpetual(), std::find(perpetual.begin(), perpetual.end(), c) != perpetual.end())
            << rawValue(c);
        // Preparing an order is narrower than needing a perpetual: scenario, risk, funding and
        // openInterest need one but just read.
        EXPECT_EQ(tool.preparesOrder(), c == Case::reduce || c == Case::protection || c == Case::reverse)
            << rawValue(c);
    }
    // Amounts are equal by value, not by text, so 0.50 matches 0.5.
    EXPECT_TRUE(AgentTool::reduce(dec("0.50")) == AgentTool::reduce(dec("0.5")));
    // The order kind is part of equality: a stop and a take profit at the same price differ.
    EXPECT_FALSE(AgentTool::protection(OrderKind::stop, dec("1")) ==
                 AgentTool::protection(OrderKind::takeProfit, dec("1")));
}

// Two implementations of one rule, the scanner and the pattern, are held to the same probes. The
// word must occur literally, with no a-z, digit or underscore directly before or after it. Other
// characters do not block: "éeth", "买币" and "eth-usdc" match.
TEST(AgentQueryTests, TheSymbolScannerAgreesWithThePattern) {
    struct Probe {
        std::u16string word;
        std::u16string text;
        bool expected;
    };
    // Matching is case-sensitive, and capitals do not block: the emoji is found in "A😀B" but not
    // in "a😀b". Characters special to patterns, as in "a.b" and "a+b", stand for themselves. The
    // search must go on after a blocked hit, as "aaa aa" shows. An empty word needs a spot with no
    // blocker on either side: "ab c" has none, while "ab  c" has one between its blanks.
    const std::vector<Probe> probes = {
        {u"eth", u"eth", true},     {u"eth", u"close eth now", true},
        {u"eth", u"beth", false},   {u"eth", u"eth2", false},
        {u"eth", u"_eth", false},   {u"eth", u"eth-usdc", true},
        {u"eth", u"éeth", true},    {u"eth", u"ETH", false},
        {u"oi", u"coin", false},    {u"oi", u"coin oi", true},
        {u"a.b", u"xa.b", false},   {u"a.b", u"x a.b!", true},
        {u"a+b", u"a+b", true},     {u"(x)", u"y (x) z", true},
        {u"\\e", u"a \\e b", true}, {u"", u"", true},
        {u"", u"abc", false},       {u"", u"ab c", false},
        {u"", u"ab  c", true},      {u"aa", u"aaa", false},
        {u"aa", u"aaa aa", true},   {u"币", u"买币", true},
        {u"eth", u"ethé", true},    {u"😀", u"a😀b", false},
        {u"😀", u"A😀B", true},       {u"eth", u"", false},
        // An empty word between the halves of a surrogate pair is between no two characters.
        {u"", u"0\U000DC4D00", false}, {u"", u"a\U0001F600a", false},
        {u"", u"\U0001F600", true},    {u"", u"0\U0001F600 ", true},
    };
    for (const auto& probe : probes) {
        // Each implementation is checked against the expected value and not against the other, so
        // a mistake common to both would still show.
        EXPECT_EQ(AgentQuery::containsSymbol(probe.word, probe.text), probe.expected)
            << std::string(probe.word.begin(), probe.word.end());
        EXPECT_EQ(AgentQuery::containsSymbolByPattern(probe.word, probe.text), probe.expected)
            << std::string(probe.word.begin(), probe.word.end());
    }
}

// The parser's sentence for a number the style cannot read whole, with the style's example.
std::string unreadable(std::string_view number, std::string_view example) {
    // The number is quoted as it reads after normalization and without the percent sign: "12,5%"
    // is reported as 12,5, and a full-width comma before 50 appears as a plain one.
    return "无法按所选的数字格式完整读取 " + std::string(number) + "，请按该格式输入数字，例如 " +
           std::string(example) + "。";
}

TEST(AgentQueryTests, NumbersAreReadWholeWithTheTradersSeparators) {
    using Style = NumberFormattingStyle;
    // The example the parser offers for each style, all writing 4200.5; a refusal must show the
    // one that fits the chosen style.
    const std::string commaDot = "4,200.50";
    const std::string dotComma = "4.200,50";
    const std::string ungrouped = "4200,50";
    const std::string spaced = "4 200,50";
    struct Reading {
        Style style;
        std::string question;
        std::variant<AgentTool, std::string> expected;
    };
    const auto stop = [](const char* price) { return AgentTool::protection(OrderKind::stop, dec(price)); };
    // A number is read whole or refused, never cut to a readable start: 3.800,50 does not become
    // 3.8, nor 4.2k 4.2. The style decides the value, so "4,200" is 4200 with commaDot and 4.2
    // with spaceComma. Groups after the first need three digits, which is why 1,23 and 42 00 fail.
    // Punctuation that ends a phrase is left off, as in "3800, please". A comma before 50%
    // separates words in commaDot, but in dotComma it is a decimal mark with no digit ahead of it,
    // so it is refused.
    const std::vector<Reading> cases = {
        // The default style: "," groups, "." is the decimal mark.
        {Style::commaDot, "ETH stop loss at 3,800", stop("3800")},
        {Style::commaDot, "ETH stop loss at 1,234.5", stop("1234.5")},
        {Style::commaDot, "ETH stop loss at 4 200", unreadable("4 200", commaDot)},
        {Style::commaDot, "ETH stop loss at 3.800,50", unreadable("3.800,50", commaDot)},
        {Style::commaDot, "ETH stop loss at 1,23", unreadable("1,23", commaDot)},
        {Style::commaDot, "ETH stop loss at 1e5", unreadable("1e5", commaDot)},
        {Style::commaDot, "ETH take profit at 4.2k", unreadable("4.2k", commaDot)},
        {Style::commaDot, "ETH stop loss at .5", unreadable(".5", commaDot)},
        {Style::commaDot, "ETH stop loss at 4'200", unreadable("4'200", commaDot)},
        {Style::commaDot, "ETH stop loss at 3800.", stop("3800")},
        {Style::commaDot, "ETH stop loss at 3800, please", stop("3800")},
        {Style::commaDot, "给 ETH 设置止损在 \uff14\uff12\uff10\uff10", stop("4200")},
        {Style::commaDot, "给 ETH 设置止损在 4200\uff0c谢谢", stop("4200")},
        {Style::commaDot, "close ETH 12,5%", unreadable("12,5", commaDot)},
        {Style::commaDot, "平仓 ETH\uff0c50%", AgentTool::reduce(dec("0.5"))},
        {Style::commaDot, "what if ETH reaches 4 200", unreadable("4 200", commaDot)},
        {Style::commaDot, "ETH pnl at 3.800,50", unreadable("3.800,50", commaDot)},
        // Blanks group.
        {Style::spaceComma, "ETH stop loss at 4 200", stop("4200")},
        {Style::spaceComma, "ETH stop loss at 4 200,5", stop("4200.5")},
        {Style::spaceComma, "ETH stop loss at 4\u00a0200", stop("4200")},
        {Style::spaceComma, "ETH stop loss at 4\u202f200", stop("4200")},
        {Style::spaceComma, "ETH stop loss at 4,200", stop("4.2")},
        {Style::spaceComma, "ETH stop loss at 1 234 567", stop("1234567")},
        {Style::spaceComma, "ETH stop loss at 4  200", unreadable("4  200", spaced)},
        {Style::spaceComma, "ETH stop loss at 42 00", unreadable("42 00", spaced)},
        {Style::spaceComma, "ETH stop loss at 3,800.50", unreadable("3,800.50", spaced)},
        {Style::spaceComma, "close ETH 12,5%", AgentTool::reduce(dec("0.125"))},
        // "." groups, "," is the decimal mark.
        {Style::dotComma, "ETH stop loss at 3.800,50", stop("3800.50")},
        {Style::dotComma, "ETH stop loss at 3,8", stop("3.8")},
        {Style::dotComma, "what if ETH reaches 1.234.567", AgentTool::scenario(dec("1234567"))},
        {Style::dotComma, "ETH stop loss at 4.2", unreadable("4.2", dotComma)},
        {Style::dotComma, "ETH stop loss at 3,800.50", unreadable("3,800.50", dotComma)},
        {Style::dotComma, "平仓 ETH\uff0c50%", unreadable(",50", dotComma)},
        // No grouping at all.
        {Style::ungroupedComma, "ETH stop loss at 3800,50", stop("3800.50")},
        {Style::ungroupedComma, "ETH stop loss at 3.800", unreadable("3.800", ungrouped)},
        {Style::ungroupedComma, "ETH stop loss at 3 800", unreadable("3 800", ungrouped)},
        // A question that reads no number lets any number be.
        {Style::commaDot, "ETH funding 3.800,50", plain(Case::funding)},
    };
    for (const Reading& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.style)) + ": " + c.question);
        // Nothing is selected, so the market has to come from the question.
        const auto outcome = parsed(c.question, std::nullopt, c.style);
        if (const auto* sentence = std::get_if<std::string>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << std::get<AgentQuery>(outcome).tool.amount().canonicalText();
            EXPECT_EQ(std::get<std::string>(outcome), *sentence);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<AgentQuery>(outcome)) << std::get<std::string>(outcome);
        const auto& query = std::get<AgentQuery>(outcome);
        // Only the tool is compared; the table above covers how the market is found.
        EXPECT_TRUE(query.tool == std::get<AgentTool>(c.expected))
            << rawValue(query.tool.kind()) << " " << query.tool.amount().canonicalText();
    }
}

TEST(AgentQueryTests, AFractionThePatternsCannotReadIsRefusedNeverDefaulted) {
    // The two actions have their own sentences, so these cases also show which action the parser
    // recognized before it refused the fraction.
    const std::string close = "请标明平仓比例，例如 close ETH 25%。";
    const std::string reduce = "请标明减仓比例，例如：把 ETH 仓位减掉 25%。";
    // The defaults apply only when no fraction was attempted. Otherwise "平仓 ETH 三分之一" would close
    // the whole position and "减仓 ETH 百分之三十" would sell a quarter instead of 30%. "十四分之一", one
    // fourteenth, contains the readable "四分之一", one quarter, and must not match inside it. A
    // readable 25% does not excuse a second fraction beside it. NFKC maps full-width digits to
    // ASCII but leaves Arabic-Indic digits alone, so those are reported as an unreadable number.
    const std::vector<std::pair<std::string, std::variant<AgentTool, std::string>>> cases = {
        // Full-width digits and percent sign are read once the text is in NFKC.
        {"close ETH \uff15\uff10\uff05", AgentTool::reduce(dec("0.5"))},
        {"reduce ETH \uff12\uff15%", AgentTool::reduce(dec("0.25"))},
        {"减仓 ETH 百分之 \uff13\uff10", AgentTool::reduce(dec("0.3"))},
        // The fractions the patterns do read.
        {"平仓 ETH 一半", AgentTool::reduce(dec("0.5"))},
        {"把 ETH 仓位减掉四分之一", AgentTool::reduce(dec("0.25"))},
        {"reduce ETH by one quarter", AgentTool::reduce(dec("0.25"))},
        {"close ETH", AgentTool::reduce(dec("1"))},
        {"reduce ETH", AgentTool::reduce(dec("0.25"))},
        // Any other fraction: neither the whole position nor a quarter.
        {"平仓 ETH 三分之一", close},
        {"减仓 ETH 三分之一", reduce},
        {"平仓 ETH 十四分之一", close},
        {"减仓 ETH 百分之三十", reduce},
        {"减仓 ETH 三成", reduce},
        {"平仓 ETH 半仓", close},
        {"减少一点 ETH", reduce},
        {"close one ETH", close},
        {"close ETH \u00bd", close},
        {"close ETH \u0665\u0660%", unreadable("\u0665\u0660", "4,200.50")},
        {"减仓 ETH 25% 三分之一", reduce},
    };
    for (const auto& [question, expected] : cases) {
        SCOPED_TRACE(question);
        const auto outcome = parsed(question, std::nullopt);
        if (const auto* sentence = std::get_if<std::string>(&expected)) {
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << std::get<AgentQuery>(outcome).tool.amount().canonicalText();
            EXPECT_EQ(std::get<std::string>(outcome), *sentence);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<AgentQuery>(outcome)) << std::get<std::string>(outcome);
        EXPECT_TRUE(std::get<AgentQuery>(outcome).tool == std::get<AgentTool>(expected))
            << std::get<AgentQuery>(outcome).tool.amount().canonicalText();
    }
}

TEST(AgentQueryTests, ANumberTooLongToHoldExactlyIsRefusedInTheParsersWords) {
    // The common end of the sentence, which follows the shortened number.
    const std::string tooMany = " 的有效数字超过 38 位，无法精确读取，请检查输入的数字。";
    // The sentence shows the first 24 characters of the number and then an ellipsis: 1 with 23
    // zeros, or "0." with 22 nines. The 400 zeros before the decimal mark count towards the limit,
    // since they carry the size of the number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"what if ETH reaches 1" + std::string(400, '0'), "数字 1" + std::string(23, '0') + "\u2026" + tooMany},
        {"ETH stop loss at 0." + std::string(40, '9'), "数字 0." + std::string(22, '9') + "\u2026" + tooMany},
        {"close ETH 1." + std::string(40, '1') + "%", "数字 1." + std::string(22, '1') + "\u2026" + tooMany},
    };
    for (const auto& [question, sentence] : cases) {
        SCOPED_TRACE(question);
        const auto outcome = parsed(question, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
        EXPECT_EQ(std::get<std::string>(outcome), sentence);
    }
    // Zeros that only pad a number are held exactly.
    const auto padded = parsed("ETH stop loss at 4200." + std::string(60, '0'), std::nullopt);
    // The 60 zeros after the decimal mark add nothing, so 64 written digits still give exactly
    // 4200 and pass the limit of 38.
    ASSERT_TRUE(std::holds_alternative<AgentQuery>(padded)) << std::get<std::string>(padded);
    EXPECT_TRUE(std::get<AgentQuery>(padded).tool == AgentTool::protection(OrderKind::stop, dec("4200")));
}

}  // namespace
}  // namespace veltrane
