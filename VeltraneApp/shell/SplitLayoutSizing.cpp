/*
 * Fits the panes of a split view into its length and converts their sizes to and from a stored
 * form. Limits come from tables written at text scale 1; limits and stored sizes are multiplied by
 * the scale on the way out, and sizes are divided by it before storing, so these steps must share
 * one scale. Divider space comes off the split's length first, the fit runs on the rest, and
 * divider positions follow from the fitted sizes. Nothing is remembered between calls except what
 * goes into the settings store.
 */
#include "VeltraneApp/shell/SplitLayoutSizing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "VeltraneApp/shell/StoredJSON.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

// Finite on purpose: the fit rejects a maximum that is infinite.
constexpr double kNoMaximum = std::numeric_limits<double>::max();

// The limits at text scale 1.
constexpr std::array<SplitPaneSize, 3> kColumns{{{180, 285, 210}, {581, kNoMaximum, 850}, {285, 380, 310}}};
constexpr std::array<SplitPaneSize, 2> kChartBook{{{350, kNoMaximum, 600}, {230, 340, 255}}};
constexpr std::array<SplitPaneSize, 2> kActivity{{{355, kNoMaximum, 650}, {155, 410, 230}}};

// The spans point at constants with static lifetime, so they stay valid after the call.
std::span<const SplitPaneSize> unscaledPanes(WorkspaceSplitRole role) {
    switch (role) {
    case WorkspaceSplitRole::columns: return kColumns;
    case WorkspaceSplitRole::chartBook: return kChartBook;
    case WorkspaceSplitRole::activity: return kActivity;
    }
    return kColumns;
}

// Below this the sizes are taken to fill the split exactly.
constexpr double kFitTolerance = 0.001;

} // namespace

std::string_view rawValue(WorkspaceSplitRole role) noexcept {
    switch (role) {
    case WorkspaceSplitRole::columns: return "columns";
    case WorkspaceSplitRole::chartBook: return "chartBook";
    case WorkspaceSplitRole::activity: return "activity";
    }
    return "columns";
}

// The match is exact and case-sensitive. A new role must be added to this list too, or its name
// will not parse.
std::optional<WorkspaceSplitRole> parseWorkspaceSplitRole(std::string_view text) {
    for (const auto role : {WorkspaceSplitRole::columns, WorkspaceSplitRole::chartBook, WorkspaceSplitRole::activity}) {
        if (rawValue(role) == text) return role;
    }
    return std::nullopt;
}

bool measuredAlongWidth(WorkspaceSplitRole role) { return role != WorkspaceSplitRole::activity; }

// An index into the role's pane table. In each table it picks the pane without a maximum, so
// surplus length has somewhere to go.
std::size_t flexiblePane(WorkspaceSplitRole role) { return role == WorkspaceSplitRole::columns ? 1 : 0; }

std::vector<SplitPaneSize> panes(WorkspaceSplitRole role, double textScale) {
    std::vector<SplitPaneSize> result;
    for (const SplitPaneSize& pane : unscaledPanes(role)) {
        result.push_back({pane.minimum * textScale, std::min(pane.maximum, kNoMaximum / textScale) * textScale,
                          pane.preferred * textScale});
    }
    return result;
}

double clampedSplitTextScale(double textScale) {
    // Tested before the clamp, which would pass NaN through; infinity becomes 1 here, not 2.
    if (!std::isfinite(textScale)) return 1;
    return std::clamp(textScale, 1.0, 2.0);
}

std::optional<std::vector<double>> SplitLayoutSizing::restore(double available, std::span<const SplitPaneSize> panes,
                                                              std::optional<std::span<const double>> saved,
                                                              std::size_t flexible) {
    // The index test also turns away an empty pane list.
    if (!std::isfinite(available) || available <= 0 || flexible >= panes.size()) return std::nullopt;
    for (const SplitPaneSize& pane : panes) {
        if (!std::isfinite(pane.minimum) || pane.minimum <= 0 || !std::isfinite(pane.maximum) ||
            pane.maximum < pane.minimum || !std::isfinite(pane.preferred)) {
            return std::nullopt;
        }
    }
    if (!fitsSplitMinimums(available, panes)) return std::nullopt;

    // Saved sizes are used as a whole or not at all: one bad value makes every pane start from its
    // preferred size.
    const bool savedUsable = saved && saved->size() == panes.size() &&
                             std::all_of(saved->begin(), saved->end(), [](double v) { return std::isfinite(v) && v > 0; });
    std::vector<double> sizes;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const double base = savedUsable ? (*saved)[i] : panes[i].preferred;
        sizes.push_back(std::min(std::max(base, panes[i].minimum), std::min(panes[i].maximum, available)));
    }

    double remaining = available;
    for (const double size : sizes) remaining -= size;

    // The flexible pane absorbs the difference first; what its limits refuse goes to the others in order.
    std::vector<std::size_t> order{flexible};
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (i != flexible) order.push_back(i);
    }
    // With the columns at scale 1 and 1050 available, the preferred 210, 850 and 310 are 320 too
    // long. The middle pane shrinks to 581 and leaves 51, the first to 180 and leaves 21, and the
    // last to 289, which fills the length.
    for (const std::size_t i : order) {
        const double next = std::min(std::min(panes[i].maximum, available), std::max(panes[i].minimum, sizes[i] + remaining));
        remaining -= next - sizes[i];
        sizes[i] = next;
    }
    // The minimums are known to fit, so shrinking comes out even; a real leftover means the
    // maximums add up to less than the length.
    if (std::abs(remaining) >= kFitTolerance) return std::nullopt;
    return sizes;
}

double availableSplitLength(double splitLength, std::size_t paneCount, double dividerThickness) {
    // The count is unsigned, so zero panes must not reach the subtraction.
    return splitLength - static_cast<double>(paneCount > 0 ? paneCount - 1 : 0) * dividerThickness;
}

bool fitsSplitMinimums(double available, std::span<const SplitPaneSize> panes) {
    double minimums = 0;
    for (const SplitPaneSize& pane : panes) minimums += pane.minimum;
    return available >= minimums;
}

std::vector<double> splitDividerPositions(std::span<const double> sizes, double dividerThickness) {
    std::vector<double> positions;
    double position = 0;
    // Sizes 180, 581 and 289 with a divider of 1 give positions 180 and 762; an empty list gives
    // none.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        position += sizes[i];
        positions.push_back(position);
        position += dividerThickness;
    }
    return positions;
}

std::string splitSizesKey(std::string_view name) { return std::string(name) + ".sizes"; }

std::string splitAutosaveName(std::string_view name, double textScale) {
    if (textScale == 1) return std::string(name);
    // Scale 1.25 gives the suffix ".textSize125". Scales within the same whole percent share a
    // name.
    return std::string(name) + ".textSize" + std::to_string(static_cast<std::int64_t>(textScale * 100));
}

std::optional<std::vector<double>> storedSplitSizes(const SettingsStore& store, std::string_view name,
                                                    double textScale) {
    const auto value = readStoredJSON(store, splitSizesKey(name));
    if (!value || value->kind() != JSONValue::Kind::array) return std::nullopt;
    std::vector<double> sizes;
    for (const JSONValue& element : value->array()) {
        // One element that is not a number discards the whole list. An empty array still returns
        // an empty list, which the fit then passes over for the preferred sizes.
        if (element.kind() != JSONValue::Kind::integer && element.kind() != JSONValue::Kind::number) return std::nullopt;
        sizes.push_back(*element.double_() * textScale);
    }
    return sizes;
}

std::optional<std::vector<double>> recordedSplitSizes(std::span<const double> paneSizes, double textScale) {
    std::vector<double> sizes;
    for (const double size : paneSizes) {
        if (!std::isfinite(size) || size <= 0) return std::nullopt;
        // A pane of 420 at scale 1.5 is recorded as 280 and comes back as 560 at scale 2.
        sizes.push_back(size / textScale);
    }
    return sizes;
}

// Expects sizes already divided by the text scale; they are written as given.
bool storeSplitSizes(SettingsStore& store, std::string_view name, std::span<const double> sizes) {
    return storeJSONIfChanged(store, splitSizesKey(name), JSONValue(JSONValue::Array(sizes.begin(), sizes.end())));
}

} // namespace veltrane
