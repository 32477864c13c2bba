#pragma once

// Where a trading window was, kept across launches, and how a kept frame is fitted back onto the
// screens that exist now. Coordinates are in points with the origin at the bottom left of the primary
// screen and y growing upwards; the window layer converts to and from its own system. The store rules
// below are the whole of what a window writes: its frame under "<name>.frame" and, for the
// quick-execution window, whether it was open under "<name>.open". Main thread only.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrane {

class SettingsStore;
class JSONValue;

// The two trading windows: the workspace window and the quick-execution window.
enum class WorkspaceWindowRole { main, execution };

std::string_view rawValue(WorkspaceWindowRole role);
std::optional<WorkspaceWindowRole> parseWorkspaceWindowRole(std::string_view text);

struct WindowSize {
    double width = 0;
    double height = 0;

    bool operator==(const WindowSize&) const = default;
};

// A rectangle: its minimum corner and its size.
struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const WindowRect&) const = default;
};

// The smallest content a window of the role may have: 1024 × 640 for the workspace window (the
// smallest it takes), 300 × 620 for the quick-execution window.
WindowSize minimumContentSize(WorkspaceWindowRole role);
// Only the workspace window hides its title when it is attached.
bool hidesTitle(WorkspaceWindowRole role);

// Set once the application has begun to quit, and never reset: a window that closes because the
// application quits is not recorded as closed, so the next launch reopens it.
class WorkspaceApplicationLifecycle {
public:
    WorkspaceApplicationLifecycle() = delete;

    static bool terminating() noexcept { return terminating_; }
    static void setTerminating(bool value) noexcept { terminating_ = value; }

private:
    static inline bool terminating_ = false;
};

struct PersistedWindowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static PersistedWindowFrame fromRect(const WindowRect& rect);
    WindowRect rect() const { return {x, y, width, height}; }

    // The frame placed on the screen it overlaps most (then the one whose centre is nearest, then the
    // earlier one), no smaller than the minimum and no larger than that screen unless the minimum
    // is; absent when the frame or the minimum is not finite and positive or no screen is usable.
    std::optional<WindowRect> fitted(std::span<const WindowRect> screens, WindowSize minimum) const;

    // A JSON object of the four numbers "x", "y", "width" and "height", in any order.
    static PersistedWindowFrame fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const PersistedWindowFrame&) const = default;
};

// "<name>.frame" and "<name>.open".
std::string windowFrameKey(std::string_view name);
std::string windowOpenKey(std::string_view name);

// The frame stored under the name; a missing, unreadable or malformed value is no frame.
std::optional<PersistedWindowFrame> storedWindowFrame(const SettingsStore& store, std::string_view name);

// Where a window goes when it is attached: its stored frame fitted to the screens, else its current
// frame fitted to them; absent when neither fits (the window then keeps its frame).
std::optional<WindowRect> attachedWindowFrame(const std::optional<PersistedWindowFrame>& stored,
                                              const WindowRect& current, std::span<const WindowRect> screens,
                                              WindowSize minimum);

// Stores the frame under the name unless the same text is stored already; true when it wrote.
bool storeWindowFrame(SettingsStore& store, std::string_view name, const WindowRect& frame);

// The quick-execution window is recorded open each time it is attached, and closed when it closes
// while the application is not quitting. The workspace window records neither.
void recordWindowAttached(SettingsStore& store, std::string_view name, WorkspaceWindowRole role);
void recordWindowClosed(SettingsStore& store, std::string_view name, WorkspaceWindowRole role);

} // namespace veltrane
