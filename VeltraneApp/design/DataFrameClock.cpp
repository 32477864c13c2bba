#include "VeltraneApp/design/DataFrameClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "VeltraneApp/platform/QtDisplayLinkDriver.h"

namespace veltrane {

namespace {

// Frame times are float seconds: 1.2 - 1.0 is a hair under 0.2. Gaps this close to the threshold
// count as reaching it.
constexpr double kTimeTolerance = 1e-9;

} // namespace

DataFrameClock::DataFrameClock() : DataFrameClock(std::make_unique<QtDisplayLinkDriver>(), Clock::system()) {}

DataFrameClock::DataFrameClock(std::unique_ptr<DisplayLinkDriver> driver, std::shared_ptr<Clock> time)
    : driver_(std::move(driver)), time_(std::move(time)) {}

DataFrameClock::~DataFrameClock() {
    // The driver goes first, so none of its callbacks (which reach this clock) can run any more.
    driver_.reset();
}

FrameRateRange DataFrameClock::frameRateRange(double maximumFramesPerSecond) {
    const double m = maximumFramesPerSecond;
    return FrameRateRange{std::min(m, 30.0), std::min(m, 120.0), std::min(m, 120.0)};
}

void DataFrameClock::start() {
    if (running_) return;  // the link, the timer and the observation exist already
    running_ = true;
    installDisplayLink();
    driver_->observeEnvironment([this](DisplayEnvironmentChange change) { environmentChanged(change); });
    driver_->startRepeatingTimer(fallbackIntervalSeconds, [this] { publishFallbackFrame(now()); });
}

bool DataFrameClock::hasDisplayLink() const { return driver_->hasLink(); }

void DataFrameClock::installDisplayLink() {
    driver_->removeLink();
    const auto maximum = driver_->mainScreenMaximumFramesPerSecond();
    // No main screen (or one that reports no usable rate): no link; the fallback keeps frames coming.
    if (!maximum || !std::isfinite(*maximum) || *maximum <= 0) return;
    driver_->installLink(frameRateRange(*maximum), [this] { publishFrame(now()); });
}

void DataFrameClock::environmentChanged(DisplayEnvironmentChange change) {
    if (change == DisplayEnvironmentChange::windowHidden) return;  // a hidden window changes nothing
    driver_->post([this] {
        if (!running_) return;
        installDisplayLink();
        publishFrame(now());
    });
}

void DataFrameClock::publishFrame(double time) {
    if (!running_ || !std::isfinite(time) || time < 0) return;
    if (lastFrameTime_ && !(time > *lastFrameTime_)) return;
    lastFrameTime_ = time;
    if (onFrame) onFrame(time);
}

void DataFrameClock::publishFallbackFrame(double time) {
    if (lastFrameTime_ && !(time - *lastFrameTime_ >= fallbackSilenceSeconds - kTimeTolerance)) return;
    publishFrame(time);
}

} // namespace veltrane
