#pragma once

// Loaders for the L4 book models that the test holds open: each call waits until the test answers
// it (or fails it), so the test can change the model while a read is suspended. The models run on a
// stand-in main loop.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/StandInMainExecutor.h"

namespace veltrane::test {

template <class Request, class Answer>
class HeldLoader {
public:
    struct Call {
        Request request;
        OneShot<Answer> answer;
    };

    // The loader to give a model.
    std::function<Task<Answer>(Request)> loader() {
        return [calls = calls_](Request request) { return wait(calls, std::move(request)); };
    }

    std::size_t count() const { return calls_->size(); }
    // Ends every call still held open, and runs the loop until their reads have ended: no suspended
    // read may outlive the test.
    void releaseAll(StandInMainLoop& loop) {
        for (Call& call : *calls_) call.answer.fail(CancellationError());
        loop.poll();
    }
    Call& last() { return calls_->back(); }

private:
    static Task<Answer> wait(std::shared_ptr<std::vector<Call>> calls, Request request) {
        OneShot<Answer> answer;
        calls->push_back(Call{std::move(request), answer});
        co_return co_await answer.wait();
    }

    std::shared_ptr<std::vector<Call>> calls_ = std::make_shared<std::vector<Call>>();
};

inline const boost::uuids::uuid kL4Profile{{1, 1, 1, 1, 1, 1, 0x41, 1, 0x81, 1, 1, 1, 1, 1, 1, 1}};

inline MarketKey l4Market(std::string coin = "BTC") {
    return MarketKey(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 0, std::move(coin));
}

// The provenance of a book of the provider's full L4 book on one connection.
inline MarketBookProvenance l4Provenance(const boost::uuids::uuid& connection, std::string coin = "BTC") {
    return MarketBookProvenance{l4Market(std::move(coin)),
                                {MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, kL4Profile},
                                MarketDataStamp(10, 1, connection, 1, MarketDataCursor{10, std::nullopt}),
                                BookGrouping::full,
                                true};
}

// Starts a model's step on the loop.
template <class F>
TaskHandle startOn(StandInMainLoop& loop, F step) {
    return TaskHandle::spawn(loop.executor(), std::move(step));
}

} // namespace veltrane::test
