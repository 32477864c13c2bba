#pragma once

// A trace of the main thread for measuring the program as it runs (the firehose journey reads it):
// every time the event loop did not turn for longer than a threshold (a stall) with the main thread's
// stack as it stood then, and every book a book view painted, by the book's exchange time. It is off
// unless the environment names a file for it (VELTRANEX_MAIN_THREAD_TRACE); when on, it only
// observes: a 5 ms heartbeat timer on the main thread, a watchdog thread that reads the heartbeat and
// asks the main thread for its stack by a signal when the beat is late, an event filter that notes
// paint events of the book views, and one line of text per fact into a buffered file that the
// watchdog flushes. Nothing the program does depends on it.
//
// Lines: "stall <start µs> <length µs>" then the stack's frames as "  at <module>+0x<offset> <symbol>";
// "paint <book time ms> <painted at µs>" (wall-clock microseconds since the epoch).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace veltrane {

// Whether the heartbeat shows a stall, judged from its times alone (the watchdog's rule, kept apart
// so that tests can give it any times).
class StallDetector {
public:
    explicit StallDetector(std::chrono::nanoseconds threshold) : threshold_(threshold) {}

    // A beat of the main thread at `now` (monotonic nanoseconds).
    void beat(std::int64_t now) noexcept { lastBeat_.store(now, std::memory_order_release); }

    struct Stall {
        // When the loop last turned, and how long it has not since.
        std::int64_t since = 0;
        std::int64_t length = 0;
    };
    enum class Change { none, began, ended };

    // Looks at the heartbeat at `now`: `began` once when the beat is later than the threshold
    // (`current()` is the stall so far), `ended` once when a beat came after it (`finished()` is the
    // whole stall: from the last beat before it to the first after).
    Change look(std::int64_t now) noexcept;
    const Stall& current() const noexcept { return current_; }
    const Stall& finished() const noexcept { return finished_; }

private:
    std::chrono::nanoseconds threshold_;
    static constexpr std::int64_t kNoBeat = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> lastBeat_{kNoBeat};
    bool stalled_ = false;
    Stall current_;
    Stall finished_;
};

class MainThreadTrace {
public:
    // Starts the trace when VELTRANEX_MAIN_THREAD_TRACE names a file that can be written; call on the
    // main thread once its application exists. The trace ends with the returned object.
    static std::optional<MainThreadTrace> startFromEnvironment();

    MainThreadTrace(MainThreadTrace&& other) noexcept;
    MainThreadTrace& operator=(MainThreadTrace&&) = delete;
    ~MainThreadTrace();

    struct State;

private:
    explicit MainThreadTrace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace veltrane
