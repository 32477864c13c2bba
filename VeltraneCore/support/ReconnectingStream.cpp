/*
 * Drives a sink through connect, opened and repeated receives, and takes an exception from any of
 * them as the failure that leads to a wait and another attempt. With a silence limit, a second
 * task shares a small state object with the loop: the loop writes the time of each delivery, the
 * look flags a silence and closes the sink, and the loop learns of it when its receive throws.
 * Cancellation is tested again after the awaits, since one may return normally although the stream
 * was cancelled meanwhile. Every break out of the loop leads to the disconnect spawned at the end.
 */
#include "VeltraneCore/support/ReconnectingStream.h"

#include <atomic>
#include <cmath>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/Error.h"

namespace veltrane {

namespace {

// What the silence look of one connection shares with the stream: when it last delivered, and
// whether the look closed it. The look runs on a task of its own.
struct ReconnectingStreamQuiet {
    // In monotonic seconds; the opening is stored before the look starts, so the look never
    // measures from this 0.
    std::atomic<double> lastDelivery{0};
    std::atomic<bool> silenced{false};

    void delivered(const Clock& clock) { lastDelivery.store(clock.monotonicSeconds()); }
};

// A difference that is not finite becomes zero, since llround has no defined result for it, and so
// does a negative one. A delivery at 10.25 s looked at when the clock reads 12.5 s gives
// 2,250,000,000 ns.
std::chrono::nanoseconds reconnectingStreamQuietFor(const Clock& clock, const ReconnectingStreamQuiet& quiet) {
    const double seconds = clock.monotonicSeconds() - quiet.lastDelivery.load();
    if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

Task<void> watchReconnectingStreamSilence(std::shared_ptr<ReconnectingStream::Sink> sink,
                                          std::shared_ptr<ReconnectingStreamQuiet> quiet,
                                          ReconnectingStream::Silence silence, std::shared_ptr<Clock> clock) {
    const boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
    for (;;) {
        const bool cancelled = co_await isCancelled();
        if (cancelled) co_return;
        try {
            auto sleeping = clock->sleep(silence.period);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        // By default a quiet equal to the limit still passes. With a limit of 20 s and a period of
        // 5 s, the close therefore starts roughly 20 to 25 s after the last delivery.
        if (!sink->silent(reconnectingStreamQuietFor(*clock, *quiet), silence.limit)) continue;
        // Set before the close starts: the close can make the pending receive throw, and run()
        // then reads this flag for failed().
        quiet->silenced.store(true);
        // The stream cancels this look once the close reaches it; the close goes on regardless.
        const TaskHandle closing = TaskHandle::spawn(executor, [sink] { return sink->disconnect(); });
        try {
            auto waiting = closing.completion();
            co_await std::move(waiting);
        } catch (...) {
        }
        co_return;
    }
}

} // namespace

Task<bool> ReconnectingStream::Sink::opened(bool) { co_return true; }

bool ReconnectingStream::Sink::silent(std::chrono::nanoseconds quiet, std::chrono::nanoseconds limit) {
    return quiet > limit;
}

TaskHandle ReconnectingStream::start(const boost::asio::any_io_executor& executor, std::shared_ptr<Sink> sink,
                                     Options options) {
    return TaskHandle::spawn(executor, [sink = std::move(sink), options = std::move(options)]() mutable {
        return run(std::move(sink), std::move(options));
    });
}

Task<void> ReconnectingStream::run(std::shared_ptr<Sink> sink, Options options) {
    const boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
    const std::shared_ptr<Clock> clock = options.clock ? options.clock : Clock::system();
    RetryBackoff own(options.retry);
    RetryBackoff& backoff = options.progress ? *options.progress : own;
    // Its own: a connection that delivered before the refusal would come back to the same refusal.
    RetryBackoff refusals(options.refusal);
    // Set after any failure, a failed connect included, so opened(true) may announce the first
    // connection that ever opened.
    bool reconnected = false;

    for (;;) {
        const bool cancelledBeforeAttempt = co_await isCancelled();
        if (cancelledBeforeAttempt || !sink->attempting()) break;

        // New for each attempt, so a look left over from the last connection cannot mark this one
        // as silenced.
        const auto quiet = std::make_shared<ReconnectingStreamQuiet>();
        std::optional<TaskHandle> watch;
        std::exception_ptr failure;
        bool ended = false;
        try {
            auto connecting = sink->connect();
            co_await std::move(connecting);
            const bool cancelledWhileConnecting = co_await isCancelled();
            if (cancelledWhileConnecting) {
                ended = true;
            } else {
                auto opening = sink->opened(reconnected);
                const bool open = co_await std::move(opening);
                const bool cancelledWhileOpening = co_await isCancelled();
                if (!open || cancelledWhileOpening) {
                    ended = true;
                } else {
                    quiet->delivered(*clock);
                    if (options.silence) {
                        watch = TaskHandle::spawn(executor, [sink, quiet, silence = *options.silence, clock] {
                            return watchReconnectingStreamSilence(sink, quiet, silence, clock);
                        });
                    }
                }
            }
            while (!ended) {
                const bool cancelledBeforeReceive = co_await isCancelled();
                if (cancelledBeforeReceive) {
                    ended = true;
                    break;
                }
                auto receiving = sink->receive();
                const Delivery delivery = co_await std::move(receiving);
                const bool cancelledWhileReceiving = co_await isCancelled();
                if (cancelledWhileReceiving || delivery == Delivery::end) {
                    ended = true;
                    break;
                }
                quiet->delivered(*clock);
                // A plain `received` leaves the backoff as it has grown: connections that drop
                // without one healthy delivery wait 1, 2, 4 s in turn under kStreams.
                if (delivery == Delivery::healthy) backoff.reset();
            }
        } catch (...) {
            // Only kept here, because a coroutine cannot co_await inside a catch handler; failed()
            // is awaited below.
            failure = std::current_exception();
        }
        // Before any new attempt: the look closes whatever connection the sink holds, which could
        // by then be the next one.
        if (watch) watch->cancel();
        if (ended) break;

        const bool cancelledByFailure = co_await isCancelled();
        if (cancelledByFailure) break;
        auto judging = sink->failed(failure, quiet->silenced.load());
        const Retry retry = co_await std::move(judging);
        const bool cancelledWhileJudging = co_await isCancelled();
        if (cancelledWhileJudging || retry == Retry::stop) break;
        // The two waits grow apart from each other: under kStreams a drop, a refusal and another
        // drop wait 1 s, 1 s and 2 s.
        const std::chrono::nanoseconds wait = retry == Retry::refusal ? refusals.next() : backoff.next();

        reconnected = true;
        try {
            auto disconnecting = sink->disconnect();
            co_await std::move(disconnecting);
        } catch (const CancellationError&) {
            break;  // the stream's owner ended it
        } catch (...) {
            // A close that failed leaves nothing open to wait for: the stream still comes back.
        }
        try {
            auto sleeping = clock->sleep(wait);
            co_await std::move(sleeping);
        } catch (...) {
            break;  // cancelled: the stream's owner ended it
        }
        const bool cancelledWhileWaiting = co_await isCancelled();
        if (cancelledWhileWaiting) break;
    }

    // The task may be cancelled, which would cut its own wait short: the connection is closed apart.
    TaskHandle::spawn(executor, [sink] { return sink->disconnect(); });
}

} // namespace veltrane
