#pragma once

// The workstation's four text sizes. The chosen size is stored under "workspaceTextSize" as its raw
// value and becomes the one scale factor every view multiplies its point sizes by.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

enum class WorkspaceTextSize { standard, comfortable, large, maximum };

inline constexpr std::array<WorkspaceTextSize, 4> allWorkspaceTextSizes{
    WorkspaceTextSize::standard, WorkspaceTextSize::comfortable, WorkspaceTextSize::large,
    WorkspaceTextSize::maximum};

// The settings key under which the size's raw value is stored.
inline constexpr std::string_view workspaceTextSizeKey = "workspaceTextSize";

// "100", "125", "150", "200".
std::string_view rawValue(WorkspaceTextSize size);
// Exactly the four raw values; anything else is no size (its users read that as standard).
std::optional<WorkspaceTextSize> parseWorkspaceTextSize(std::string_view raw);
// The raw value as a number divided by 100: 1, 1.25, 1.5, 2.
double scale(WorkspaceTextSize size);
// The raw value with "%" appended; not localised.
std::string title(WorkspaceTextSize size);
// The next size up, staying at maximum; the next size down, staying at standard.
WorkspaceTextSize larger(WorkspaceTextSize size);
WorkspaceTextSize smaller(WorkspaceTextSize size);

} // namespace veltrane
