#pragma once

#include <string_view>

#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"

namespace veltrane {

// The one fixed tool that answers a question. Three cases carry figures read from the question: the
// target price of `scenario`, the fraction (0 < fraction <= 1) of `reduce`, and the order kind and
// trigger price of `protection`. Equal when the case and its payload are equal (decimal equality).
class AgentTool {
public:
    enum class Case {
        scenario,
        reduce,
        protection,
        risk,
        funding,
        openInterest,
        volatility,
        orders,
        fills,
        balances,
        positions,
        account,
        largeTrades,
        reverse,
        help,
    };

    static AgentTool scenario(Decimal target) { return AgentTool(Case::scenario, OrderKind::market, target); }
    static AgentTool reduce(Decimal fraction) { return AgentTool(Case::reduce, OrderKind::market, fraction); }
    static AgentTool protection(OrderKind kind, Decimal price) { return AgentTool(Case::protection, kind, price); }
    // A case without payload (not scenario, reduce or protection).
    static AgentTool plain(Case kind);

    Case kind() const noexcept { return case_; }
    // The target of `scenario`, the fraction of `reduce`, the trigger price of `protection`; zero otherwise.
    const Decimal& amount() const noexcept { return amount_; }
    // The order kind of `protection` (stop or takeProfit).
    OrderKind orderKind() const noexcept { return orderKind_; }

    // The tool concerns a perpetual position or perpetual-only data.
    bool needsPerpetual() const noexcept;
    // The answer proposes an order (reduce, protection, reverse).
    bool preparesOrder() const noexcept;

    bool operator==(const AgentTool& other) const noexcept;

private:
    AgentTool(Case kind, OrderKind orderKind, Decimal amount) : case_(kind), orderKind_(orderKind), amount_(amount) {}

    Case case_;
    OrderKind orderKind_;
    Decimal amount_;
};

std::string_view rawValue(AgentTool::Case kind) noexcept;

}  // namespace veltrane
