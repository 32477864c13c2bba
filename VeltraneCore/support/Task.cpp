/*
 * Polls the cancellation state that a coroutine shares with those awaiting it, so a stop requested
 * of the outer task shows up here.
 */
#include "VeltraneCore/support/Task.h"

#include <boost/asio/cancellation_type.hpp>

namespace veltrane {

Task<bool> isCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    // Any kind of request counts: terminal, partial or total.
    const bool cancelled = state.cancelled() != boost::asio::cancellation_type::none;
    co_return cancelled;
}

Task<void> throwIfCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    const bool cancelled = state.cancelled() != boost::asio::cancellation_type::none;
    if (cancelled) {
        throw CancellationError();
    }
}

} // namespace veltrane
