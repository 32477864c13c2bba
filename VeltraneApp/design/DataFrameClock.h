#pragma once

// The application's heartbeat: calls `onFrame` once per refresh of the main screen (30 to 120 times a
// second, as the screen allows) and, whenever the display link delivers nothing for 0.2 s or more
// (no main screen, say), about four times a second from a fallback timer. Every call runs on the main
// thread with a strictly increasing time in seconds of the monotonic clock.
//
// The workspace owns one clock, sets `onFrame` to its per-frame tick and calls start() once. There is
// no stop: destroying the clock destroys its driver, which ends the link, the timer and the
// environment observation together.

#include <functional>
#include <memory>
#include <optional>

#include "VeltraneApp/platform/DisplayLinkDriver.h"
#include "VeltraneCore/support/Clock.h"

namespace veltrane {

class DataFrameClock {
public:
    // A clock on the Qt display link and the system's monotonic clock.
    DataFrameClock();
    // A clock on the given driver and time source (tests use a scripted driver and a ManualClock).
    DataFrameClock(std::unique_ptr<DisplayLinkDriver> driver, std::shared_ptr<Clock> time);
    ~DataFrameClock();
    DataFrameClock(const DataFrameClock&) = delete;
    DataFrameClock& operator=(const DataFrameClock&) = delete;

    // Called with each frame's time; set it before start(). Clearing it stops delivery, not the clock.
    std::function<void(double)> onFrame;

    // Starts the link, the environment observation and the fallback timer; a second call does nothing.
    void start();

    // Publishes a frame at `time` unless the clock is not running, the time is not a finite
    // non-negative number, or it is not later than the last frame's.
    void publishFrame(double time);
    // The fallback timer's entry: publishes only when no frame was published for at least 0.2 s.
    void publishFallbackFrame(double time);

    bool isRunning() const { return running_; }
    std::optional<double> lastFrameTime() const { return lastFrameTime_; }
    bool hasDisplayLink() const;

    // The range a link asks for on a screen of the given maximum: minimum min(m, 30), maximum and
    // preferred min(m, 120).
    static FrameRateRange frameRateRange(double maximumFramesPerSecond);

    static constexpr double fallbackIntervalSeconds = 0.25;
    static constexpr double fallbackSilenceSeconds = 0.2;

private:
    void installDisplayLink();
    void environmentChanged(DisplayEnvironmentChange change);
    double now() const { return time_->monotonicSeconds(); }

    std::unique_ptr<DisplayLinkDriver> driver_;
    std::shared_ptr<Clock> time_;
    std::optional<double> lastFrameTime_;
    bool running_ = false;
};

} // namespace veltrane
