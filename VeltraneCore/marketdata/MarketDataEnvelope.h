#pragma once

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/L2BookReading.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace veltrane {

// Reads the unsigned integers that the venue and the provider write either as JSON numbers or as
// decimal strings.
struct MarketDataWireInteger {
    MarketDataWireInteger() = delete;

    // A JSON integer of 0 or more, or a string of one or more ASCII digits (leading zeros allowed)
    // whose value fits 64 unsigned bits; absent for everything else (signs, blanks, points, floating
    // point numbers even when whole, booleans, null, arrays, objects). Never throws.
    static std::optional<std::uint64_t> unsigned_(const JSONValue& value) noexcept;
};

// Where a message stands in its source's own ordering. Block-ordered (individual-order) sources set
// the block height; no source sets a sequence, and no valid envelope carries one.
struct MarketDataCursor {
    std::optional<std::uint64_t> blockHeight;
    std::optional<std::uint64_t> sequence;

    // Keys "blockHeight" and "sequence", JSON integers of 0 or more, each left out when absent.
    static MarketDataCursor fromJSON(const JSONValue& value);
    // Throws JSONError unwritable for a value above the signed 64-bit range, which a JSON integer of
    // this system cannot carry exactly.
    JSONValue toJSON() const;

    bool operator==(const MarketDataCursor&) const = default;
};

// The receipt facts of one message. Only valid stamps exist: the constructor and the JSON reader
// require an exchange time of 0 or more, a receipt uptime that is finite and 0 or more, and an
// ordinal of 1 or more, and throw MarketDataContractError invalidEnvelope otherwise.
class MarketDataStamp {
public:
    MarketDataStamp(std::int64_t exchangeMilliseconds, double receiptUptime, boost::uuids::uuid connectionID,
                    std::uint64_t receiptOrdinal, std::optional<MarketDataCursor> cursor = std::nullopt);

    std::int64_t exchangeMilliseconds() const noexcept { return exchangeMilliseconds_; }
    double receiptUptime() const noexcept { return receiptUptime_; }
    const boost::uuids::uuid& connectionID() const noexcept { return connectionID_; }
    std::uint64_t receiptOrdinal() const noexcept { return receiptOrdinal_; }
    const std::optional<MarketDataCursor>& cursor() const noexcept { return cursor_; }

    // Keys "exchangeMilliseconds", "receiptUptime", "connectionID", "receiptOrdinal", "cursor" (left
    // out when absent).
    static MarketDataStamp fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const MarketDataStamp&) const = default;

private:
    std::int64_t exchangeMilliseconds_;
    double receiptUptime_;
    boost::uuids::uuid connectionID_;
    std::uint64_t receiptOrdinal_;
    std::optional<MarketDataCursor> cursor_;
};

// The content of one message, in one of four source-specific forms.
struct MarketDataPayload {
    struct L2Snapshot {
        OrderBook book;
        // The book's values and rows as its decoder checked it (CheckedL2Book::of(book, 20)), handed on
        // so that the book reducer does not read and build them again; absent when read back from JSON.
        // Derived from the book alone, so neither compared nor written.
        std::optional<CheckedL2Book> checked;
        bool operator==(const L2Snapshot& other) const { return book == other.book; }
    };
    struct WebL2Delta {
        JSONValue delta;
        bool operator==(const WebL2Delta&) const = default;
    };
    struct NodeL4Block {
        JSONValue block;
        bool operator==(const NodeL4Block&) const = default;
    };
    struct ProviderL4Block {
        JSONValue block;
        bool operator==(const ProviderL4Block&) const = default;
    };

    std::variant<L2Snapshot, WebL2Delta, NodeL4Block, ProviderL4Block> value;

    static MarketDataPayload l2Snapshot(OrderBook book) { return {L2Snapshot{std::move(book), std::nullopt}}; }
    // `checked` must be CheckedL2Book::of(book, 20).
    static MarketDataPayload l2Snapshot(OrderBook book, CheckedL2Book checked) {
        return {L2Snapshot{std::move(book), std::move(checked)}};
    }
    static MarketDataPayload webL2Delta(JSONValue delta) { return {WebL2Delta{std::move(delta)}}; }
    static MarketDataPayload nodeL4Block(JSONValue block) { return {NodeL4Block{std::move(block)}}; }
    static MarketDataPayload providerL4Block(JSONValue block) { return {ProviderL4Block{std::move(block)}}; }

    // One key naming the case ("l2Snapshot", "webL2Delta", "nodeL4Block", "quicknodeL4Block") whose
    // value is {"_0": carried value}. Keys naming no case are ignored; any other number of case keys
    // than one fails with JSONError "Invalid number of keys found, expected one.".
    static MarketDataPayload fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const MarketDataPayload&) const = default;
};

// One normalised market-data message. Only consistent envelopes exist: the constructor and the JSON
// reader check, in order, the schema version (unsupportedSchema), that market and source are on one
// network (mismatchedSource), and that the payload fits the source, the reset flag, the grouping and
// the stamp (invalidEnvelope). Consumers never check these facts again.
class MarketDataEnvelope {
public:
    static constexpr std::int64_t kSchemaVersion = 1;

    MarketDataEnvelope(MarketKey market, MarketDataSourceDescriptor source, MarketDataStamp stamp, bool resetsState,
                       MarketDataPayload payload, BookGrouping grouping, std::int64_t schemaVersion = kSchemaVersion);

    std::int64_t schemaVersion() const noexcept { return kSchemaVersion; }
    const MarketKey& market() const noexcept { return market_; }
    const MarketDataSourceDescriptor& source() const noexcept { return source_; }
    const MarketDataStamp& stamp() const noexcept { return stamp_; }
    BookGrouping grouping() const noexcept { return grouping_; }
    bool resetsState() const noexcept { return resetsState_; }
    const MarketDataPayload& payload() const noexcept { return payload_; }
    // The payload moved out, for the one consumer that reduces it; the envelope is left without it.
    MarketDataPayload takePayload() && { return std::move(payload_); }

    // Reads "market", "source", "stamp", "resetsState", "payload", "grouping" and "schemaVersion" in
    // this order, then validates as the constructor does.
    static MarketDataEnvelope fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const MarketDataEnvelope&) const = default;

private:
    MarketKey market_;
    MarketDataSourceDescriptor source_;
    MarketDataStamp stamp_;
    BookGrouping grouping_;
    bool resetsState_;
    MarketDataPayload payload_;
};

// Where a prepared book came from: its envelope without the payload.
struct MarketBookProvenance {
    MarketKey market;
    MarketDataSourceDescriptor source;
    MarketDataStamp stamp;
    BookGrouping grouping = BookGrouping::full;
    bool resetsState = false;

    static MarketBookProvenance of(const MarketDataEnvelope& envelope) {
        return {envelope.market(), envelope.source(), envelope.stamp(), envelope.grouping(), envelope.resetsState()};
    }

    bool operator==(const MarketBookProvenance&) const = default;
};

} // namespace veltrane
