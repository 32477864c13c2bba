// The one funding operation per network whose result may not be known yet, read back at start-up
// (fuzz/PendingOutcomeFuzz.h).

#include "VeltraneCore/funding/FundingPendingRecord.h"
#include "fuzz/PendingOutcomeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    fuzz::checkPendingOutcome(data, size, FundingPendingRecord::decode, [](const FundingPendingRecord& record) {
        fuzz::check(!rawValue(record.kind).empty(), "a record of no known kind kept");
    });
    return 0;
}
