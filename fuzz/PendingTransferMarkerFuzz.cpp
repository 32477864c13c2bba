// The marker of a posted spot/perp transfer, read back at start-up from the settings file (which
// anything on the computer may have written). No text may crash the reader; a marker it keeps names a
// valid account and an exact amount, and survives writing and reading back unchanged.

#include "VeltraneApp/activity/BalanceTransferService.h"
#include "VeltraneCore/support/Address.h"
#include "fuzz/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto marker = PendingTransferMarker::decode(text);
    if (!marker) return 0;
    fuzz::check(Address::isValid(marker->owner) && !marker->amount.empty(), "a marker of a malformed owner or amount kept");
    const auto again = PendingTransferMarker::decode(marker->encoded());
    fuzz::check(again == marker, "a kept marker does not survive writing and reading back");
    return 0;
}
