#pragma once

#include <cstdint>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// Funding-rate statistics of one coin over a window, from the venue's funding-history reply; rates
// are taken as reported, without scaling. Fails with APIError::malformed and a fixed sentence.
struct FundingObservation {
    std::int64_t count = 0;
    double latest = 0;
    double average = 0;
    double cumulative = 0;

    // Both window bounds (milliseconds since 1970) are included. Every record is checked, also those
    // outside the window.
    static FundingObservation calculate(const JSONValue& reply, std::string_view coin, std::int64_t start,
                                        std::int64_t end);

    bool operator==(const FundingObservation&) const = default;
};

}  // namespace veltrane
