/*
 * Reads the price and size texts of a book's first two sides into decimals and builds its display
 * rows from them. valuesOf parses the texts and marks per level which of them read, rowsOf turns
 * that reading into rows, and CheckedL2Book::of runs the two in that order and returns both
 * results.
 */
#include "VeltraneCore/marketdata/L2BookReading.h"

#include <span>
#include <string>

namespace veltrane {

bool L2BookReading::readLong(std::string_view text, Decimal& out) noexcept {
    // Longer texts are refused before the parser runs, and a refusal leaves out as it was.
    if (text.size() > kMaximumDecimalTextBytes) {
        return false;
    }
    DecimalStatus status;
    const std::optional<Decimal> value = Decimal::parse(text, &status);
    // More than 38 significant digits would be held rounded: refused like any text it cannot keep.
    if (!value || value->isNaN() || status.inexact || value->sign() <= 0) {
        return false;
    }
    out = *value;
    return true;
}

L2BookReading L2BookReading::valuesOf(const OrderBook& book) {
    L2BookReading reading;
    // A book with one side leaves the second pair of vectors empty.
    for (std::size_t side = 0; side < 2 && side < book.levels.size(); ++side) {
        const std::vector<BookLevel>& levels = book.levels[side];
        reading.values[side].reserve(levels.size());
        reading.read[side].reserve(levels.size());
        for (const BookLevel& level : levels) {
            const std::optional<Decimal> price = positive(level.px);
            const std::optional<Decimal> size = positive(level.sz);
            // Price "2.5" with size "0" gives mask 1: zero is refused as not positive, so a
            // default Decimal stands in for the size and unread grows by one, as it also would if
            // both texts failed.
            const std::uint8_t read = (price ? kPriceRead : 0) | (size ? kSizeRead : 0);
            reading.values[side].push_back(DepthPresentation::LevelValues{price.value_or(Decimal()), size.value_or(Decimal())});
            reading.read[side].push_back(read);
            if (read != kBothRead) ++reading.unread;
        }
    }
    return reading;
}

DepthPresentation L2BookReading::rowsOf(const OrderBook& book, const L2BookReading& reading, std::int64_t limit,
                                        bool allowsUnknownOrderCounts) {
    // Values stand for the texts only when every text read (and the book has the two sides they are of).
    if (reading.unread != 0 || book.levels.size() != 2) {
        return DepthPresentation(book, limit, false, allowsUnknownOrderCounts);
    }
    using Values = std::span<const DepthPresentation::LevelValues>;
    return DepthPresentation(book, {Values(reading.values[0]), Values(reading.values[1])}, limit, false,
                             allowsUnknownOrderCounts);
}

CheckedL2Book CheckedL2Book::of(const OrderBook& book, std::int64_t limit) {
    L2BookReading reading = L2BookReading::valuesOf(book);
    // Must come before reading is moved, since the rows are made from the vectors it holds.
    DepthPresentation rows = L2BookReading::rowsOf(book, reading, limit, false);
    return CheckedL2Book{std::move(reading), std::move(rows)};
}

} // namespace veltrane
