// The remembered dashboard's record as it would come back from the secret store (which other programs
// of the user may write). No text may crash the reader; a record it accepts survives writing and
// reading back unchanged.

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/wallet/RememberedDashboard.h"
#include "fuzz/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RememberedDashboard dashboard;
    try {
        dashboard = RememberedDashboard::fromJSON(JSONValue::parse(bytes));
    } catch (const JSONError&) {
        return 0;
    }
    std::string written;
    try {
        written = dashboard.toJSON().write();
    } catch (const JSONError&) {
        return 0;  // text that is not UTF-8 cannot be written again
    }
    const auto again = RememberedDashboard::fromJSON(JSONValue::parse(written));
    fuzz::check(again == dashboard, "a record does not survive writing and reading back");
    return 0;
}
