#include "VeltraneApp/book/DepthFlashState.h"

#include "VeltraneCore/support/PowersOfTen.h"

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

// Stagger order by phase index: neighbouring rows start far apart, and the pattern repeats every ten.
constexpr std::array<int, 10> kStagger = {0, 8, 4, 3, 2, 5, 7, 1, 9, 6};

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Parts of up to this many significant digits are held as 64-bit integers.
constexpr std::size_t kNumericDigits = 19;

static_assert(kNumericDigits == kLargestPowerOfTen64);
constexpr const auto& kPowersOfTen = kPowersOfTen64;

enum class Form { number, other, unreadable };

// Reads a plain text (one or more digits, optionally a point and one or more digits) into its two
// parts, in one pass. `other` for a plain text whose parts do not fit, and for any other text.
template <class Number>
Form readPlain(std::string_view text, Number& number) noexcept {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::uint64_t whole = 0;
    std::size_t significant = 0;
    std::size_t i = 0;
    for (; i < size && isDigit(data[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(data[i] - '0');
        if (significant == 0 && digit == 0) continue; // a leading zero
        whole = whole * 10 + digit;
        ++significant;
    }
    if (i == 0) return Form::other;
    bool fits = significant <= kNumericDigits;
    std::uint64_t fraction = 0;
    std::size_t place = 0;
    if (i < size) {
        if (data[i] != '.' || i + 1 == size) return Form::other;
        for (++i; i < size; ++i) {
            const char d = data[i];
            if (!isDigit(d)) return Form::other;
            if (place < kNumericDigits) {
                fraction = fraction * 10 + static_cast<std::uint64_t>(d - '0');
                ++place;
            } else if (d != '0') {
                fits = false; // a digit beyond the 19th place
            }
        }
    }
    if (!fits) return Form::other;
    number.whole = whole;
    number.fraction = fraction * kPowersOfTen[kNumericDigits - place];
    return Form::number;
}

// Orders two shortest plain texts by value: more integer digits is larger; with as many, the texts
// compare character by character (the point sorts below every digit, and a shorter fraction that is
// a prefix of a longer one is the smaller value).
bool textBelow(std::string_view a, std::string_view b) noexcept {
    const std::size_t aInteger = std::min(a.find('.'), a.size());
    const std::size_t bInteger = std::min(b.find('.'), b.size());
    if (aInteger != bInteger) return aInteger < bInteger;
    return a < b;
}

} // namespace

void DepthFlashState::PriceSet::clear() noexcept {
    numbers_.clear();
    numbersSorted_ = true;
    texts_.clear();
    negatives_.clear();
}

bool DepthFlashState::PriceSet::add(std::string_view text) {
    Number number;
    if (readPlain(text, number) == Form::number) {
        if (numbersSorted_ && !numbers_.empty() && number < numbers_.back()) numbersSorted_ = false;
        numbers_.push_back(number);
        return true;
    }
    const auto value = Decimal::parse(text);
    if (!value || value->isNaN()) return false;
    if (value->sign() < 0) {
        negatives_.push_back(*value);
        return true;
    }
    // The shortest plain text of a value names it; one that fits the parts is held as a number.
    std::string canonical = value->canonicalText();
    if (readPlain(canonical, number) == Form::number) {
        if (numbersSorted_ && !numbers_.empty() && number < numbers_.back()) numbersSorted_ = false;
        numbers_.push_back(number);
    } else {
        texts_.push_back(std::move(canonical));
    }
    return true;
}

void DepthFlashState::PriceSet::index() {
    if (!numbersSorted_) std::sort(numbers_.begin(), numbers_.end());
    numbersSorted_ = true;
    std::sort(texts_.begin(), texts_.end(), textBelow);
}

std::optional<bool> DepthFlashState::PriceSet::lookup(std::string_view text) const {
    Number number;
    std::string canonical;
    if (readPlain(text, number) != Form::number) {
        const auto value = Decimal::parse(text);
        if (!value || value->isNaN()) return std::nullopt;
        if (value->sign() < 0) return std::find(negatives_.begin(), negatives_.end(), *value) != negatives_.end();
        canonical = value->canonicalText();
        if (readPlain(canonical, number) != Form::number) {
            return std::binary_search(texts_.begin(), texts_.end(), canonical, textBelow);
        }
    }
    return std::binary_search(numbers_.begin(), numbers_.end(), number);
}

bool DepthFlashState::PriceSet::contains(const Decimal& price) const {
    if (price.isNaN()) return false;
    return lookup(price.canonicalText()).value_or(false);
}

double DepthFlashState::delay(std::int64_t phase) noexcept {
    const std::int64_t index = ((phase % 10) + 10) % 10;
    return kStagger[static_cast<std::size_t>(index)] * kStaggerStep;
}

void DepthFlashState::reset() noexcept {
    previousPrices_.reset();
    bids_.clear();
    asks_.clear();
}

void DepthFlashState::collectPrices(const OrderBook& book, PriceSet& into) {
    into.clear();
    // Bids run from the best (highest) price down and asks from the best (lowest) up, so bids read
    // backwards followed by asks are usually in order already and need no sort.
    const auto bids = book.bids();
    for (auto level = bids.rbegin(); level != bids.rend(); ++level) into.add(level->px);
    for (const BookLevel& level : book.asks()) into.add(level.px);
    into.index();
}

void DepthFlashState::flashSide(std::span<const BookLevel> levels, std::map<std::int64_t, Pulse>& pulses,
                                std::int64_t visibleLimit, double now, bool fromDeepest) const {
    const std::int64_t n = std::min(static_cast<std::int64_t>(levels.size()), std::max<std::int64_t>(visibleLimit, 0));
    pulses.erase(pulses.lower_bound(n), pulses.end());
    for (std::int64_t i = 0; i < n; ++i) {
        // An unreadable price never flashes; a known one never does either, whatever its size did.
        const auto known = previousPrices_->lookup(levels[static_cast<std::size_t>(i)].px);
        if (!known || *known) continue;
        const auto existing = pulses.find(i);
        if (existing != pulses.end() && existing->second.isRunning(now)) continue;
        pulses[i] = Pulse{now, delay(fromDeepest ? n - 1 - i : i)};
    }
}

void DepthFlashState::update(const std::optional<OrderBook>& book, BookGrouping grouping, std::int64_t visibleLimit,
                             double now) {
    if (!book) {
        reset();
        coin_.reset();
        grouping_.reset();
        return;
    }
    if (!coin_ || *coin_ != book->coin || !grouping_ || *grouping_ != grouping) {
        reset();
        coin_ = book->coin;
        grouping_ = grouping;
    }
    collectPrices(*book, spare_);
    if (previousPrices_) {
        flashSide(book->bids(), bids_, visibleLimit, now, false);
        // The ask side's stagger counts from the deepest visible ask.
        flashSide(book->asks(), asks_, visibleLimit, now, true);
        std::swap(*previousPrices_, spare_);
    } else {
        previousPrices_ = std::move(spare_);
        spare_ = PriceSet();
    }
}

} // namespace veltrane
