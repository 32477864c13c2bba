// The marker of an order post whose outcome is unverified, read back at start-up (fuzz/PendingOutcomeFuzz.h).

#include "VeltraneApp/execution/PendingOrderRecord.h"
#include "fuzz/PendingOutcomeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    fuzz::checkPendingOutcome(
        data, size, [](std::string_view text) { return PendingOrderRecord::read(text, NetworkEnvironment::mainnet); },
        [](const PendingOrderRecord& record) {
            fuzz::check(record.owner.size() == 42 && record.clientID.size() == 34 && !record.coin.empty(),
                        "a marker of a malformed owner, client id or coin kept");
            fuzz::check(record.environment == NetworkEnvironment::mainnet, "a marker of another network kept");
        });
    return 0;
}
