/*
 * Maps each text size to its stored string and its scale through two tables indexed by the enum's
 * value; parsing searches the same strings, and stepping walks the list of sizes.
 */
#include "VeltraneApp/shell/WorkspaceTextSize.h"

#include <cstddef>

namespace veltrane {

namespace {

constexpr std::array<std::string_view, 4> kRawValues{"100", "125", "150", "200"};
constexpr std::array<double, 4> kScales{1.0, 1.25, 1.5, 2.0};

// The enumerators count from 0 in the tables' order; reordering them alone would pair sizes with
// the wrong strings and scales.
std::size_t indexOf(WorkspaceTextSize size) { return static_cast<std::size_t>(size); }

} // namespace

std::string_view rawValue(WorkspaceTextSize size) { return kRawValues[indexOf(size)]; }

std::optional<WorkspaceTextSize> parseWorkspaceTextSize(std::string_view raw) {
    for (auto size : allWorkspaceTextSizes) {
        if (rawValue(size) == raw) return size;
    }
    return std::nullopt;
}

double scale(WorkspaceTextSize size) { return kScales[indexOf(size)]; }

std::string title(WorkspaceTextSize size) { return std::string(rawValue(size)) + "%"; }

WorkspaceTextSize larger(WorkspaceTextSize size) {
    const auto next = indexOf(size) + 1;
    return next < allWorkspaceTextSizes.size() ? allWorkspaceTextSizes[next] : size;
}

WorkspaceTextSize smaller(WorkspaceTextSize size) {
    const auto index = indexOf(size);
    // At index 0 the subtraction would wrap, the index being unsigned.
    return index > 0 ? allWorkspaceTextSizes[index - 1] : size;
}

} // namespace veltrane
