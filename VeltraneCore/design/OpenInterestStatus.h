#pragma once

#include <string>

namespace veltrane {

// What the order confirmation says about the market's open-interest cap, from the preview's snapshot
// (at the cap or not) and whether that snapshot has expired. An expired snapshot wins over the cap.
struct OpenInterestStatus {
    enum class State { expired, atCap, notAtCap };

    State state = State::notAtCap;
    std::string title;  // "Market open interest"
    std::string value;  // "Refresh required", "At limit" or "Not at limit"
    bool caution = false; // the value takes the palette's caution colour
    std::string detail;

    static OpenInterestStatus make(bool atCap, bool expired);

    bool operator==(const OpenInterestStatus&) const = default;
};

} // namespace veltrane
