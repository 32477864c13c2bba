/*
 * Chooses labels greedily: candidates are sorted by priority, then each is kept if it fits the
 * bounds and clears those kept before it. A kept label is never dropped later, so one
 * high-priority label can displace several lower ones.
 */
#include "VeltraneCore/chart/ChartAxisLabel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane {

std::unordered_set<std::int64_t> ChartAxisLabel::visible(std::span<const ChartAxisLabel> labels, double lowerBound,
                                                         double upperBound, double gap) {
    std::unordered_set<std::int64_t> result;
    if (!std::isfinite(lowerBound) || !std::isfinite(upperBound) || !std::isfinite(gap) || gap < 0) return result;
    std::vector<const ChartAxisLabel*> order;
    order.reserve(labels.size());
    for (const auto& label : labels) order.push_back(&label);
    std::stable_sort(order.begin(), order.end(), [](const ChartAxisLabel* a, const ChartAxisLabel* b) {
        if (a->priority != b->priority) return a->priority > b->priority;
        return a->id < b->id;
    });
    std::vector<const ChartAxisLabel*> kept;
    for (const ChartAxisLabel* label : order) {
        // A label without a positive extent is skipped, so it neither shows nor blocks others.
        if (!std::isfinite(label->center) || !std::isfinite(label->extent) || !(label->extent > 0)) continue;
        if (!(lowerBound <= label->center - label->extent / 2 && label->center + label->extent / 2 <= upperBound)) {
            continue;
        }
        const bool collides = std::any_of(kept.begin(), kept.end(), [&](const ChartAxisLabel* other) {
            // Extents 20 and 14 with gap 3 need centres 20 apart; exactly 20 does not collide.
            return std::abs(label->center - other->center) < (label->extent + other->extent) / 2 + gap;
        });
        if (collides) continue;
        kept.push_back(label);
        result.insert(label->id);
    }
    return result;
}

} // namespace veltrane
