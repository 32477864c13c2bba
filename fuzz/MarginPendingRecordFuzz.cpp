// The marker of a margin adjustment whose outcome is unverified, read back at start-up from the settings
// file (which anything on the computer may have written). No text may crash the reader; a marker it
// keeps obeys the marker's shape and survives writing and reading back unchanged.

#include "VeltraneApp/margin/MarginPendingRecord.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = MarginPendingRecord::read(bytes, NetworkEnvironment::mainnet);
    if (!record) return 0;
    fuzz::check(record->owner.size() == 42 && !record->coin.empty() && !record->amount.empty(),
                "a marker of a malformed owner, coin or amount kept");
    fuzz::check(record->environment == NetworkEnvironment::mainnet, "a marker of another network kept");
    fuzz::checkSurvivesWritingAndReading(
        *record, [](std::string_view text) { return MarginPendingRecord::read(text, NetworkEnvironment::mainnet); });
    return 0;
}
