#include "VeltraneCore/design/ConfirmationGesture.h"

#include "VeltraneCore/support/UUIDText.h"

#include <cmath>

namespace veltrane {

std::optional<double> ConfirmationGesture::startedAt() const noexcept {
    if (!hold_) {
        return std::nullopt;
    }
    return hold_->started;
}

ConfirmationGesture::Effect ConfirmationGesture::keyDown(bool repeated, bool eligible, bool requireHold,
                                                         double now) {
    if (repeated) {
        // A key that was already down when we first heard of it counts as pressed, so it confirms only
        // after it has been released and pressed again.
        isPressed_ = true;
        return None{};
    }
    if (isPressed_) {
        return None{};
    }
    isPressed_ = true;
    if (!eligible || !std::isfinite(now) || now < 0) {
        return None{};
    }
    if (requireHold) {
        hold_ = Hold{randomUUID(), now};
        return BeginHold{hold_->id};
    }
    return Confirm{};
}

void ConfirmationGesture::keyUp() noexcept {
    isPressed_ = false;
    hold_.reset();
}

void ConfirmationGesture::cancel() noexcept {
    keyUp();
}

bool ConfirmationGesture::complete(const boost::uuids::uuid& id, double now, bool eligible) noexcept {
    if (!hold_) {
        return false;
    }
    if (hold_->id != id || !isPressed_) {
        return false;
    }
    const double elapsed = now - hold_->started;
    if (!std::isfinite(now) || !std::isfinite(elapsed) || elapsed < 0) {
        hold_.reset();
        return false;
    }
    if (elapsed < holdDuration) {
        return false;
    }
    hold_.reset();
    // The limit is the sum in binary floating point (1.0499999999999998), not the decimal 1.05.
    return elapsed <= holdDuration + completionGrace && eligible;
}

double ConfirmationGesture::progress(double now) const noexcept {
    if (!hold_ || !std::isfinite(now)) {
        return 0;
    }
    const double fraction = (now - hold_->started) / holdDuration;
    if (!(fraction >= 0)) {
        return 0;
    }
    return fraction > 1 ? 1 : fraction;
}

} // namespace veltrane
