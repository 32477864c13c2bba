// The venue's record decoders: pushed socket messages, the typed records of replies and messages, and
// the market catalog parsers. The input is one message's bytes. Every decoder is tried on the message,
// on its "data" member and on their array elements; a record decoded from the message must survive its
// own JSON form unchanged.

#include "FuzzSupport.h"
#include "support/JSONValue.h"
#include "venue/AccountState.h"
#include "venue/AssetContext.h"
#include "venue/Candle.h"
#include "venue/Fill.h"
#include "venue/Market.h"
#include "venue/OpenOrder.h"
#include "venue/OrderBook.h"
#include "venue/Position.h"
#include "venue/SocketMessage.h"
#include "venue/Trade.h"
#include "venue/VeltraneAPI.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using veltrane::JSONValue;

template <class Record>
void decodeAndRoundTrip(const JSONValue& value) {
    std::optional<Record> record;
    veltrane::fuzz::refusedOnlyByDocumentedErrors([&] { record = Record::fromJSON(value); });
    if (!record) return;
    std::optional<Record> again;
    veltrane::fuzz::refusedOnlyByDocumentedErrors([&] { again = Record::fromJSON(record->toJSON()); });
    veltrane::fuzz::check(again.has_value(), "a record's own JSON form does not decode");
    veltrane::fuzz::check(*again == *record, "a record's own JSON form decodes as another record");
}

void decodeEveryRecord(const JSONValue& value) {
    decodeAndRoundTrip<veltrane::AccountState>(value);
    decodeAndRoundTrip<veltrane::AssetContext>(value);
    decodeAndRoundTrip<veltrane::Candle>(value);
    decodeAndRoundTrip<veltrane::Fill>(value);
    decodeAndRoundTrip<veltrane::Market>(value);
    decodeAndRoundTrip<veltrane::OpenOrder>(value);
    decodeAndRoundTrip<veltrane::OrderBook>(value);
    decodeAndRoundTrip<veltrane::Position>(value);
    decodeAndRoundTrip<veltrane::Trade>(value);
    veltrane::fuzz::refusedOnlyByDocumentedErrors([&] { (void)veltrane::SocketMessage::fromJSON(value); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)SocketMessage::decode(fuzz::bytes(data, size)); });

    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;

    std::vector<JSONValue> candidates{*value, (*value)["data"]};
    for (std::size_t i = 0, outer = candidates.size(); i < outer; ++i) {
        const auto elements = candidates[i].array();
        candidates.insert(candidates.end(), elements.begin(), elements.begin() + std::min<std::ptrdiff_t>(elements.size(), 8));
    }
    for (const JSONValue& candidate : candidates) decodeEveryRecord(candidate);

    // The catalog parsers take several replies: here the elements of one array.
    const auto replies = value->array();
    if (replies.size() >= 2) {
        fuzz::refusedOnlyByDocumentedErrors([&] { (void)VeltraneAPI::parseCatalog(replies[0], replies[1]); });
    }
    if (replies.size() >= 3) {
        fuzz::refusedOnlyByDocumentedErrors(
            [&] { (void)VeltraneAPI::parseDXM3Markets(replies[0], replies[1], replies[2]); });
    }
    return 0;
}
