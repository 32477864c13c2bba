// The marker of a margin adjustment whose outcome is unverified, read back at start-up
// (fuzz/PendingOutcomeFuzz.h).

#include "VeltraneApp/margin/MarginPendingRecord.h"
#include "fuzz/PendingOutcomeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    fuzz::checkPendingOutcome(
        data, size, [](std::string_view text) { return MarginPendingRecord::read(text, NetworkEnvironment::mainnet); },
        [](const MarginPendingRecord& record) {
            fuzz::check(record.owner.size() == 42 && !record.coin.empty() && !record.amount.empty(),
                        "a marker of a malformed owner, coin or amount kept");
            fuzz::check(record.environment == NetworkEnvironment::mainnet, "a marker of another network kept");
        });
    return 0;
}
