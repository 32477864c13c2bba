// The marker of a posted spot/perp transfer, read back at start-up (fuzz/PendingOutcomeFuzz.h).

#include "VeltraneApp/activity/PendingTransferMarker.h"
#include "VeltraneCore/support/Address.h"
#include "fuzz/PendingOutcomeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    fuzz::checkPendingOutcome(data, size, PendingTransferMarker::decode, [](const PendingTransferMarker& marker) {
        fuzz::check(Address::isValid(marker.owner) && !marker.amount.empty(),
                    "a marker of a malformed owner or amount kept");
    });
    return 0;
}
