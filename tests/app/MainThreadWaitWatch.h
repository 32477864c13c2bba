#pragma once

// How long the main thread waits inside a turn of its loop: neither runs nor waits for a processor, but
// sits in a call that blocks (a synchronous bus or keyring call, a read from the disk, a lock another
// thread holds), as the kernel accounts for the thread (/proc/thread-self/schedstat: the time it ran
// and the time it was ready to run but waited for a processor). A zero timer keeps the loop turning, so
// the loop never waits for events itself: whatever time between two beats the thread spent neither
// running nor ready was spent in a blocking call. A long turn of work (building a window under the
// sanitizers) runs, and a loaded machine only keeps the thread ready: neither counts as a wait.
//
// Code that runs outside the loop (a constructor the test calls) is judged the same way with
// `measure()`. `longest()` is the longest wait of one turn in milliseconds, 0 when none passed the
// threshold; `available()` is false where the kernel does not keep these counts. Main thread only.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include <QTimer>

namespace veltrane::test {

class MainThreadWaitWatch {
public:
    explicit MainThreadWaitWatch(std::chrono::milliseconds threshold = std::chrono::milliseconds(50))
        : threshold_(std::chrono::duration_cast<std::chrono::nanoseconds>(threshold).count()), last_(sample()) {
        QObject::connect(&beat_, &QTimer::timeout, [this] { judge(); });
        beat_.start(0);
    }
    MainThreadWaitWatch(const MainThreadWaitWatch&) = delete;
    MainThreadWaitWatch& operator=(const MainThreadWaitWatch&) = delete;

    bool available() const { return last_.has_value(); }

    // Runs `f()` as one turn of its own and returns what it returns.
    template <class F>
    decltype(auto) measure(F&& f) {
        judge();
        struct Judged {
            MainThreadWaitWatch& watch;
            ~Judged() { watch.judge(); }
        } judged{*this};
        return std::forward<F>(f)();
    }

    std::int64_t longest() const { return longest_ / 1'000'000; }

private:
    struct Sample {
        std::int64_t wall = 0;
        std::int64_t ran = 0;
        std::int64_t ready = 0;
    };

    static std::optional<Sample> sample() {
        std::FILE* file = std::fopen("/proc/thread-self/schedstat", "re");
        if (file == nullptr) return std::nullopt;
        unsigned long long ran = 0;
        unsigned long long ready = 0;
        const int read = std::fscanf(file, "%llu %llu", &ran, &ready);
        std::fclose(file);
        if (read != 2) return std::nullopt;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return Sample{static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec,
                      static_cast<std::int64_t>(ran), static_cast<std::int64_t>(ready)};
    }

    void judge() {
        const auto now = sample();
        if (!now || !last_) return;
        const std::int64_t waited = (now->wall - last_->wall) - (now->ran - last_->ran) - (now->ready - last_->ready);
        if (waited > threshold_) longest_ = std::max(longest_, waited);
        last_ = now;
    }

    std::int64_t threshold_;
    std::optional<Sample> last_;
    std::int64_t longest_ = 0;
    QTimer beat_;
};

} // namespace veltrane::test
