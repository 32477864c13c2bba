// The kept take-profit / stop-loss results, read back at start-up (fuzz/PendingOutcomeFuzz.h); the
// rules read over the rows take whatever a kept record holds.

#include "VeltraneApp/protection/ProtectionResultRow.h"
#include "fuzz/PendingOutcomeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    fuzz::checkPendingOutcome(
        data, size, [](std::string_view text) { return ProtectionRecord::read(text, NetworkEnvironment::mainnet); },
        [](const ProtectionRecord& record) {
            fuzz::check(record.rows.size() == 2 || record.rows.size() == 3, "a record of another number of rows kept");
            fuzz::check(record.owner.size() == 42 && !record.coin.empty(), "a record of a malformed owner or coin kept");
            (void)ProtectionResults::needsReview(record.rows);
            (void)ProtectionResults::summary(record.rows);
        });
    return 0;
}
