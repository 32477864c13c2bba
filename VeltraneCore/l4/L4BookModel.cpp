#include "l4/L4BookModel.h"

#include <bit>
#include <cstring>

#include "support/Address.h"
#include "support/OrderValidationError.h"
#include "support/ReviewDecimal.h"
#include "support/Unicode.h"

namespace veltrane {

namespace {

const char* describe(L4BookError::Case c) {
    switch (c) {
    case L4BookError::Case::snapshotRequired: return "L4 book: snapshot required";
    case L4BookError::Case::invalidOrder: return "L4 book: invalid order";
    case L4BookError::Case::duplicateOrder: return "L4 book: duplicate order";
    case L4BookError::Case::unknownOrder: return "L4 book: unknown order";
    case L4BookError::Case::identityChanged: return "L4 book: order identity changed";
    case L4BookError::Case::invalidWatermark: return "L4 book: invalid watermark";
    case L4BookError::Case::capacityExceeded: return "L4 book: capacity exceeded";
    case L4BookError::Case::arithmeticOverflow: return "L4 book: arithmetic overflow";
    case L4BookError::Case::crossedBook: return "L4 book: crossed book";
    case L4BookError::Case::invalidPayload: return "L4 book: invalid payload";
    }
    return "L4 book: error";
}

// The code point that starts at `at` (well-formed UTF-8 is assumed).
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    case 1: return byte(0);
    case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
               (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// White space and line breaks: the space separators, the C0 controls tab to carriage return, next
// line, and the line and paragraph separators.
bool isWhitespaceOrNewline(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The bytes of a validated owner. Every change of a block names its owner, so the digits are read
// eight at a time: a digit's low four bits, plus 9 for a letter (bit 6 set), is its value; pairs of
// values are then packed into bytes.
L4OwnerKey ownerKeyOf(const std::string& user) noexcept {
    static_assert(std::endian::native == std::endian::little);
    L4OwnerKey bytes{};
    for (std::size_t chunk = 0; chunk < 5; ++chunk) {
        std::uint64_t x = 0;
        std::memcpy(&x, user.data() + 2 + 8 * chunk, sizeof x);
        const std::uint64_t digits = (x & 0x0F0F0F0F0F0F0F0FULL) + ((x >> 6) & 0x0101010101010101ULL) * 9;
        std::uint64_t packed = ((digits << 4) | (digits >> 8)) & 0x00FF00FF00FF00FFULL;
        packed = (packed | (packed >> 8)) & 0x0000FFFF0000FFFFULL;
        packed |= packed >> 16;
        const auto four = static_cast<std::uint32_t>(packed);
        std::memcpy(bytes.data() + 4 * chunk, &four, sizeof four);
    }
    return bytes;
}

} // namespace

L4BookError::L4BookError(Case c) : Error(describe(c)), case_(c) {}

bool isValidL4Coin(std::string_view coin) noexcept {
    if (coin.empty() || coin.size() > 128 || !isValidUTF8(coin)) {
        return false;
    }
    const auto firstByte = static_cast<unsigned char>(coin.front());
    const std::size_t firstLength = firstByte < 0x80 ? 1 : utf8SequenceLength(coin, 0);
    if (isWhitespaceOrNewline(decodeAt(coin, 0, firstLength))) {
        return false;
    }
    std::size_t lastStart = coin.size() - 1;
    while (lastStart > 0 && (static_cast<unsigned char>(coin[lastStart]) & 0xC0) == 0x80) {
        --lastStart;
    }
    return !isWhitespaceOrNewline(decodeAt(coin, lastStart, coin.size() - lastStart));
}

Decimal L4Decimal::nonnegative(std::string_view text) {
    if (text.size() > 128) {
        throw L4BookError::invalidOrder();
    }
    // Significant characters: without points, leading and trailing zeros.
    std::size_t first = 0;
    std::size_t last = text.size();
    const auto skippable = [](char c) { return c == '0' || c == '.'; };
    while (first < last && skippable(text[first])) {
        ++first;
    }
    while (last > first && skippable(text[last - 1])) {
        --last;
    }
    std::size_t significant = 0;
    for (std::size_t i = first; i < last; ++i) {
        significant += text[i] != '.';
    }
    if (significant > static_cast<std::size_t>(Decimal::precision)) {
        throw L4BookError::invalidOrder();
    }
    Decimal value;
    try {
        value = ReviewDecimal::parse(text);
    } catch (const OrderValidationError&) {
        throw L4BookError::invalidOrder();
    }
    if (value.isNaN() || value.sign() < 0) {
        throw L4BookError::invalidOrder();
    }
    return value;
}

std::string_view rawValue(L4OrderIdentity::Side side) noexcept {
    return side == L4OrderIdentity::Side::bid ? "B" : "A";
}

std::optional<L4OrderIdentity::Side> parseL4Side(std::string_view text) noexcept {
    if (text == "B") {
        return L4OrderIdentity::Side::bid;
    }
    if (text == "A") {
        return L4OrderIdentity::Side::ask;
    }
    return std::nullopt;
}

L4OrderIdentity::L4OrderIdentity(std::uint64_t oid, std::string_view user, std::string_view coin, Side side,
                                 std::string_view price)
    : oid_(oid), side_(side) {
    if (oid == 0 || !Address::isValid(user) || !isValidL4Coin(coin)) {
        throw L4BookError::invalidOrder();
    }
    user_.assign(user);
    for (char& c : user_) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    ownerKey_ = ownerKeyOf(user_);
    price_ = L4Decimal::nonnegative(price);
    if (price_.sign() <= 0) {
        throw L4BookError::invalidOrder();
    }
    priceHash_ = price_.hashValue();
    coin_.assign(coin);
    rawPrice_.assign(price);
}

L4Order::L4Order(L4OrderIdentity identity, std::string_view size)
    : identity_(std::move(identity)), size_(L4Decimal::nonnegative(size)) {
    if (size_.sign() <= 0) {
        throw L4BookError::invalidOrder();
    }
    rawSize_.assign(size);
}

L4OrderChange L4OrderChange::update(L4OrderIdentity identity, std::string_view remainingSize) {
    const Decimal size = L4Decimal::nonnegative(remainingSize);
    return L4OrderChange(Kind::update, L4Order(L4Order::Trusted{}, std::move(identity), std::string(remainingSize), size));
}

L4OrderChange L4OrderChange::remove(L4OrderIdentity identity) {
    return L4OrderChange(Kind::remove, L4Order(L4Order::Trusted{}, std::move(identity), std::string(), Decimal()));
}

bool L4OrderChange::operator==(const L4OrderChange& other) const {
    if (kind_ != other.kind_) {
        return false;
    }
    return kind_ == Kind::remove ? identity() == other.identity() : order_ == other.order_;
}

L4BookUpdate::L4BookUpdate(std::string coin, std::uint64_t height, std::int64_t time, bool snapshot,
                           std::vector<L4OrderChange> changes)
    : coin_(std::move(coin)), height_(height), time_(time), snapshot_(snapshot), changes_(std::move(changes)) {
    if (!isValidL4Coin(coin_) || time_ < 0) {
        throw L4BookError::invalidPayload();
    }
    for (const L4OrderChange& change : changes_) {
        if (change.identity().coin() != coin_) {
            throw L4BookError::invalidPayload();
        }
    }
}

} // namespace veltrane
