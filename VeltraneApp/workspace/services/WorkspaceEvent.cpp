/*
 * Converts message categories to text and back, with the switch in rawValue as the single source
 * of the spellings, which the parser searches in reverse.
 */
#include "workspace/services/WorkspaceEvent.h"

#include <array>

namespace veltrane {

namespace {

// The parser tries only the categories listed here, so a new enumerator needs an entry as well as
// a case in rawValue.
constexpr std::array<LocalMessageCategory, 7> kCategories{
    LocalMessageCategory::trades,   LocalMessageCategory::orders, LocalMessageCategory::funding,
    LocalMessageCategory::risk,     LocalMessageCategory::security, LocalMessageCategory::market,
    LocalMessageCategory::activity,
};

} // namespace

std::string_view rawValue(LocalMessageCategory category) {
    switch (category) {
    case LocalMessageCategory::trades: return "trades";
    case LocalMessageCategory::orders: return "orders";
    case LocalMessageCategory::funding: return "funding";
    case LocalMessageCategory::risk: return "risk";
    case LocalMessageCategory::security: return "security";
    case LocalMessageCategory::market: return "market";
    case LocalMessageCategory::activity: return "activity";
    }
    return {};
}

// The match is exact and case-sensitive: "risk" gives the risk category, while "Risk" or an empty
// text gives none.
std::optional<LocalMessageCategory> parseLocalMessageCategory(std::string_view text) {
    for (LocalMessageCategory category : kCategories)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

} // namespace veltrane
