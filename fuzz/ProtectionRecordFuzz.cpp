// The kept take-profit / stop-loss results, read back at start-up from the settings file (which
// anything on the computer may have written). No text may crash the reader; a record it keeps obeys
// the record's shape and survives writing and reading back unchanged.

#include "VeltraneApp/protection/ProtectionResultRow.h"
#include "fuzz/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = ProtectionRecord::read(bytes, NetworkEnvironment::mainnet);
    if (!record) return 0;
    fuzz::check(record->rows.size() == 2 || record->rows.size() == 3, "a record of another number of rows kept");
    fuzz::check(record->owner.size() == 42 && !record->coin.empty(), "a record of a malformed owner or coin kept");
    (void)ProtectionResults::needsReview(record->rows);
    (void)ProtectionResults::summary(record->rows);
    std::string written;
    try {
        written = record->encoded();
    } catch (const JSONError&) {
        return 0;  // a kept text that is not UTF-8 cannot be written again; the service then keeps the old one
    }
    const auto again = ProtectionRecord::read(written, NetworkEnvironment::mainnet);
    fuzz::check(again && again->rows == record->rows && again->owner == record->owner && again->coin == record->coin,
                "a kept record does not survive writing and reading back");
    return 0;
}
