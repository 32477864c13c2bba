#pragma once

// What the display-frame clock needs of the platform: a per-refresh callback for the main screen
// (the display link), a repeating timer, word of changes to the display environment, and a way to
// run work later on the main thread. The Qt driver (QtDisplayLinkDriver) provides them on the Qt event
// loop; tests provide a scripted one and drive it in virtual time.
//
// Every callback is called on the main thread. The driver's owner destroys it to stop them all:
// nothing registered with a driver is called after it is destroyed.

#include <functional>
#include <optional>

namespace veltrane {

// Frames per second a display link asks for.
struct FrameRateRange {
    double minimum = 0;
    double maximum = 0;
    double preferred = 0;

    bool operator==(const FrameRateRange&) const = default;
};

// The changes of the display environment after which the link is made again for the current main
// screen (all but a window being hidden, which changes nothing).
enum class DisplayEnvironmentChange {
    applicationActivated,  // the application became the active one
    screensChanged,        // a screen was added or removed, or the main screen or its mode changed
    windowShown,           // a window became visible (shown, exposed or restored)
    windowHidden,          // a window was hidden, minimised or fully covered
};

class DisplayLinkDriver {
public:
    virtual ~DisplayLinkDriver() = default;

    // The main screen's maximum refresh rate in frames per second; none when there is no main screen.
    virtual std::optional<double> mainScreenMaximumFramesPerSecond() const = 0;

    // Replaces any current link (there is never more than one) with one that calls `onFrame` once
    // per refresh of the main screen at about `range.preferred` frames a second.
    virtual void installLink(FrameRateRange range, std::function<void()> onFrame) = 0;
    // Ends the current link, if any.
    virtual void removeLink() = 0;
    virtual bool hasLink() const = 0;

    // Calls `onTick` every `intervalSeconds` from now on.
    virtual void startRepeatingTimer(double intervalSeconds, std::function<void()> onTick) = 0;

    // Calls `onChange` with every change of the display environment from now on.
    virtual void observeEnvironment(std::function<void(DisplayEnvironmentChange)> onChange) = 0;

    // Runs `work` on the main thread after the current event has been handled.
    virtual void post(std::function<void()> work) = 0;
};

} // namespace veltrane
