#pragma once

// The brightness of one book level's flash over time. A level's pulse is due at its `startedAt` plus
// its stagger `delay`; the row plays it from then, or from the moment it first sees the pulse when
// that is later, unless it sees it 0.8 s or more late, which drops it. A flash rises over 0.16 s to
// 0.7 and falls back to 0 over 0.64 s, both on the curve with control points (0.25, 0.1) and
// (0.25, 1.0). Times are seconds of the clock that stamped the pulse.

#include <optional>

namespace veltrane {

struct DepthFlashTimeline {
    DepthFlashTimeline() = delete;

    static constexpr double kPeak = 0.7;
    static constexpr double kRise = 0.16;
    static constexpr double kFall = 0.64;
    static constexpr double kLength = kRise + kFall;
    // A pulse seen this late or later is dropped.
    static constexpr double kLateLimit = 0.8;

    // When a pulse due at `startedAt + delay` and first seen at `seenAt` starts playing; none when it
    // is seen too late.
    static std::optional<double> start(double startedAt, double delay, double seenAt) noexcept;
    // The opacity at `now` of a flash that starts at `start`: 0 before it and after its end.
    static double opacity(double start, double now) noexcept;
    // Whether the flash that starts at `start` has begun and not yet ended at `now`.
    static bool lit(double start, double now) noexcept { return now >= start && now < start + kLength; }
    // The timing curve: progress 0...1 to eased progress 0...1.
    static double ease(double progress) noexcept;
};

} // namespace veltrane
