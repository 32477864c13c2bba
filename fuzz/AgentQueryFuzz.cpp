// The assistant's question parser: any typed text against a catalog of perpetual and spot markets
// (symbols with digits, a shared perpetual and spot symbol, a non-ASCII symbol), any selection and any
// number style. A parse ends with a query or one of the parser's own sentences (never the decimal
// reader's); a query needing a perpetual never carries a spot market. The input's part after a zero
// byte also checks the whole-word scanner against its regular expression.
//
// The first byte chooses the selection (its low four bits, none beyond the catalog) and the number
// style (its high bits).

#include "VeltraneCore/assistant/AgentQuery.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "fuzz/FuzzSupport.h"

#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace veltrane;

Market market(std::string coin, std::string symbol, Market::Kind kind) {
    Market m;
    m.coin = std::move(coin);
    m.symbol = std::move(symbol);
    m.kind = kind;
    return m;
}

const std::vector<Market>& catalog() {
    static const std::vector<Market> markets = {
        market("ETH", "ETH", Market::Kind::perp),
        market("BTC", "BTC", Market::Kind::perp),
        market("ABC", "ABC", Market::Kind::perp),
        market("@7", "ABC", Market::Kind::spot),
        market("@9", "XYZ", Market::Kind::spot),
        market("1000PEPE", "1000PEPE", Market::Kind::perp),
        market("@11", "\u0130STANBUL", Market::Kind::spot),
        market("@12", "U.S", Market::Kind::spot),
    };
    return markets;
}

bool knownSentence(const std::string& sentence) {
    static const std::array<std::string_view, 12> sentences = {
        "请输入一个工作台问题。",
        "目前请每次准备一个仓位操作，分别检查对应订单意图。",
        "请标明平仓比例，例如 close ETH 25%。",
        "请标明减仓比例，例如：把 ETH 仓位减掉 25%。",
        "减仓比例必须大于 0% 且不超过 100%。",
        "请指定目标价格，例如：如果 ETH 到 4200，或给 ETH 设置止损在 4180。",
        "目标价格必须大于零。",
        "请指定现货或永续中的一个市场。",
        "请一次指定一个市场。",
        "没有找到指定类型的市场。",
        "该名称对应多个市场，请先在市场切换器中选择具体市场。",
        "该查询或仓位操作需要永续市场；现货没有永续仓位或资金费率。",
    };
    for (auto known : sentences) {
        if (sentence == known) return true;
    }
    // The sentences that quote a word or a number of the question.
    const std::array<std::pair<std::string_view, std::string_view>, 3> quoting = {{
        {"未识别 ", "，请检查市场名称或选择明确的仓位操作。"},
        {"无法按所选的数字格式完整读取 ", "例如 "},
        {"数字 ", " 的有效数字超过 38 位，无法精确读取，请检查输入的数字。"},
    }};
    for (const auto& [prefix, tail] : quoting) {
        if (sentence.size() > prefix.size() + tail.size() && sentence.compare(0, prefix.size(), prefix) == 0 &&
            sentence.find(tail, prefix.size()) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::u16string utf16(std::string_view text) {
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& markets = catalog();
    std::optional<Market> selected;
    if ((data[0] & 0x0F) < markets.size()) selected = markets[data[0] & 0x0F];
    const auto style = allNumberFormattingStyles[(data[0] >> 4) % allNumberFormattingStyles.size()];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto zero = input.find('\0');
    const std::string_view question = input.substr(0, zero);

    try {
        const auto query = AgentQuery::parse(question, markets, selected, style);
        fuzz::check(!(query.tool.needsPerpetual() && query.market && query.market->kind == Market::Kind::spot),
                    "a query needing a perpetual carries a spot market");
        fuzz::check(!query.explicitMarket || query.market.has_value(), "a named market was lost");
        if (query.tool.kind() == AgentTool::Case::reduce) {
            fuzz::check(query.tool.amount() > Decimal(0) && query.tool.amount() <= Decimal(1), "fraction out of range");
        }
        if (query.tool.kind() == AgentTool::Case::scenario || query.tool.kind() == AgentTool::Case::protection) {
            fuzz::check(query.tool.amount() > Decimal(0), "a target price that is not above zero");
        }
    } catch (const OrderValidationError& error) {
        fuzz::check(knownSentence(error.sentence()), "a rejection that is not one of the parser's sentences");
    } catch (...) {
        fuzz::fail("the parser threw something other than its rejection");
    }

    if (zero != std::string_view::npos) {
        const auto rest = input.substr(zero + 1);
        const auto split = rest.find('\0');
        const auto word = utf16(rest.substr(0, split));
        const auto text = utf16(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));
        fuzz::check(AgentQuery::containsSymbol(word, text) == AgentQuery::containsSymbolByPattern(word, text),
                    "the whole-word scanner and its pattern disagree");
    }
    return 0;
}
