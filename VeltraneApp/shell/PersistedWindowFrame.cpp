/*
 * Turns a window's rectangle into stored JSON and back, and places a stored rectangle on one of
 * the screens present now. On attach, the stored frame is read, fitted, and replaced by the
 * window's current frame if it cannot be used. Damaged data and unusable screens end as an absent
 * value rather than an exception, so callers only test for absence. The open flag is kept apart
 * from the frame and written only for the execution role.
 */
#include "VeltraneApp/shell/PersistedWindowFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "VeltraneApp/shell/StoredJSON.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

namespace {

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The far edges are tested as well, since two finite numbers can still add up to infinity.
bool usable(const WindowRect& screen) {
    return finite({screen.x, screen.y, screen.width, screen.height, screen.maxX(), screen.maxY()}) &&
           screen.width > 0 && screen.height > 0;
}

double overlapArea(const WindowRect& a, const WindowRect& b) {
    // Overlap on one axis is the smaller far edge minus the larger near edge: spans 0 to 1000 and
    // 900 to 1500 share 100. Rectangles that are apart give a negative length, and both sides are
    // tested because two negatives would multiply to a positive area.
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

double centreDistance(const WindowRect& a, const WindowRect& b) {
    return std::hypot((a.x + a.width / 2) - (b.x + b.width / 2), (a.y + a.height / 2) - (b.y + b.height / 2));
}

double requireNumber(const JSONValue& object, std::string_view key) {
    const JSONValue& member = json::requireMember(object, key);
    // Whole and fractional numbers are both accepted. The kind is checked before the conversion's
    // result is dereferenced, so text or null ends in a JSONError instead.
    if (member.kind() != JSONValue::Kind::integer && member.kind() != JSONValue::Kind::number) {
        throw JSONError::typeMismatch("a number", member);
    }
    return *member.double_();
}

constexpr std::string_view kFlagTrue = "true";
constexpr std::string_view kFlagFalse = "false";

} // namespace

std::string_view rawValue(WorkspaceWindowRole role) {
    return role == WorkspaceWindowRole::main ? "main" : "execution";
}

std::optional<WorkspaceWindowRole> parseWorkspaceWindowRole(std::string_view text) {
    if (text == "main") return WorkspaceWindowRole::main;
    if (text == "execution") return WorkspaceWindowRole::execution;
    return std::nullopt;
}

WindowSize minimumContentSize(WorkspaceWindowRole role) {
    return role == WorkspaceWindowRole::main ? WindowSize{1024, 640} : WindowSize{300, 620};
}

bool hidesTitle(WorkspaceWindowRole role) { return role == WorkspaceWindowRole::main; }

PersistedWindowFrame PersistedWindowFrame::fromRect(const WindowRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

std::optional<WindowRect> PersistedWindowFrame::fitted(std::span<const WindowRect> screens, WindowSize minimum) const {
    // Rejecting NaN here also protects the sort below, whose comparisons need a consistent order.
    if (!finite({x, y, width, height, x + width, y + height, minimum.width, minimum.height})) return std::nullopt;
    if (width <= 0 || height <= 0 || minimum.width <= 0 || minimum.height <= 0) return std::nullopt;

    const WindowRect frame = rect();
    std::vector<WindowRect> candidates;
    for (const WindowRect& screen : screens) {
        if (usable(screen)) candidates.push_back(screen);
    }
    if (candidates.empty()) return std::nullopt;

    // Most overlap first, then the nearest centre; a stable sort keeps the system's order on a tie.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const WindowRect& a, const WindowRect& b) {
        const double overlapA = overlapArea(a, frame);
        const double overlapB = overlapArea(b, frame);
        // A frame that lies off every screen overlaps each by 0, so distance decides. With screens
        // 1000 wide starting at x 0 and x 1000, a frame level with them and centred on x 2300 goes
        // to the second, 800 away rather than 1800.
        if (overlapA != overlapB) return overlapA > overlapB;
        return centreDistance(a, frame) < centreDistance(b, frame);
    });
    const WindowRect& screen = candidates.front();

    // The minimum is applied last and so wins over the screen: on a screen 800 wide, a minimum of
    // 1024 gives 1024. Otherwise the frame is shrunk to the screen and then pushed inside it: x
    // 1300 and width 1200 on a screen from 0 to 1440 keep the width and move x to 240.
    const double fittedWidth = std::max(minimum.width, std::min(width, screen.width));
    const double fittedHeight = std::max(minimum.height, std::min(height, screen.height));
    // A window larger than its screen keeps its left edge and its top edge on the screen's.
    const double fittedX = fittedWidth > screen.width ? screen.x
                                                      : std::min(std::max(x, screen.x), screen.maxX() - fittedWidth);
    // y grows upwards, so the top edge is maxY and an oversized window hangs over the bottom. A
    // height of 640 on a screen from 0 to 600 gives y -40, which keeps the top at 600.
    const double fittedY = fittedHeight > screen.height
                               ? screen.maxY() - fittedHeight
                               : std::min(std::max(y, screen.y), screen.maxY() - fittedHeight);
    return WindowRect{fittedX, fittedY, fittedWidth, fittedHeight};
}

PersistedWindowFrame PersistedWindowFrame::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a window frame");
    return {requireNumber(value, "x"), requireNumber(value, "y"), requireNumber(value, "width"),
            requireNumber(value, "height")};
}

JSONValue PersistedWindowFrame::toJSON() const {
    return JSONValue(JSONValue::Object{{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

std::string windowFrameKey(std::string_view name) { return std::string(name) + ".frame"; }
std::string windowOpenKey(std::string_view name) { return std::string(name) + ".open"; }

std::optional<PersistedWindowFrame> storedWindowFrame(const SettingsStore& store, std::string_view name) {
    const auto value = readStoredJSON(store, windowFrameKey(name));
    if (!value) return std::nullopt;
    try {
        // Parsing checks only that four numbers are there; a negative or zero size passes here and
        // is turned down later by fitted.
        return PersistedWindowFrame::fromJSON(*value);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

std::optional<WindowRect> attachedWindowFrame(const std::optional<PersistedWindowFrame>& stored,
                                              const WindowRect& current, std::span<const WindowRect> screens,
                                              WindowSize minimum) {
    // A stored frame that cannot be fitted is treated like a missing one, and the current frame is
    // tried against the same screens and minimum.
    if (stored) {
        if (auto target = stored->fitted(screens, minimum)) return target;
    }
    return PersistedWindowFrame::fromRect(current).fitted(screens, minimum);
}

bool storeWindowFrame(SettingsStore& store, std::string_view name, const WindowRect& frame) {
    return storeJSONIfChanged(store, windowFrameKey(name), PersistedWindowFrame::fromRect(frame).toJSON());
}

void recordWindowAttached(SettingsStore& store, std::string_view name, WorkspaceWindowRole role) {
    if (role != WorkspaceWindowRole::execution) return;
    store.setString(windowOpenKey(name), std::string(kFlagTrue));
}

void recordWindowClosed(SettingsStore& store, std::string_view name, WorkspaceWindowRole role) {
    // The terminating flag must be set before windows start to close, or a quit would store
    // "false" over the "true" written on attach.
    if (role != WorkspaceWindowRole::execution || WorkspaceApplicationLifecycle::terminating()) return;
    store.setString(windowOpenKey(name), std::string(kFlagFalse));
}

} // namespace veltrane
