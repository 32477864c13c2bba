#pragma once

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/marketdata/L2BookReading.h"
#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The compressed form of an incremental book delta: standard Base64 of a raw deflate stream (no zlib
// or gzip framing). Both the text and what it inflates to are bounded.
struct RawBookDeflate {
    RawBookDeflate() = delete;

    static constexpr std::size_t kMaximumCompressedTextBytes = 262'144;
    static constexpr std::size_t kMaximumInflatedBytes = 262'144;

    // The inflated bytes. Throws APIError malformed "Invalid order book" for text longer than the
    // limit, text that is not padded standard Base64 or decodes to nothing, a stream that is not one
    // complete raw deflate stream covering the whole input, and output beyond the limit.
    static Bytes decode(std::string_view text);
};

// Rebuilds the price-level book of one coin from the venue's incremental feed: snapshots, and deltas
// that replace, add or remove levels between them. Strict: anything it cannot apply exactly is
// refused with APIError malformed "Invalid order book", and the held book is dropped so that only a
// new snapshot restarts it. A plain value: its owner calls it one operation at a time.
class IncrementalOrderBook {
public:
    static constexpr std::size_t kMaximumLevelsPerSide = 20;
    static constexpr std::size_t kMaximumDecimalTextBytes = L2BookReading::kMaximumDecimalTextBytes;

    struct Prepared {
        // Shared with the reducer, never changed once handed out: a later delta writes into a book
        // no result holds any more, and into a copy of its own while one still does.
        std::shared_ptr<const OrderBook> book;
        DepthPresentation depth; // of `book`, 20 rows per side, size units
    };

    explicit IncrementalOrderBook(std::string coin) : coin_(std::move(coin)) {}

    const std::string& coin() const noexcept { return coin_; }
    // A copy of the last accepted book; absent at first and after any failure.
    std::optional<OrderBook> snapshot() const;

    // One message of the incremental book channel: {"s": book}, {"u": delta} or {"c": Base64 of a
    // raw-deflated delta} (a null member counts as absent; exactly one of the three). Returns the new
    // book.
    OrderBook ingest(const JSONValue& message);
    // The same, with the new book's display rows (20 per side, size units).
    Prepared ingestPrepared(const JSONValue& message);

    // A snapshot or web delta payload; the L4 payloads are refused. A snapshot's checked reading, when it
    // carries one, is taken as the book's values and rows instead of reading and building them again.
    Prepared apply(const MarketDataPayload& payload);
    // The same, taking a snapshot's book and checked reading rather than copying them.
    Prepared apply(MarketDataPayload&& payload);

private:
    using LevelValues = DepthPresentation::LevelValues;

    Prepared applyPayload(const MarketDataPayload& payload);
    // Holds `book` from now on; its values and rows are `checked`'s when given, else read and built here.
    Prepared takeSnapshot(OrderBook book, std::optional<CheckedL2Book> checked);
    Prepared applyDelta(const JSONValue& delta);
    // Applies the delta to the held book in place; the caller drops the book when this throws.
    void applyInPlace(const JSONValue& delta);
    struct Change;
    // The side's checked changes written into the held levels of their prices, when each change has
    // one and no level goes for good; false (nothing touched) otherwise.
    bool replacesInPlace(std::size_t side, const std::array<bool, kMaximumLevelsPerSide>& gone,
                         std::span<const Change> list);
    // The display rows of the held book, from the values read where every text was read.
    DepthPresentation depth(bool allowsUnknownOrderCounts) const;
    void drop() noexcept;
    // The held book, to be written: its own copy first while a result still shares it.
    OrderBook& writable();

    std::string coin_;
    std::shared_ptr<OrderBook> snapshot_;
    // The numbers of each held level, read once, parallel to the held book's sides: a snapshot's as it
    // is taken, a delta's levels as they are applied. A level whose price text did not read may not
    // stay through a delta; while any text is unread, a delta's depth reads the texts itself.
    L2BookReading reading_;
    // The merge's output, kept so that each delta reuses its storage.
    std::array<std::vector<BookLevel>, 2> mergedLevels_;
    std::array<std::vector<LevelValues>, 2> mergedValues_;
    std::array<std::vector<std::uint8_t>, 2> mergedRead_;
    // A delta's changes, read and checked before any level is touched: at most 20 per side, kept here
    // rather than allocated (or cleared) per delta. Their texts are the delta's own.
    struct Change {
        Decimal price;
        Decimal size;
        std::string_view px;
        std::string_view sz;
    };
    std::array<std::array<Change, kMaximumLevelsPerSide>, 2> changes_;
};

} // namespace veltrane
