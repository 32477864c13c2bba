/*
 * Turns account event kinds into their words and back, both ways by a scan of one table, so the
 * two directions cannot drift apart.
 */
#include "VeltraneCore/account/AccountEvent.h"

#include <array>
#include <utility>

namespace veltrane {

namespace {

// A kind without a row here gets an empty word and cannot be parsed; a new row also needs the
// count raised.
constexpr std::array<std::pair<AccountEventKind, std::string_view>, 8> kNames{{
    {AccountEventKind::position, "position"},
    {AccountEventKind::leverage, "leverage"},
    {AccountEventKind::order, "order"},
    {AccountEventKind::fill, "fill"},
    {AccountEventKind::funding, "funding"},
    {AccountEventKind::balance, "balance"},
    {AccountEventKind::ledger, "ledger"},
    {AccountEventKind::liquidation, "liquidation"},
}};

} // namespace

std::string_view rawValue(AccountEventKind kind) noexcept {
    for (const auto& [k, name] : kNames) {
        if (k == kind) return name;
    }
    return {};
}

std::optional<AccountEventKind> parseAccountEventKind(std::string_view text) noexcept {
    for (const auto& [k, name] : kNames) {
        if (name == text) return k;
    }
    return std::nullopt;
}

} // namespace veltrane
