#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

namespace veltrane {

// One label candidate along an axis; the selection keeps labels that do not overlap, higher
// priority first.
struct ChartAxisLabel {
    std::int64_t id = 0;
    double center = 0;
    double extent = 0;
    std::int64_t priority = 0;

    // The ids of the labels to draw: by priority (then smaller id first), each kept when it lies
    // wholly within bounds and its distance to every kept label is at least the half extents plus gap.
    static std::unordered_set<std::int64_t> visible(std::span<const ChartAxisLabel> labels, double lowerBound,
                                                    double upperBound, double gap);

    bool operator==(const ChartAxisLabel&) const = default;
};

} // namespace veltrane
