// The items of a market drop, as any program on the desktop may offer them under our content type.
// The input is split at 0x1E bytes into items. Reading either refuses the whole drop with its one
// error or gives one reference per item, each of which writes and reads back as itself.

#include "VeltraneCore/marketdata/MarketDragPayload.h"
#include "VeltraneCore/marketdata/MarketDropLoader.h"
#include "fuzz/FuzzSupport.h"

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\x1e') {
            items.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<MarketReference> references;
    bool refused = false;
    try {
        references = MarketDropLoader::load(std::span<const std::string_view>(items));
    } catch (const MarketDropLoader::Failure&) {
        refused = true;
    } catch (const std::exception&) {
        fuzz::fail("the loader let another error out");
    }
    if (refused) return 0;
    fuzz::check(references.size() == items.size(), "a reference per item");
    for (const MarketReference& reference : references) {
        std::optional<MarketDragPayload> again;
        fuzz::refusedOnlyByDocumentedErrors([&] {
            again = MarketDragPayload::fromJSON(JSONValue::parse(MarketDragPayload{reference}.toJSONText()));
        });
        fuzz::check(again.has_value() && again->reference == reference, "a reference does not read back as itself");
    }
    return 0;
}
