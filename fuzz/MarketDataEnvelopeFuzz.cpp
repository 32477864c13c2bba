// The market-data envelope's JSON form: refused only with the contract's or JSON's errors; an envelope
// that decodes obeys the rules again when written and read back, and is equal to itself read back.

#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;
    std::optional<MarketDataEnvelope> envelope;
    fuzz::refusedOnlyByDocumentedErrors([&] { envelope = MarketDataEnvelope::fromJSON(*value); });
    if (envelope) {
        std::optional<MarketDataEnvelope> again;
        // Writing may refuse only an unsigned value a JSON integer cannot carry exactly.
        fuzz::refusedOnlyByDocumentedErrors([&] { again = MarketDataEnvelope::fromJSON(JSONValue::parse(envelope->toJSON().write())); });
        if (again) fuzz::check(*again == *envelope, "an envelope reads back as another envelope");
    }
    fuzz::refusedOnlyByDocumentedErrors([&] { MarketDataStamp::fromJSON(*value); });
    fuzz::refusedOnlyByDocumentedErrors([&] { MarketKey::fromJSON(*value); });
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)MarketDataWireInteger::unsigned_(*value); });
    return 0;
}
