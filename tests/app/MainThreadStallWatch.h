#pragma once

// The stall monitor of the main-thread trace, watching a test's main thread: a 5 ms heartbeat on the
// main thread and a watchdog thread that judges it with the trace's own rule (StallDetector). The
// heartbeat is a Qt timer, or, for a test whose main loop is a stand-in loop, a beat posted to it
// every 5 ms. `longest()` is the longest stall seen, in milliseconds (0 when none passed the threshold).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QTimer>

#include "diagnostics/MainThreadTrace.h"

namespace veltrane::test {

class MainThreadStallWatch {
public:
    using Post = std::function<void(std::function<void()>)>;

    // `post` hands a beat to the main loop (none: a Qt timer on this thread beats).
    explicit MainThreadStallWatch(Post post = nullptr, std::chrono::milliseconds threshold = std::chrono::milliseconds(50))
        : detector_(std::make_shared<StallDetector>(threshold)) {
        detector_->beat(now());
        if (!post) {
            QObject::connect(&heartbeat_, &QTimer::timeout, [detector = detector_] { detector->beat(now()); });
            heartbeat_.setTimerType(Qt::PreciseTimer);
            heartbeat_.start(5);
        }
        watchdog_ = std::thread([this, post = std::move(post)] {
            while (!stopping_.load()) {
                // A beat left in the loop's queue after the watch ends holds the detector, not the watch.
                if (post) post([detector = detector_] { detector->beat(now()); });
                const auto change = detector_->look(now());
                if (change == StallDetector::Change::began || change == StallDetector::Change::ended) {
                    const auto& stall = change == StallDetector::Change::ended ? detector_->finished() : detector_->current();
                    const std::lock_guard<std::mutex> guard(lock_);
                    longest_ = std::max(longest_, stall.length);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~MainThreadStallWatch() {
        stopping_.store(true);
        watchdog_.join();
    }
    MainThreadStallWatch(const MainThreadStallWatch&) = delete;
    MainThreadStallWatch& operator=(const MainThreadStallWatch&) = delete;

    std::int64_t longest() const {
        const std::lock_guard<std::mutex> guard(lock_);
        return longest_ / 1'000'000;
    }

private:
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::shared_ptr<StallDetector> detector_;
    QTimer heartbeat_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::int64_t longest_ = 0;
    std::thread watchdog_;
};

} // namespace veltrane::test
