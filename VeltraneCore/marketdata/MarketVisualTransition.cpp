/*
 * Runs a switch as separate timed fades, one for the outgoing view and one for each part being
 * revealed. A tick moves the outgoing fade first and then the parts, because whether a newly ready
 * part is staged depends on how far that fade has come. Between calls, presentation just reads the
 * stored values.
 */
#include "VeltraneCore/marketdata/MarketVisualTransition.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

MarketVisualTransition::MarketVisualTransition(double duration) noexcept
    : duration_(std::isfinite(duration) && duration > 0 ? duration : 0) {}

double MarketVisualTransition::ease(double elapsed) const noexcept {
    // Callers test duration_ > 0 first, since 0 / 0 would be NaN. With a duration of 0.4 and 0.1
    // elapsed, p is 0.25 and the result 0.0625 * 2.5 = 0.15625.
    const double p = std::clamp(elapsed / duration_, 0.0, 1.0);
    return p * p * (3 - 2 * p);
}

void MarketVisualTransition::reset(Reveal& reveal, double& progress, bool ready, double now) noexcept {
    reveal.active = true;
    reveal.staged = ready;
    reveal.start = ready ? std::optional<double>(now) : std::nullopt;
    progress = 0;
}

void MarketVisualTransition::begin(Kind kind, double now, bool chartReady, bool bookReady, bool tapeReady) noexcept {
    if (!(std::isfinite(now) && now >= 0 && duration_ > 0)) {
        finish();
        return;
    }
    startedAt_ = now;
    lastTime_ = now;
    outgoingProgress_ = 0;
    reset(chart_, chartProgress_, chartReady, now);
    // A timeframe switch leaves a book or tape reveal that is still running to carry on.
    if (kind == Kind::market) {
        reset(book_, bookProgress_, bookReady, now);
        reset(tape_, tapeProgress_, tapeReady, now);
    }
}

void MarketVisualTransition::advance(Reveal& reveal, double& progress, bool ready, double now,
                                     double outgoing) noexcept {
    if (!reveal.active) {
        progress = 1;
        return;
    }
    // Losing readiness restarts only an active reveal; a finished part has returned above and
    // stays at 1.
    if (!ready) {
        reveal.start.reset();
        reveal.staged = false;
        progress = 0;
        return;
    }
    if (!reveal.start) {
        reveal.start = now;
        // A part first ready at an outgoing progress of 0.6 is staged; at 1 it is not.
        reveal.staged = outgoing < 1;
    }
    const double eased = duration_ > 0 ? ease(now - *reveal.start) : 1;
    // At full duration clamp yields exactly 1, so this is reached. staged outlives the reveal,
    // until the next reset or finish.
    if (eased == 1) {
        reveal.active = false;
        reveal.start.reset();
        progress = 1;
    } else {
        progress = eased;
    }
}

void MarketVisualTransition::tick(double now, bool chartReady, bool bookReady, bool tapeReady) noexcept {
    if (!startedAt_ && !chart_.active && !book_.active && !tape_.active) return;
    if (!std::isfinite(now) || now < 0) return;
    if (lastTime_ && now < *lastTime_) return;
    lastTime_ = now;
    if (startedAt_) {
        outgoingProgress_ = duration_ > 0 ? ease(now - *startedAt_) : 1;
        if (outgoingProgress_ == 1) startedAt_.reset();
    }
    const double outgoing = outgoingProgress_;
    advance(chart_, chartProgress_, chartReady, now, outgoing);
    advance(book_, bookProgress_, bookReady, now, outgoing);
    advance(tape_, tapeProgress_, tapeReady, now, outgoing);
}

void MarketVisualTransition::finish() noexcept {
    outgoingProgress_ = chartProgress_ = bookProgress_ = tapeProgress_ = 1;
    startedAt_.reset();
    lastTime_.reset();
    chart_ = book_ = tape_ = Reveal{};
}

MarketVisualTransition::Presentation MarketVisualTransition::presentation() const noexcept {
    return {outgoingProgress_, chartProgress_, bookProgress_, tapeProgress_, chart_.staged, book_.staged, tape_.staged};
}

} // namespace veltrane
