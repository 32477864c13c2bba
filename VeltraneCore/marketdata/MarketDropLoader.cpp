/*
 * Turns the texts of a drop into references in two passes: the count and every size are checked
 * first, so nothing is parsed while a later item may still be too large.
 */
#include "VeltraneCore/marketdata/MarketDropLoader.h"

#include "VeltraneCore/marketdata/MarketDragPayload.h"

namespace veltrane {

namespace {

template <class Text>
std::vector<MarketReference> loadItems(std::span<const Text> items) {
    // The limit is inclusive: 32 items pass and 33 fail.
    if (items.empty() || items.size() > MarketDropLoader::kMaximumItems) throw MarketDropLoader::Failure::invalidItems();
    for (const Text& item : items) {
        if (std::string_view(item).size() > MarketDropLoader::kMaximumItemBytes) {
            throw MarketDropLoader::Failure::invalidItems();
        }
    }
    std::vector<MarketReference> references;
    references.reserve(items.size());
    for (const Text& item : items) {
        try {
            references.push_back(MarketDragPayload::fromJSON(JSONValue::parse(std::string_view(item))).reference);
        } catch (const JSONError&) {
            // Only JSON errors become invalidItems; other exceptions pass on unchanged.
            throw MarketDropLoader::Failure::invalidItems();
        }
    }
    // Repeated items stay repeated here; MarketReference::resolve drops the repeats.
    return references;
}

} // namespace

std::vector<MarketReference> MarketDropLoader::load(std::span<const std::string> items) { return loadItems(items); }
std::vector<MarketReference> MarketDropLoader::load(std::span<const std::string_view> items) { return loadItems(items); }

} // namespace veltrane
