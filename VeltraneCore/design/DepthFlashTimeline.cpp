/*
 * Turns a pulse's due time into a playing start, and that start into an opacity for any moment.
 * Callers keep the start and pass it back, as nothing is stored here. Rise and fall share one
 * easing curve, which is solved numerically on each call.
 */
#include "VeltraneCore/design/DepthFlashTimeline.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// One coordinate of the cubic curve from 0 to 1 with inner control values a and b.
double bezier(double t, double a, double b) noexcept {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of `bezier` in t, which the Newton steps divide by.
double bezierSlope(double t, double a, double b) noexcept {
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

constexpr double kX1 = 0.25;
constexpr double kY1 = 0.1;
constexpr double kX2 = 0.25;
constexpr double kY2 = 1.0;

} // namespace

std::optional<double> DepthFlashTimeline::start(double startedAt, double delay, double seenAt) noexcept {
    const double due = startedAt + delay;
    const double remaining = due - seenAt;
    // Written as a negated comparison so that exactly the limit is dropped too. Due at 10 and seen
    // at 10.5, a pulse starts at 10.5.
    if (!std::isfinite(remaining) || !(remaining > -kLateLimit)) return std::nullopt;
    return remaining > 0 ? due : seenAt;
}

double DepthFlashTimeline::ease(double progress) noexcept {
    if (!(progress > 0)) return 0;
    if (progress >= 1) return 1;
    // Solve x(t) = progress by Newton steps, falling back to halving where the slope is flat.
    double t = progress;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(t, kX1, kX2) - progress;
        if (std::fabs(error) < 1e-7) return bezier(t, kY1, kY2);
        const double slope = bezierSlope(t, kX1, kX2);
        if (std::fabs(slope) < 1e-6) break;
        t -= error / slope;
        if (t < 0 || t > 1) break;
    }
    // x rises with t for these control values, so each probe can discard the half on the wrong
    // side.
    double low = 0;
    double high = 1;
    t = progress;
    for (int i = 0; i < 40; ++i) {
        const double x = bezier(t, kX1, kX2);
        if (std::fabs(x - progress) < 1e-7) break;
        (x < progress ? low : high) = t;
        t = (low + high) / 2;
    }
    return std::clamp(bezier(t, kY1, kY2), 0.0, 1.0);
}

double DepthFlashTimeline::opacity(double start, double now) noexcept {
    const double elapsed = now - start;
    if (!(elapsed >= 0) || elapsed >= kLength) return 0;
    if (elapsed < kRise) return kPeak * ease(elapsed / kRise);
    // Halfway through the fall, 0.48 s after the start, the eased progress is about 0.8, leaving
    // an opacity near 0.14.
    return kPeak * (1 - ease((elapsed - kRise) / kFall));
}

} // namespace veltrane
