#include "VeltraneCore/support/Actor.h"

namespace veltrane::detail {

namespace {

// The spawned hop's completion: one type for every hop, copied by Asio as it likes; the outcome
// (shared) is delivered by the copy that runs, and ends the wait as cancelled when none does. The
// copy that runs hands its share of the outcome over with it, so that the outcome is gone before
// the caller resumes.
struct HopCompletion {
    std::shared_ptr<HopOutcome> outcome;
    void operator()(std::exception_ptr error) {
        HopOutcome& delivering = *outcome;
        delivering.deliver(std::move(outcome), std::move(error));
    }
};

} // namespace

OneShotCancelCallback spawnHop(const boost::asio::any_io_executor& serial, Task<void> work,
                               std::shared_ptr<HopOutcome> outcome) {
    auto link = std::make_shared<CancellationLink>();
    boost::asio::co_spawn(serial, std::move(work),
                          boost::asio::bind_cancellation_slot(link->signal.slot(), HopCompletion{std::move(outcome)}));
    return [link, serial](boost::asio::cancellation_type type) {
        boost::asio::post(serial, [link, type] { link->signal.emit(type); });
    };
}

} // namespace veltrane::detail
