#pragma once

// The display link on Qt: a precise QTimer at the main screen's refresh rate (the preferred rate of
// the range asked for), a second QTimer for the repeating timer, and the application's state, screen
// and window-exposure changes as display-environment changes. Qt timers fire in nested event loops too
// (menus, modal dialogs, window resizing), as the clock needs.

#include <memory>

#include "VeltraneApp/platform/DisplayLinkDriver.h"

namespace veltrane {

class QtDisplayLinkDriver final : public DisplayLinkDriver {
public:
    QtDisplayLinkDriver();
    ~QtDisplayLinkDriver() override;

    std::optional<double> mainScreenMaximumFramesPerSecond() const override;
    void installLink(FrameRateRange range, std::function<void()> onFrame) override;
    void removeLink() override;
    bool hasLink() const override;
    void startRepeatingTimer(double intervalSeconds, std::function<void()> onTick) override;
    void observeEnvironment(std::function<void(DisplayEnvironmentChange)> onChange) override;
    void post(std::function<void()> work) override;

    // The link timer's interval in milliseconds (0 without a link).
    int linkIntervalMilliseconds() const;

private:
    struct Objects;
    std::unique_ptr<Objects> objects_;
};

} // namespace veltrane
