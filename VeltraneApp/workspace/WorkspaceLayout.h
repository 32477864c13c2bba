#pragma once

// The names under which the window shell keeps the main window's split sizes, and whether the
// application is quitting (a window that closes because the application quits stays marked open, so
// that the next launch reopens it). Main thread only.

#include <string_view>

namespace veltrane {

// The main window's three persisted split views.
enum class WorkspaceSplitRole { columns, chartBook, activity };

// "columns", "chartBook" or "activity": the role's part of a layout name.
std::string_view rawValue(WorkspaceSplitRole role) noexcept;

class WorkspaceApplicationLifecycle {
public:
    WorkspaceApplicationLifecycle() = delete;

    // Set by the shell once the application has begun to quit.
    static bool terminating() noexcept { return terminating_; }
    static void setTerminating(bool value) noexcept { terminating_ = value; }

private:
    static inline bool terminating_ = false;
};

} // namespace veltrane
