#pragma once

// The stall monitor of the main-thread trace, watching a test's main loop: the loop beats, and each beat
// judges the time since the one before with the trace's own rule (StallDetector). The beats are a 5 ms
// Qt timer on this thread, or, for a test whose main loop is a stand-in loop, a beat that hands the next
// one to the loop as it runs, so the loop beats whenever it is free to. A stall is seen by the first
// beat after it; nothing waits on a clock. `longest()` is the longest stall seen, in milliseconds (0
// when none passed the threshold). Read it on the loop's thread.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QTimer>

#include "VeltraneApp/diagnostics/MainThreadTrace.h"

namespace veltrane::test {

class MainThreadStallWatch {
public:
    using Post = std::function<void(std::function<void()>)>;

    // `post` hands a beat to the main loop (none: a Qt timer on this thread beats).
    explicit MainThreadStallWatch(Post post = nullptr, std::chrono::milliseconds threshold = std::chrono::milliseconds(50))
        : state_(std::make_shared<State>(threshold)) {
        state_->detector.beat(now());
        if (post) {
            state_->post = std::move(post);
            State::next(state_);
        } else {
            QObject::connect(&heartbeat_, &QTimer::timeout, [state = state_] { state->beat(); });
            heartbeat_.setTimerType(Qt::PreciseTimer);
            heartbeat_.start(5);
        }
    }
    ~MainThreadStallWatch() { state_->stopped = true; }
    MainThreadStallWatch(const MainThreadStallWatch&) = delete;
    MainThreadStallWatch& operator=(const MainThreadStallWatch&) = delete;

    std::int64_t longest() const { return state_->longest / 1'000'000; }

private:
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Shared with the beat waiting in the loop's queue, which may outlive the watch.
    struct State {
        explicit State(std::chrono::milliseconds threshold) : detector(threshold) {}

        void beat() {
            const std::int64_t at = now();
            if (detector.look(at) == StallDetector::Change::began) longest = std::max(longest, detector.current().length);
            detector.beat(at);
            if (detector.look(at) == StallDetector::Change::ended) longest = std::max(longest, detector.finished().length);
        }
        static void next(const std::shared_ptr<State>& state) {
            state->post([state] {
                if (state->stopped) return;
                state->beat();
                next(state);
            });
        }

        StallDetector detector;
        Post post;
        bool stopped = false;
        std::int64_t longest = 0;
    };

    std::shared_ptr<State> state_;
    QTimer heartbeat_;
};

} // namespace veltrane::test
