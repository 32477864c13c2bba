#pragma once

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

// A price-level book's numbers, read once, and its display rows, built once from them. The first stage
// that checks a snapshot makes it; the book reducer keeps it, so that neither the texts are read nor the
// rows built a second time for the same book.
struct L2BookReading {
    static constexpr std::size_t kMaximumDecimalTextBytes = 128;
    static constexpr std::uint8_t kPriceRead = 1;
    static constexpr std::uint8_t kSizeRead = 2;
    static constexpr std::uint8_t kBothRead = kPriceRead | kSizeRead;

    // What each level's texts read as, parallel to the book's sides (zero where a text did not read).
    std::array<std::vector<DepthPresentation::LevelValues>, 2> values;
    // Per level, whether its price (bit 0) and size (bit 1) texts read.
    std::array<std::vector<std::uint8_t>, 2> read;
    // Levels with a text that did not read.
    std::size_t unread = 0;

    // The values of every level of `book` (a book of any number of sides reads its first two).
    static L2BookReading valuesOf(const OrderBook& book);

    // The rows of `book`, whose texts `reading` holds: `limit` per side in size units, from the values when
    // every text read and from the texts otherwise. The same rows and the same refusals as
    // DepthPresentation(book, limit, false, allowsUnknownOrderCounts).
    static DepthPresentation rowsOf(const OrderBook& book, const L2BookReading& reading, std::int64_t limit,
                                    bool allowsUnknownOrderCounts);

    // A decimal text of at most 128 bytes in the strict form (digits, optionally a point and digits),
    // held exactly and above zero, in the form Decimal::parse gives it; absent otherwise.
    static std::optional<Decimal> positive(std::string_view text) noexcept {
        Decimal value;
        if (!readPositive(text, value)) {
            return std::nullopt;
        }
        return value;
    }
    // The same into `out` (left as it was when the text is refused). Inline for the short texts of every
    // book, and written straight into `out`: a decimal built elsewhere and copied in would be read back
    // before its parts are stored.
    static bool readPositive(std::string_view text, Decimal& out) noexcept {
        // The digits, leading zeros included, as the coefficient while they fit in 19 digits.
        std::uint64_t digits = 0;
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
        }
        if (i == 0) {
            return false;
        }
        std::size_t fraction = 0;
        if (i < text.size()) {
            if (text[i] != '.') {
                return false;
            }
            const std::size_t first = ++i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
                ++i;
            }
            if (i == first || i != text.size()) {
                return false;
            }
            fraction = i - first;
        }
        if (text.size() - (fraction > 0 ? 1 : 0) > 19) {
            return readLong(text, out);
        }
        // What the reader holds for such a text: every digit in the coefficient and the fraction's
        // length as the negative exponent.
        if (digits == 0) {
            return false;
        }
        out = Decimal::ofStoredForm(false, digits, -static_cast<int>(fraction));
        return true;
    }

    bool operator==(const L2BookReading&) const = default;

private:
    // A text in the strict form of more than 19 digits, read by Decimal::parse.
    static bool readLong(std::string_view text, Decimal& out) noexcept;
};

// A snapshot book checked as the reducer takes it: its reading and its rows (every order count known).
struct CheckedL2Book {
    L2BookReading reading;
    DepthPresentation rows;

    // Reads `book` and builds its rows, `limit` per side; refuses as DepthPresentation(book, limit, false,
    // false) does.
    static CheckedL2Book of(const OrderBook& book, std::int64_t limit);

    bool operator==(const CheckedL2Book&) const = default;
};

} // namespace veltrane
