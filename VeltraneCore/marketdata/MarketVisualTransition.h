#pragma once

#include <optional>

namespace veltrane {

// The staged reveal of a market or timeframe switch. The outgoing view fades out over `duration`; the
// chart, the book and the tape each fade in on a clock of their own that starts when their data is
// ready. Every progress is the smoothstep (3 - 2u)u² of the elapsed fraction u, clamped to 0...1.
// A plain value, ticked once per display frame; times are receipt-clock seconds.
class MarketVisualTransition {
public:
    enum class Kind { market, timeframe };

    // What views read of it.
    struct Presentation {
        double outgoingProgress = 1;
        double chartProgress = 1;
        double bookProgress = 1;
        double tapeProgress = 1;
        bool chartStaged = false;
        bool bookStaged = false;
        bool tapeStaged = false;

        bool operator==(const Presentation&) const = default;
    };

    // At rest. A duration that is not a positive finite number is 0: every switch shows at once.
    explicit MarketVisualTransition(double duration) noexcept;

    // Starts a switch at `now`: the outgoing fade and the chart's reveal, and for a market switch the
    // book's and the tape's as well (a part ready now is staged). Without a valid time or a duration,
    // finishes instead.
    void begin(Kind kind, double now, bool chartReady, bool bookReady, bool tapeReady) noexcept;
    // Advances to `now`. Ignored at rest, for a negative or non-finite time and for a time before the
    // previous tick. A part that is not ready waits at 0 (and restarts once ready again).
    void tick(double now, bool chartReady, bool bookReady, bool tapeReady) noexcept;
    // Back to rest: every progress 1, nothing active or staged.
    void finish() noexcept;

    Presentation presentation() const noexcept;

    double duration() const noexcept { return duration_; }
    double outgoingProgress() const noexcept { return outgoingProgress_; }
    double chartProgress() const noexcept { return chartProgress_; }
    double bookProgress() const noexcept { return bookProgress_; }
    double tapeProgress() const noexcept { return tapeProgress_; }
    const std::optional<double>& startedAt() const noexcept { return startedAt_; }
    const std::optional<double>& lastTime() const noexcept { return lastTime_; }

    bool operator==(const MarketVisualTransition&) const = default;

private:
    struct Reveal {
        bool active = false;
        bool staged = false;
        std::optional<double> start;
        bool operator==(const Reveal&) const = default;
    };

    double ease(double elapsed) const noexcept;
    void reset(Reveal& reveal, double& progress, bool ready, double now) noexcept;
    void advance(Reveal& reveal, double& progress, bool ready, double now, double outgoing) noexcept;

    double duration_;
    double outgoingProgress_ = 1;
    double chartProgress_ = 1;
    double bookProgress_ = 1;
    double tapeProgress_ = 1;
    std::optional<double> startedAt_;
    std::optional<double> lastTime_;
    Reveal chart_;
    Reveal book_;
    Reveal tape_;
};

} // namespace veltrane
