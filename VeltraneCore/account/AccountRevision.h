#pragma once

#include <cstdint>

namespace veltrane {

// The change counters of an account stream: each grows by one whenever the live channels install
// positions, orders or balances. A REST baseline carries the counters read before its requests went out,
// so that it never overwrites what the stream learned while they were under way.
struct AccountRevision {
    std::int64_t positions = 0;
    std::int64_t orders = 0;
    std::int64_t balances = 0;

    bool operator==(const AccountRevision&) const = default;
};

} // namespace veltrane
