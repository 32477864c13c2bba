// The JSON reader: every venue reply and pushed message passes through it. A text it accepts must be
// writable, and the written text must read back to an equal tree that writes the same text again.
// The reading of money replies, which refuses a key named twice, reads the same tree or refuses.

#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/JSONValue.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    std::optional<JSONValue> unique;
    fuzz::refusedOnlyByDocumentedErrors([&] { unique = parseJSONWithUniqueKeys(fuzz::text(data, size)); });
    fuzz::check(value || !unique, "a money reply was read where the text is refused");
    fuzz::check(!unique || *unique == *value, "a money reply was read as another tree");
    if (!value) return 0;

    std::string written;
    const bool writable = fuzz::refusedOnlyByDocumentedErrors([&] { written = value->write(); });
    fuzz::check(writable, "a tree read from text cannot be written");
    std::optional<JSONValue> reread;
    fuzz::refusedOnlyByDocumentedErrors([&] { reread = JSONValue::parse(written); });
    fuzz::check(reread.has_value(), "written text cannot be read back");
    fuzz::check(*reread == *value, "the tree read back differs from the tree written");
    fuzz::check(reread->write() == written, "writing the tree read back gives other text");
    // The accessors never fail on any case of value.
    (void)value->double_();
    (void)value->int64();
    (void)(*value)["channel"];
    return 0;
}
