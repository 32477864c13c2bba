#pragma once

// One step of socket I/O (a connect, a handshake, a write, a read) that a cancellation of the calling
// task always ends. Asio hands a cancellation only to the operation pending at that moment: one that
// arrives while the task is between two steps (the last step's completion on its way, or a composed
// operation such as Beast's HTTP read between two reads of its own) is recorded and reaches nobody,
// and the next step would wait for the peer as if nothing had happened. Here a recorded cancellation
// is sticky: it is checked before the step starts and again when the step resumes, and while the step
// runs the task's cancellation is heard by the step itself, whatever its inner operations are doing,
// and answered with `stop()`, which must make the stream fail every later operation (closing the
// socket does). The step then ends with CancellationError, also when it had finished on its own.
//
// Included only by the sources that run socket I/O: it pulls in Asio.

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

namespace detail {

template <class Signature>
struct IOStepOutcome;

template <class... Args>
struct IOStepOutcome<void(Args...)> {
    using type = std::tuple<std::decay_t<Args>...>;
};

} // namespace detail

// Starts one operation through `start(handler)` (which passes `handler` to the Asio or Beast call as
// its completion token) and returns the completion's arguments as a tuple: `Signature` is the
// operation's completion signature, e.g. void(boost::system::error_code, std::size_t). Throws
// CancellationError, after calling `stop()`, when the task is cancelled before, during or right after
// the step. `stop` runs on the task's own executor; it and the stream must outlive the step.
template <class Signature, class Stop, class Start>
Task<typename detail::IOStepOutcome<Signature>::type> cancellableIO(Stop stop, Start start) {
    namespace asio = boost::asio;
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        stop();
        throw CancellationError();
    }
    // The step's own signal: the inner operations connect to it, and the task's slot keeps the
    // handler below until the step completes (completing clears it).
    auto inner = std::make_shared<asio::cancellation_signal>();
    auto initiation = [&stop, &start, inner](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([stop, inner](asio::cancellation_type type) {
                stop();
                inner->emit(type);
            });
        }
        try {
            start(asio::bind_cancellation_slot(inner->slot(), std::move(handler)));
        } catch (...) {
            // Nothing started: the handler above must not outlive the step.
            if (slot.is_connected()) slot.clear();
            throw;
        }
    };
    auto token = asio::as_tuple(asio::use_awaitable);
    // Named, not a temporary inside the co_await expression (GCC 12).
    auto step = asio::async_initiate<decltype(token), Signature>(std::move(initiation), token);
    auto outcome = co_await std::move(step);
    if (state.cancelled() != asio::cancellation_type::none) {
        stop();
        throw CancellationError();
    }
    co_return outcome;
}

} // namespace veltrane
