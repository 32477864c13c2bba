/*
 * Tracks a set of child coroutines that run on one strand. spawnChild starts each child with its
 * own cancellation signal; when the child ends, its completion handler hands over the result and
 * calls ended, and the last such call completes allEnded_, on which waitAll is suspended. The
 * counters and signals have no lock, so the strand alone keeps access to them serial.
 */
#include "VeltraneCore/support/TaskGroup.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace veltrane::detail {

namespace {

// The caller's own strand when it runs on one (an actor), so the children share its serial order;
// otherwise a new strand of its executor.
boost::asio::any_io_executor strandFor(const boost::asio::any_io_executor& caller) {
    if (caller.target<boost::asio::strand<boost::asio::any_io_executor>>() != nullptr) {
        return caller;
    }
    return boost::asio::make_strand(caller);
}

} // namespace

ChildGroup::ChildGroup(const boost::asio::any_io_executor& caller, std::size_t count)
    : strand_(strandFor(caller)), running_(count, true), remaining_(count) {
    signals_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        signals_.push_back(std::make_unique<boost::asio::cancellation_signal>());
    }
    // With no children nothing would ever call ended, so the wait is completed here.
    if (count == 0) {
        allEnded_.complete(Unit{});
    }
}

void ChildGroup::cancel(std::size_t index) {
    if (running_[index]) {
        signals_[index]->emit(boost::asio::cancellation_type::terminal);
    }
}

void ChildGroup::cancelAll() {
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        cancel(i);
    }
}

void ChildGroup::ended(std::size_t index) {
    running_[index] = false;
    if (--remaining_ == 0) {
        allEnded_.complete(Unit{});
    }
}

Task<void> ChildGroup::waitAll(const std::shared_ptr<ChildGroup>& self) {
    std::weak_ptr<ChildGroup> weak = self;
    auto forward = [weak](boost::asio::cancellation_type) {
        if (auto group = weak.lock()) {
            // The post brings cancelAll onto the strand, since the request may arrive elsewhere;
            // the captured group keeps the signals alive until it has run.
            boost::asio::post(group->strand_, [group] { group->cancelAll(); });
        }
    };
    auto waiting = allEnded_.waitHandlingCancellation(std::move(forward));
    co_await std::move(waiting);
}

void spawnChild(const std::shared_ptr<ChildGroup>& group, std::size_t index, Task<void> work,
                std::shared_ptr<ChildEnd> end) {
    auto finish = [group, index, end = std::move(end)](std::exception_ptr error) {
        // The result goes in first: the count reaching zero releases the caller, which then reads
        // it.
        end->ended(error);
        group->ended(index);
    };
    boost::asio::co_spawn(group->strand(), std::move(work),
                          boost::asio::bind_cancellation_slot(
                              group->slot(index), boost::asio::bind_executor(group->strand(), std::move(finish))));
}

} // namespace veltrane::detail
