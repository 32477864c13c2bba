#include "VeltraneCore/l4/L4BookModel.h"

#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/Unicode.h"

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

#if defined(__SSE2__) && defined(__x86_64__)
// Sixteen digits at `from` as eight bytes, or false when one of them is no hexadecimal digit. A byte
// with its high bit set is below every bound in the signed comparisons, so it is neither a digit
// (0x30..0x39) nor, with 0x20 set, a letter (0x61..0x66). A digit's value is its low four bits, a
// letter's those plus 9; each pair of values is then one byte, the first value its high half.
[[gnu::always_inline]] inline bool readSixteenDigits(const char* from, std::uint64_t& eight) noexcept {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) {
        return false;
    }
    const __m128i values =
        _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
    // In each 16-bit lane the first digit is the low byte: it becomes the high half of the lane's byte.
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4),
                                       _mm_srli_epi16(values, 8));
    eight = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
    return true;
}
#endif

// Reads the owner's 20 bytes when `user` is "0x" and 40 hexadecimal digits of either case (what
// Address::isValid accepts); false for anything else. Every change of a block names its owner, so the
// digits are checked and read many at a time.
//
// The bytes are written straight into `bytes` (false leaves it partly written): a key built aside and
// copied would be read back in one wide load over the narrow stores that made it, which the processor
// cannot forward.
bool readOwnerKey(std::string_view user, L4OwnerKey& bytes) noexcept {
    if (user.size() != 42 || user[0] != '0' || user[1] != 'x') {
        return false;
    }
#if defined(__SSE2__) && defined(__x86_64__)
    // Digits 0..15 and 16..31, then 24..39, whose first half was read already: every load stays
    // inside the owner's 42 characters.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t last = 0;
    if (!readSixteenDigits(user.data() + 2, first) || !readSixteenDigits(user.data() + 18, second) ||
        !readSixteenDigits(user.data() + 26, last)) {
        return false;
    }
    std::memcpy(bytes.data(), &first, sizeof first);
    std::memcpy(bytes.data() + 8, &second, sizeof second);
    const auto tail = static_cast<std::uint32_t>(last >> 32);
    std::memcpy(bytes.data() + 16, &tail, sizeof tail);
#else
    // Eight digits at a time in a word. Checked: no byte has its high bit set; then, with each byte
    // below 0x80, adding 0x80 - k sets a byte's high bit exactly when it is at least k, with no carry
    // into the next byte; a digit lies in 0x30..0x39, a letter (with 0x20 set) in 0x61..0x66. Read: a
    // digit's low four bits, plus 9 for a letter (bit 6 set), is its value; pairs of values are then
    // packed into bytes.
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto atLeast = [](std::uint64_t x, std::uint64_t k) { return x + (0x80 - k) * kOnes; };
    for (std::size_t chunk = 0; chunk < 5; ++chunk) {
        std::uint64_t x = 0;
        std::memcpy(&x, user.data() + 2 + 8 * chunk, sizeof x);
        if (x & kHigh) {
            return false;
        }
        const std::uint64_t digit = atLeast(x, 0x30) & ~atLeast(x, 0x3A);
        const std::uint64_t lower = x | (0x20 * kOnes);
        const std::uint64_t letter = atLeast(lower, 0x61) & ~atLeast(lower, 0x67);
        if (((digit | letter) & kHigh) != kHigh) {
            return false;
        }
        const std::uint64_t digits = (x & 0x0F0F0F0F0F0F0F0FULL) + ((x >> 6) & kOnes) * 9;
        std::uint64_t packed = ((digits << 4) | (digits >> 8)) & 0x00FF00FF00FF00FFULL;
        packed = (packed | (packed >> 8)) & 0x0000FFFF0000FFFFULL;
        packed |= packed >> 16;
        const auto four = static_cast<std::uint32_t>(packed);
        std::memcpy(bytes.data() + 4 * chunk, &four, sizeof four);
    }
#endif
    return true;
}

// Plain ASCII that neither starts nor ends with white space or a line break: the coins of a feed.
bool isCleanASCII(std::string_view text) noexcept {
    unsigned char all = 0;
    for (const char c : text) {
        all |= static_cast<unsigned char>(c);
    }
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    return (all & 0x80) == 0 && !blank(text.front()) && !blank(text.back());
}

} // namespace

L4BookError::L4BookError(Case c) : Error(describe(c)), case_(c) {}

bool isValidL4Coin(std::string_view coin) noexcept {
    if (coin.empty() || coin.size() > 128) {
        return false;
    }
    if (isCleanASCII(coin)) {
        return true;
    }
    if (!isValidUTF8(coin)) {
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

namespace {

// The feed's texts are nearly all digits with at most one point between digits, and at most 19 digits:
// such a text reads in one pass to what the general way below gives for it (every digit in the
// coefficient, the exponent minus the fraction's length). False for anything else, which is left to
// the general way.
[[gnu::always_inline]] inline bool readPlainNonnegative(std::string_view text, std::uint64_t& coefficient,
                                                      int& exponent) noexcept {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    std::uint64_t value = 0;
    int digits = 0;
    int fraction = -1;
    for (const char c : text) {
        const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
        if (digit <= 9) {
            value = value * 10 + digit;
            ++digits;
            fraction += fraction >= 0 ? 1 : 0;
        } else if (c == '.' && fraction < 0 && digits > 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (fraction == 0 || digits > 19) {
        return false;
    }
    coefficient = value;
    exponent = fraction < 0 ? 0 : -fraction;
    return true;
}

// The reader's general way: the digit limits, then the strict grammar.
[[gnu::noinline]] Decimal generalNonnegative(std::string_view text) {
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

// The decimal is made in the caller's place: a copy of one built here would be read back in pieces
// other than those it was written in, which the processor cannot forward from its stores. Inline in the
// builders of a change, which read two texts per change.
[[gnu::always_inline]] inline Decimal readNonnegative(std::string_view text) {
    std::uint64_t coefficient = 0;
    int exponent = 0;
    if (readPlainNonnegative(text, coefficient, exponent)) [[likely]] {
        return Decimal::ofStoredForm(false, coefficient, exponent);
    }
    return generalNonnegative(text);
}

} // namespace

Decimal L4Decimal::nonnegative(std::string_view text) {
    return readNonnegative(text);
}

bool L4Decimal::isPlain(std::string_view text) noexcept {
    std::uint64_t coefficient = 0;
    int exponent = 0;
    return readPlainNonnegative(text, coefficient, exponent);
}

std::string_view rawValue(L4OrderIdentity::Side side) noexcept {
    return side == L4OrderIdentity::Side::bid ? "B" : "A";
}

L4OrderIdentity::L4OrderIdentity(std::uint64_t oid, std::string_view user, std::string_view coin, Side side,
                                 std::string_view price)
    : L4OrderIdentity(L4ChangeFields{L4OrderChange::Kind::remove, oid, user, coin, side, price, {}}) {}

// The texts and the price are made where they stay (a refused identity throws them away); every
// refusal is the same error, whichever field is looked at first.
L4OrderIdentity::L4OrderIdentity(const L4ChangeFields& fields)
    : oid_(fields.oid), coin_(fields.coin), side_(fields.side), rawPrice_(fields.price),
      price_(readNonnegative(fields.price)) {
    if (fields.oid == 0 || !readOwnerKey(fields.user, ownerKey_) || (!fields.coinIsValid && !isValidL4Coin(fields.coin))) {
        throw L4BookError::invalidOrder();
    }
    if (price_.sign() <= 0) {
        throw L4BookError::invalidOrder();
    }
    priceHash_ = l4PriceHash(price_);
}

std::string L4OrderIdentity::user() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(42, '0');
    text[1] = 'x';
    for (std::size_t i = 0; i < ownerKey_.size(); ++i) {
        text[2 + 2 * i] = kDigits[ownerKey_[i] >> 4];
        text[3 + 2 * i] = kDigits[ownerKey_[i] & 0x0F];
    }
    return text;
}

L4Order::L4Order(L4OrderIdentity identity, std::string_view size)
    : identity_(std::move(identity)), size_(L4Decimal::nonnegative(size)) {
    if (size_.sign() <= 0) {
        throw L4BookError::invalidOrder();
    }
    rawSize_.assign(size);
}

L4Order::L4Order(const L4ChangeFields& fields)
    : identity_(fields),
      rawSize_(fields.kind == L4OrderChange::Kind::remove ? std::string_view() : fields.size),
      size_(fields.kind == L4OrderChange::Kind::remove ? Decimal() : readNonnegative(fields.size)) {
    if (fields.kind == L4OrderChange::Kind::new_ && size_.sign() <= 0) {
        throw L4BookError::invalidOrder();
    }
}

L4OrderChange::L4OrderChange(const L4ChangeFields& fields) : kind_(fields.kind), order_(fields) {}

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
    // Byte by byte: a coin is a few bytes, and a call of memcmp for each change costs more than they.
    const auto sameCoin = [this](const std::string& other) {
        if (other.size() != coin_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < other.size(); ++i) {
            if (other[i] != coin_[i]) {
                return false;
            }
        }
        return true;
    };
    for (const L4OrderChange& change : changes_) {
        if (!sameCoin(change.identity().coin())) {
            throw L4BookError::invalidPayload();
        }
    }
}

L4BookUpdate::L4BookUpdate(OfItsCoin, std::string coin, std::uint64_t height, std::int64_t time, bool snapshot,
                           std::vector<L4OrderChange> changes)
    : coin_(std::move(coin)), height_(height), time_(time), snapshot_(snapshot), changes_(std::move(changes)) {
    if (!isValidL4Coin(coin_) || time_ < 0) {
        throw L4BookError::invalidPayload();
    }
}

} // namespace veltrane
