/*
 * Writes a text trace of the times the main thread stops running its event loop, and of when books
 * get painted. A timer on the main thread stamps a detector and a watchdog thread polls it; when
 * the stamp grows too old, the watchdog signals the main thread to record its own stack, and
 * writes it once the stall ends. An event filter adds paint lines to the same buffered file. Start
 * it on the main thread after the application object exists; teardown stops the watchdog before
 * anything it uses goes.
 */
#include "VeltraneApp/diagnostics/MainThreadTrace.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "VeltraneApp/book/BookSurface.h"
#include "VeltraneApp/book/L4DepthSurface.h"

namespace veltrane {

namespace {

// A stall is about ten missed heartbeats. The watchdog polls more often than the timer beats, so
// it samples the stack soon after the threshold passes.
constexpr auto kThreshold = std::chrono::milliseconds(50);
constexpr auto kHeartbeat = std::chrono::milliseconds(5);
constexpr auto kWatchInterval = std::chrono::milliseconds(2);
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
constexpr int kMaximumFrames = 64;

// Beats and looks share this clock because it is not set back, as the wall clock can be.
std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t wallMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The main thread's stack, written by the signal handler on the main thread and read by the watchdog
// once `ready` is set. Only one request is out at a time.
void* sampledFrames[kMaximumFrames];
std::atomic<int> sampledDepth{0};
std::atomic<bool> sampleReady{false};

void sampleStack(int) {
    // The signal can land between a failed call and the code that reads its errno, so the value is
    // put back on the way out.
    const int saved = errno;
    const int depth = backtrace(sampledFrames, kMaximumFrames);
    sampledDepth.store(depth, std::memory_order_relaxed);
    // The release store publishes the frames and the depth; it pairs with the acquire load in
    // mainStack.
    sampleReady.store(true, std::memory_order_release);
    errno = saved;
}

// A function because glibc's SIGRTMIN is a run-time value, not a constant.
int stackSignal() { return SIGRTMIN + 4; }

// Notes the first paint of each book a book view shows, by the book's exchange time.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(std::FILE* out) : out_(out) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType()) return false;
        const std::int64_t now = wallMicroseconds();
        QWidget* widget = static_cast<QWidget*>(object);
        // The paint may be for a child inside a book view, so this climbs from the widget itself
        // through at most seven parents and stops at the nearest book view, even one without a
        // book.
        for (int depth = 0; widget != nullptr && depth < 8; ++depth, widget = widget->parentWidget()) {
            std::optional<std::int64_t> time;
            if (const auto* l4 = dynamic_cast<const L4DepthSurface*>(widget)) {
                if (l4->inputs().book) time = l4->inputs().book->time;
            } else if (const auto* l2 = dynamic_cast<const BookSurface*>(widget)) {
                if (l2->inputs().book && l2->inputs().usable) time = l2->inputs().book->time;
            } else {
                continue;
            }
            if (time && *time != lastTime_) {
                lastTime_ = *time;
                std::fprintf(out_, "paint %" PRId64 " %" PRId64 "\n", *time, now);
            }
            break;
        }
        return false;
    }

private:
    std::FILE* out_;
    std::int64_t lastTime_ = -1;
};

} // namespace

// With a 50 ms threshold and the last beat at 100 ms, a look at 150 changes nothing, one at 152
// returns began, and after a beat at 180 the next look returns ended with a stall from 100 lasting
// 80. Only lastBeat_ is read atomically, so one thread does the looking.
StallDetector::Change StallDetector::look(std::int64_t now) noexcept {
    const std::int64_t last = lastBeat_.load(std::memory_order_acquire);
    if (last == kNoBeat) return Change::none;
    if (!stalled_) {
        if (now - last <= threshold_.count()) return Change::none;
        stalled_ = true;
        current_ = Stall{last, now - last};
        return Change::began;
    }
    if (last != current_.since) {
        finished_ = Stall{current_.since, last - current_.since};
        stalled_ = false;
        return Change::ended;
    }
    current_.length = now - current_.since;
    return Change::none;
}

// Lives on the heap so that the pointers held by the timer's lambda and the watchdog stay valid
// when the MainThreadTrace is moved.
struct MainThreadTrace::State {
    std::FILE* out = nullptr;
    pid_t mainThread = 0;
    StallDetector detector{kThreshold};
    std::atomic<bool> stopping{false};
    std::thread watchdog;
    QTimer* heartbeat = nullptr;
    PaintWatch* paints = nullptr;
    // Monotonic to wall clock, in microseconds.
    std::int64_t wallOffset = 0;

    void watch() {
        std::vector<void*> frames;
        auto nextFlush = std::chrono::steady_clock::now() + kFlushInterval;
        while (!stopping.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(kWatchInterval);
            switch (detector.look(monotonicNanoseconds())) {
            // The stack has to be taken while the stall lasts; it is kept until the length is
            // known.
            case StallDetector::Change::began: frames = mainStack(); break;
            case StallDetector::Change::ended: {
                const StallDetector::Stall& stall = detector.finished();
                // Converted to wall-clock microseconds: a length of 80,000,000 ns prints as 80000.
                // Each fprintf locks the stream, but a paint line can still fall between this line
                // and its frames.
                std::fprintf(out, "stall %" PRId64 " %" PRId64 "\n", stall.since / 1000 + wallOffset, stall.length / 1000);
                for (void* frame : frames) writeFrame(frame);
                frames.clear();
                break;
            }
            case StallDetector::Change::none: break;
            }
            if (std::chrono::steady_clock::now() >= nextFlush) {
                std::fflush(out);
                nextFlush += kFlushInterval;
            }
        }
        std::fflush(out);
    }

    std::vector<void*> mainStack() {
        // Cleared before the signal goes out, or an earlier sample's flag would end the wait at
        // once.
        sampleReady.store(false, std::memory_order_relaxed);
        // Aims at the main thread itself; a process-wide signal could run the handler on another
        // thread.
        if (syscall(SYS_tgkill, getpid(), mainThread, stackSignal()) != 0) return {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!sampleReady.load(std::memory_order_acquire)) {
            // If the handler does not run in time, the stall is still written, without frames.
            if (std::chrono::steady_clock::now() >= deadline) return {};
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const int depth = sampledDepth.load(std::memory_order_relaxed);
        // The first two frames are the handler's and the signal trampoline's.
        std::vector<void*> frames;
        for (int i = 2; i < depth; ++i) frames.push_back(sampledFrames[i]);
        return frames;
    }

    void writeFrame(void* frame) {
        Dl_info info{};
        if (dladdr(frame, &info) == 0 || info.dli_fname == nullptr) {
            std::fprintf(out, "  at ? %p\n", frame);
            return;
        }
        // A return address points after its call: one byte back is inside the calling line.
        const auto offset = reinterpret_cast<std::uintptr_t>(frame) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
        std::fprintf(out, "  at %s+0x%" PRIxPTR " %s\n", info.dli_fname, offset, info.dli_sname ? info.dli_sname : "?");
    }
};

std::optional<MainThreadTrace> MainThreadTrace::startFromEnvironment() {
    const char* path = std::getenv("VELTRANEX_MAIN_THREAD_TRACE");
    if (path == nullptr || *path == '\0' || QCoreApplication::instance() == nullptr) return std::nullopt;
    std::FILE* out = std::fopen(path, "we");
    if (out == nullptr) return std::nullopt;
    // Has to come before the first output. The large buffer keeps most trace lines from costing a
    // write on the main thread.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    auto owned = std::make_unique<State>();
    State* state = owned.get();
    state->out = out;
    state->mainThread = static_cast<pid_t>(syscall(SYS_gettid));
    // Taken once, so later wall-clock changes do not shift the stall lines.
    state->wallOffset = wallMicroseconds() - monotonicNanoseconds() / 1000;

    // The unwinder is loaded now, not in the signal handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action {};
    action.sa_handler = sampleStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(stackSignal(), &action, nullptr);

    state->heartbeat = new QTimer;
    state->heartbeat->setTimerType(Qt::PreciseTimer);
    state->heartbeat->setInterval(kHeartbeat);
    QObject::connect(state->heartbeat, &QTimer::timeout, [state] { state->detector.beat(monotonicNanoseconds()); });
    state->heartbeat->start();
    // Arms the detector before the event loop first runs the timer.
    state->detector.beat(monotonicNanoseconds());
    state->paints = new PaintWatch(out);
    QCoreApplication::instance()->installEventFilter(state->paints);
    // Started last, since the watchdog reads the fields set above.
    state->watchdog = std::thread([state] { state->watch(); });
    return MainThreadTrace(std::move(owned));
}

MainThreadTrace::MainThreadTrace(std::unique_ptr<State> state) : state_(std::move(state)) {}

MainThreadTrace::MainThreadTrace(MainThreadTrace&& other) noexcept = default;

MainThreadTrace::~MainThreadTrace() {
    // A moved-from object holds no state and has nothing to stop.
    if (state_ == nullptr) return;
    state_->stopping.store(true, std::memory_order_release);
    // The watchdog writes to the file and reads the detector, so it ends first; the filter goes
    // before the file closes.
    state_->watchdog.join();
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(state_->paints);
    delete state_->paints;
    delete state_->heartbeat;
    std::fclose(state_->out);
}

} // namespace veltrane
