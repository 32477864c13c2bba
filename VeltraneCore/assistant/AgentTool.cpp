/*
 * Defines which tool cases need a perpetual, which propose an order, when two tools are equal, and
 * the text name of each case. A tool holds its case with an order kind and an amount, and the case
 * decides which of these two carry meaning.
 */
#include "VeltraneCore/assistant/AgentTool.h"

namespace veltrane {

AgentTool AgentTool::plain(Case kind) {
    // The kind is stored unchecked. Passing reduce here would give a fraction of 0, below its
    // documented range.
    return AgentTool(kind, OrderKind::market, Decimal(0));
}

bool AgentTool::needsPerpetual() const noexcept {
    switch (case_) {
    case Case::scenario:
    case Case::reduce:
    case Case::protection:
    case Case::risk:
    case Case::funding:
    case Case::openInterest:
    case Case::reverse:
        return true;
    default:
        return false;
    }
}

bool AgentTool::preparesOrder() const noexcept {
    return case_ == Case::reduce || case_ == Case::protection || case_ == Case::reverse;
}

// Compares only the payload that the case uses; the default branch covers cases whose payload
// carries no meaning.
bool AgentTool::operator==(const AgentTool& other) const noexcept {
    if (case_ != other.case_) return false;
    switch (case_) {
    case Case::scenario:
    case Case::reduce:
        return amount_ == other.amount_;
    case Case::protection:
        return orderKind_ == other.orderKind_ && amount_ == other.amount_;
    default:
        return true;
    }
}

std::string_view rawValue(AgentTool::Case kind) noexcept {
    switch (kind) {
    case AgentTool::Case::scenario:
        return "scenario";
    case AgentTool::Case::reduce:
        return "reduce";
    case AgentTool::Case::protection:
        return "protection";
    case AgentTool::Case::risk:
        return "risk";
    case AgentTool::Case::funding:
        return "funding";
    case AgentTool::Case::openInterest:
        return "openInterest";
    case AgentTool::Case::volatility:
        return "volatility";
    case AgentTool::Case::orders:
        return "orders";
    case AgentTool::Case::fills:
        return "fills";
    case AgentTool::Case::balances:
        return "balances";
    case AgentTool::Case::positions:
        return "positions";
    case AgentTool::Case::account:
        return "account";
    case AgentTool::Case::largeTrades:
        return "largeTrades";
    case AgentTool::Case::reverse:
        return "reverse";
    case AgentTool::Case::help:
        return "help";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Without a default
    // label, compilers can warn when a new case has no text.
    return "help";
}

}  // namespace veltrane
