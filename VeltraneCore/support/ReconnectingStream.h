#pragma once

// What happens when a stream's connection drops: the one loop behind every connection of the program
// that comes back by itself (the selected market's streams, the all-markets prices, the account, the
// WalletConnect relay).
//
// The stream opens the connection, receives from it until it ends, and hands each delivery, failure
// and decision to a small sink. After a failure it waits by the one retry policy (RetryBackoff: 1 s,
// doubling to 30 s, starting again once a connection proved healthy) and opens it again; a failure
// the sink calls a refusal (the venue would only send the same again) waits by a policy of its own,
// which nothing a connection delivers shortens. With a silence limit, a look every period closes a
// connection that has gone quiet, and the failure that follows says so. Cancelling the stream's task
// ends it at once: no wait is finished and no further attempt made, and the connection is closed on
// a task of its own, so that the cancellation cannot cut the close short.
//
// The sink answers for its owner: each of its steps says whether the stream still has one (the owner
// may have gone, or a newer stream replaced this one), and the stream ends quietly when it does not.
// The stream and its sink run on one executor (a strand or the main thread); nothing else calls them.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/RetryBackoff.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class ReconnectingStream {
public:
    // What one receive brought.
    enum class Delivery {
        received,  // a delivery, handed on
        healthy,   // a delivery that shows the connection works: the next failure waits the first delay
        end,       // the stream has no owner any more: it ends without a failure
    };

    // What follows a failure.
    enum class Retry {
        backOff,  // the next attempt after the retry policy's wait
        refusal,  // the next attempt after the refusal policy's wait
        stop,     // none: the failure was final, or the stream has no owner any more
    };

    // A connection with no delivery for longer than `limit` is closed, looked at every `period`.
    struct Silence {
        std::chrono::nanoseconds limit;
        std::chrono::nanoseconds period;
    };

    struct Options {
        // The waits and the silence looks; the system clock when null.
        std::shared_ptr<Clock> clock;
        RetryBackoff::Policy retry = RetryBackoff::kStreams;
        RetryBackoff::Policy refusal = RetryBackoff::kStreams;
        std::optional<Silence> silence;
        // Set: the retry policy's progress outlives the stream (its own policy stands for `retry`), so a
        // stream its owner replaces in the middle of a wait, to try at once, leaves the next one where
        // it was.
        std::shared_ptr<RetryBackoff> progress;
    };

    class Sink {
    public:
        virtual ~Sink() = default;

        // Before each attempt; false ends the stream.
        virtual bool attempting() = 0;
        // Opens the connection (any earlier one of this sink is replaced).
        virtual Task<void> connect() = 0;
        // The connection is open; `reconnected` after an earlier failure of this stream. False ends the
        // stream.
        virtual Task<bool> opened(bool reconnected);
        // The next delivery, handed on. Throws when the connection ends.
        virtual Task<Delivery> receive() = 0;
        // One look at an open connection's health, `quiet` after its last delivery (or its opening):
        // true closes it. By default, quiet for longer than the limit. Says why itself, if it says.
        virtual bool silent(std::chrono::nanoseconds quiet, std::chrono::nanoseconds limit);
        // The attempt or the connection ended by `failure`; `silenced` when the silence look closed it.
        // Shows the failure and says what follows.
        virtual Task<Retry> failed(std::exception_ptr failure, bool silenced) = 0;
        // Ends the connection. Never fails.
        virtual Task<void> disconnect() = 0;
    };

    // Runs the stream until it is cancelled or its sink ends it; then closes the connection apart.
    static Task<void> run(std::shared_ptr<Sink> sink, Options options);

    // The same on a task of its own on `executor`.
    static TaskHandle start(const boost::asio::any_io_executor& executor, std::shared_ptr<Sink> sink,
                            Options options);
};

} // namespace veltrane
