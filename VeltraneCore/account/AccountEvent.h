#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

enum class AccountEventKind { position, leverage, order, fill, funding, balance, ledger, liquidation };

// "position", "leverage", "order", "fill", "funding", "balance", "ledger", "liquidation".
std::string_view rawValue(AccountEventKind kind) noexcept;
// The kind of one of those words (exact letter case); absent for any other text.
std::optional<AccountEventKind> parseAccountEventKind(std::string_view text) noexcept;

// One thing that happened to the watched account, for the event feed and notifications. `id` is the
// event's identity (its form depends on what raised it), `time` the venue time in milliseconds since the
// Unix epoch and `data` its details, as a rule a JSON object.
struct AccountEvent {
    std::string id;
    AccountEventKind kind = AccountEventKind::position;
    std::int64_t time = 0;
    JSONValue data;

    bool operator==(const AccountEvent&) const = default;
};

} // namespace veltrane
