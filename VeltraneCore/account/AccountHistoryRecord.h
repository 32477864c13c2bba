#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Fill.h"

namespace veltrane {

// The four histories of an account that the venue serves in pages.
enum class AccountHistoryKind { fills, funding, ledger, orders };

inline constexpr std::array<AccountHistoryKind, 4> allAccountHistoryKinds = {
    AccountHistoryKind::fills, AccountHistoryKind::funding, AccountHistoryKind::ledger, AccountHistoryKind::orders};

// "fills", "funding", "ledger", "orders".
std::string_view rawValue(AccountHistoryKind kind) noexcept;
std::optional<AccountHistoryKind> parseAccountHistoryKind(std::string_view text) noexcept;
// The "type" of the kind's info request.
std::string_view requestType(AccountHistoryKind kind) noexcept;
// How much of the history the venue keeps, where it says so (a note for the reader; nothing enforces it).
std::optional<std::string_view> exchangeScope(AccountHistoryKind kind) noexcept;

// One element of a history reply, checked and given the identity under which repeated elements fold.
struct AccountHistoryRecord {
    // Unique within the kind: the fill, funding, ledger or order-status identity of the live stream.
    std::string id;
    // Milliseconds since the Unix epoch; never negative.
    std::int64_t time = 0;
    // The element as received (funding: wrapped into {"time", "delta"} when it came bare); an object.
    JSONValue data;
    // The decoded fill, for the fills history only; null for the other kinds. Shared and never changed,
    // so that copying a history of 100,000 records does not copy 100,000 fills.
    std::shared_ptr<const Fill> fill;

    // Equal when all four fields are; the fills compared by value.
    friend bool operator==(const AccountHistoryRecord& a, const AccountHistoryRecord& b) noexcept;

    // Reads one reply element of the kind. Throws APIError::malformed with a sentence naming what is
    // missing; a fill that does not decode throws its JSONError unchanged. The timestamp is checked
    // before anything else, for every kind.
    static AccountHistoryRecord read(const JSONValue& element, AccountHistoryKind kind);
};

} // namespace veltrane
