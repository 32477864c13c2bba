// The marker of an order post whose outcome is unverified, read back at start-up from the settings file
// (which anything on the computer may have written). No text may crash the reader; a marker it keeps
// obeys the marker's shape and survives writing and reading back unchanged.

#include "VeltraneApp/execution/PendingOrderRecord.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = PendingOrderRecord::read(bytes, NetworkEnvironment::mainnet);
    if (!record) return 0;
    fuzz::check(record->owner.size() == 42 && record->clientID.size() == 34 && !record->coin.empty(),
                "a marker of a malformed owner, client id or coin kept");
    fuzz::check(record->environment == NetworkEnvironment::mainnet, "a marker of another network kept");
    fuzz::checkSurvivesWritingAndReading(
        *record, [](std::string_view text) { return PendingOrderRecord::read(text, NetworkEnvironment::mainnet); });
    return 0;
}
