// The source adapter's readers of streamed book messages (node and provider L4 blocks, the venue's
// public and incremental book forms): refused only with documented errors; a message that decodes
// advances the receipt ordinal by exactly one and gives an envelope that reads back equal from its own
// JSON form, while a refused one changes nothing.

#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataSourceAdapter.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "fuzz/FuzzSupport.h"

#include <boost/uuid/uuid.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;
    const MarketKey market(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 0, "BTC");
    boost::uuids::uuid profile{};
    profile.data[0] = 1;
    for (const MarketDataSourceID id : {MarketDataSourceID::nodeL4, MarketDataSourceID::providerL4,
                                        MarketDataSourceID::webIncrementalL2, MarketDataSourceID::publicL2,
                                        MarketDataSourceID::publicFastL2}) {
        MarketDataSourceDescriptor source{id, NetworkEnvironment::mainnet, std::nullopt};
        if (id == MarketDataSourceID::providerL4) source.profileID = profile;
        boost::uuids::uuid connection{};
        connection.data[15] = 7;
        MarketDataSourceAdapter adapter(MarketDataSubscription{market, BookGrouping::full, source}, connection);
        std::optional<MarketDataEnvelope> envelope;
        const bool decoded = fuzz::refusedOnlyByDocumentedErrors([&] { envelope = adapter.decode(*value, 1.5); });
        fuzz::check(adapter.ordinal() == (decoded ? 1u : 0u), "the receipt ordinal moved by other than one success");
        if (!envelope) continue;
        fuzz::check(envelope->stamp().receiptOrdinal() == 1, "the first envelope is not ordinal 1");
        std::optional<MarketDataEnvelope> again;
        // Writing may refuse only an unsigned value a JSON integer cannot carry exactly.
        fuzz::refusedOnlyByDocumentedErrors(
            [&] { again = MarketDataEnvelope::fromJSON(JSONValue::parse(envelope->toJSON().write())); });
        if (again) fuzz::check(*again == *envelope, "an adapter envelope reads back as another envelope");
    }
    (void)MarketDataSourceAdapter::nodeTime((*value)["block_time"]);
    return 0;
}
