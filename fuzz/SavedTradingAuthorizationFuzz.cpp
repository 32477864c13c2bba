// A saved trading session's file as it is read back from the data folder (damaged, hand-edited or
// planted files included): reading fails only with the documented errors, and a record that reads
// writes and reads back equal.

#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "fuzz/FuzzSupport.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<SavedTradingAuthorization> saved;
    fuzz::refusedOnlyByDocumentedErrors([&] { saved = SavedTradingAuthorization::fromFileText(fuzz::text(data, size)); });
    if (!saved) return 0;
    std::optional<SavedTradingAuthorization> again;
    fuzz::refusedOnlyByDocumentedErrors(
        [&] { again = SavedTradingAuthorization::fromFileText(saved->fileText()); });
    fuzz::check(again.has_value(), "a record's own file text does not read");
    fuzz::check(*again == *saved, "a record's own file text reads as another record");
    return 0;
}
