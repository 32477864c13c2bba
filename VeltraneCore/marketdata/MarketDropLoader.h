#pragma once

// Reads the items of a market drop. Any program on the desktop may offer data under our content
// type, so each item is bounded before it is parsed, and a drop reads whole or not at all.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/support/Error.h"

namespace veltrane {

struct MarketDropLoader {
    MarketDropLoader() = delete;

    // A reference's JSON is under 300 bytes; anything far larger is not ours.
    static constexpr std::size_t kMaximumItemBytes = 64 * 1024;
    static constexpr std::size_t kMaximumItems = 32;

    // The drop could not be read. It carries no text: a refused drop shows no message.
    class Failure final : public Error {
    public:
        enum class Case { invalidItems };
        static Failure invalidItems() { return Failure(); }
        Case errorCase() const noexcept { return Case::invalidItems; }

    private:
        Failure() : Error(std::string()) {}
    };

    // One reference per item, in item order. Throws Failure::invalidItems for no item, more than
    // kMaximumItems, an item above kMaximumItemBytes, or one that does not read as a drag payload.
    static std::vector<MarketReference> load(std::span<const std::string> items);
    static std::vector<MarketReference> load(std::span<const std::string_view> items);
};

} // namespace veltrane
