#pragma once

// The pane sizes of the workspace window's three split views: their limits at a text scale, the
// fitting of stored (or preferred) sizes into a split's length, and the stored form. Sizes are kept
// under "<name>.sizes" as a JSON array of numbers at text scale 1, so each text scale restores the
// same proportions of its own larger limits. Main thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SettingsStore;

// The main window's three persisted split views.
enum class WorkspaceSplitRole { columns, chartBook, activity };

// "columns", "chartBook" or "activity".
std::string_view rawValue(WorkspaceSplitRole role) noexcept;
std::optional<WorkspaceSplitRole> parseWorkspaceSplitRole(std::string_view text);

// Columns and chart-and-book lay their panes side by side and are measured along the width; the
// activity split stacks them and is measured along the height.
bool measuredAlongWidth(WorkspaceSplitRole role);
// The pane that takes growth and shrinkage first: the content column, the chart, the upper area.
std::size_t flexiblePane(WorkspaceSplitRole role);

struct SplitPaneSize {
    double minimum = 0;
    double maximum = 0;
    double preferred = 0;

    bool operator==(const SplitPaneSize&) const = default;
};

// The role's panes in order, their limits and preferred sizes multiplied by the text scale; a pane
// without a maximum has the greatest finite value (capped before scaling so it stays finite).
std::vector<SplitPaneSize> panes(WorkspaceSplitRole role, double textScale);

// The text scale a split binds with: a non-finite scale is 1, others are limited to 1 through 2.
double clampedSplitTextScale(double textScale);

namespace SplitLayoutSizing {

// The pane sizes for the available length (the split's length less its dividers): the saved sizes
// when there is one finite positive value per pane, else the preferred ones, each kept within its
// limits, with the difference to the available length given to the flexible pane first and then to
// the others in order. Absent when the input is unusable, the minimums do not fit, or the limits
// leave a difference over.
std::optional<std::vector<double>> restore(double available, std::span<const SplitPaneSize> panes,
                                           std::optional<std::span<const double>> saved, std::size_t flexible);

} // namespace SplitLayoutSizing

// The split's length less (panes − 1) dividers.
double availableSplitLength(double splitLength, std::size_t paneCount, double dividerThickness);
// Whether the minimums of the panes fit into the available length (a smaller split is tried again
// on a later layout pass).
bool fitsSplitMinimums(double available, std::span<const SplitPaneSize> panes);
// The position of each divider for the sizes: the sum of the panes and dividers before it.
std::vector<double> splitDividerPositions(std::span<const double> sizes, double dividerThickness);

// "<name>.sizes".
std::string splitSizesKey(std::string_view name);
// The name itself at text scale 1, else "<name>.textSize" and the scale in percent (truncated).
std::string splitAutosaveName(std::string_view name, double textScale);

// The sizes stored under the name, multiplied by the text scale; absent when nothing readable is
// stored (a JSON array of numbers). Whether they suit the panes is the sizing rule's question.
std::optional<std::vector<double>> storedSplitSizes(const SettingsStore& store, std::string_view name,
                                                    double textScale);
// The sizes of a resize as they are stored (divided by the text scale); absent when any size is not
// finite and positive, which is not recorded.
std::optional<std::vector<double>> recordedSplitSizes(std::span<const double> paneSizes, double textScale);
// Stores the sizes unless the same text is stored already; true when it wrote.
bool storeSplitSizes(SettingsStore& store, std::string_view name, std::span<const double> sizes);

} // namespace veltrane
