#include "marketdata/L2BookReading.h"

#include <span>
#include <string>

namespace veltrane {

std::optional<Decimal> L2BookReading::positive(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaximumDecimalTextBytes) {
        return std::nullopt;
    }
    // The digits, leading zeros included, as the coefficient while they fit in 19 digits.
    std::uint64_t digits = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    std::size_t fraction = 0;
    if (i < text.size()) {
        if (text[i] != '.') {
            return std::nullopt;
        }
        const std::size_t first = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
        }
        if (i == first || i != text.size()) {
            return std::nullopt;
        }
        fraction = i - first;
    }
    if (text.size() - (fraction > 0 ? 1 : 0) <= 19) {
        // What the reader holds for such a text: every digit in the coefficient and the fraction's
        // length as the negative exponent.
        if (digits == 0) {
            return std::nullopt;
        }
        return Decimal::ofStoredForm(false, digits, -static_cast<int>(fraction));
    }
    DecimalStatus status;
    const std::optional<Decimal> value = Decimal::parse(text, &status);
    // More than 38 significant digits would be held rounded: refused like any text it cannot keep.
    if (!value || value->isNaN() || status.inexact || value->sign() <= 0) {
        return std::nullopt;
    }
    return value;
}

L2BookReading L2BookReading::valuesOf(const OrderBook& book) {
    L2BookReading reading;
    for (std::size_t side = 0; side < 2 && side < book.levels.size(); ++side) {
        const std::vector<BookLevel>& levels = book.levels[side];
        reading.values[side].reserve(levels.size());
        reading.read[side].reserve(levels.size());
        for (const BookLevel& level : levels) {
            const std::optional<Decimal> price = positive(level.px);
            const std::optional<Decimal> size = positive(level.sz);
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
    DepthPresentation rows = L2BookReading::rowsOf(book, reading, limit, false);
    return CheckedL2Book{std::move(reading), std::move(rows)};
}

} // namespace veltrane
