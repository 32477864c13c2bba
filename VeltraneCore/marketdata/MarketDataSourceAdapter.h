#pragma once

#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane {

// The gate between raw streamed JSON and the market-data contract, for one subscription on one
// connection. It recognises the form the subscribed source sends, validates its shape (applying it is
// the book's job), keeps only what belongs to the subscribed coin, stamps it with the receipt time,
// the connection and the next receipt ordinal, and builds the envelope. A plain value owned by its
// stream.
//
// Forms by source: publicL2 and publicFastL2 send a whole order book; webIncrementalL2 sends {"s": book},
// {"u": delta} or {"c": Base64 of a raw-deflated delta}; nodeL4 sends {"block_number", "block_time",
// "events"}; the provider's L4 source sends {"height", "time", "diffs", "snapshot"}. A member whose value
// is null counts as absent.
class MarketDataSourceAdapter {
public:
    MarketDataSourceAdapter(MarketDataSubscription subscription, boost::uuids::uuid connectionID)
        : subscription_(std::move(subscription)), connectionID_(connectionID) {}

    const MarketDataSubscription& subscription() const noexcept { return subscription_; }
    const boost::uuids::uuid& connectionID() const noexcept { return connectionID_; }
    // The receipt ordinal of the last envelope produced; 0 before the first.
    std::uint64_t ordinal() const noexcept { return ordinal_; }

    // One message and its receipt time (seconds on the receipt clock). On success the ordinal has grown
    // by one; a failure changes nothing. Throws MarketDataContractError: invalidPayload for a form the
    // source does not send or a malformed field (an L4 block fails whole when any entry is malformed,
    // even one of another coin), mismatchedMarket for an L2 book of another coin, invalidEnvelope for an
    // exhausted ordinal, a negative exchange time or a receipt time that is negative or not finite; the
    // book decoder's, the depth check's, the inflater's and the JSON reader's own errors pass on
    // unchanged, as do the envelope's.
    MarketDataEnvelope decode(const JSONValue& message, double receivedAt);
    // The same for a whole book already read from its message (OrderBook::fromL2BookMessage): what
    // decode() gives for the book's JSON. Only publicL2 and publicFastL2 send a book so; for any other
    // source it throws invalidPayload and changes nothing.
    MarketDataEnvelope decode(OrderBook book, double receivedAt);

    // The milliseconds since 1970 of a node block time: ISO 8601 internet date-time text with optional
    // fractional seconds, in universal time ("Z" is appended when it does not end in one), rounded to
    // the nearest millisecond with halves away from zero. Absent when the value is not such a text.
    static std::optional<std::int64_t> nodeTime(const JSONValue& value) noexcept;

private:
    // Stamps a decoded payload with the next ordinal and builds its envelope.
    MarketDataEnvelope envelopeOf(std::int64_t exchangeMilliseconds, std::optional<MarketDataCursor> cursor,
                                  bool resetsState, MarketDataPayload payload, double receivedAt);

    MarketDataSubscription subscription_;
    boost::uuids::uuid connectionID_;
    std::uint64_t ordinal_ = 0;
};

} // namespace veltrane
