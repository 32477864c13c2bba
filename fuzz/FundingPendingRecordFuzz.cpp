// The reader of the stored pending funding record, which comes back from a settings file that anything
// on the computer may have written. The input is the stored text. Whatever it holds, reading never
// fails other than by refusing, and what it accepts writes back to a text that reads as the same record.

#include "VeltraneCore/funding/FundingPendingRecord.h"
#include "fuzz/FuzzSupport.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = FundingPendingRecord::decode(text);
    if (!record) return 0;
    if (const auto written = record->encoded()) {
        fuzz::check(FundingPendingRecord::decode(*written) == record, "a written record reads back differently");
    }
    return 0;
}
