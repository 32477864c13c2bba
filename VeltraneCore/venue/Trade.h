#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// One public trade. "B" marks a buy and "A" a sell.
struct Trade {
    std::string coin;
    std::string side;
    std::string px;
    std::string sz;
    std::int64_t time = 0;
    std::int64_t tid = 0;

    // "<time>:<coin>:<tid>".
    std::string id() const;
    double notional() const noexcept;
    // The notional of a trade that passes every sanity check (coin, side, times, finite positive price
    // and size); absent otherwise.
    std::optional<double> validNotional() const noexcept;

    static Trade fromJSON(const JSONValue& value);
    // The keys fromJSON reads, in ascending order, and a trade from the members found under them in an
    // object known to be one (for readers that walk a trade object once for more keys).
    static constexpr std::array<std::string_view, 6> jsonKeys = {"coin", "px", "side", "sz", "tid", "time"};
    static Trade fromMembers(std::span<const JSONValue* const, 6> members);
    JSONValue toJSON() const;

    bool operator==(const Trade&) const = default;
};

} // namespace veltrane
