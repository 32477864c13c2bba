#include "VeltraneCore/marketdata/DepthPresentation.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/support/PowersOfTen.h"
#include "VeltraneCore/text/l10n/DepthPresentation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <span>
#include <string_view>

namespace veltrane {

namespace {

[[noreturn]] void refuse(std::string text) { throw APIError::malformed(std::move(text)); }

// One or more ASCII digits, optionally a point and one or more digits; no sign, exponent or blank.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    const std::size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i != fraction && i == text.size();
}

// A plain decimal text whose value is above zero.
std::optional<Decimal> positiveDecimal(std::string_view text) {
    if (!isPlainDecimal(text)) return std::nullopt;
    const auto value = Decimal::parse(text);
    if (!value || value->isNaN() || value->sign() <= 0) return std::nullopt;
    return value;
}

// Fraction digits of a plain decimal text; absent for any other text.
std::optional<std::int64_t> fractionDigits(std::string_view text) {
    if (!isPlainDecimal(text)) return std::nullopt;
    const std::size_t point = text.find('.');
    return point == std::string_view::npos ? 0 : static_cast<std::int64_t>(text.size() - point - 1);
}

// The stored form of a value above zero (or zero) whose coefficient fits in 64 bits. The rows' sums and
// products of such values are worked out on these forms with the rules of Decimal (an exact sum at the
// smaller exponent, a product at the sum of the exponents), so that nothing but the rows' own numbers
// becomes a decimal; anything beyond them leaves the work to Decimal.
struct Small {
    std::uint64_t coefficient = 0;
    int exponent = 0;

    Decimal decimal() const noexcept { return Decimal::ofStoredForm(false, coefficient, exponent); }
};

bool smallOf(const Decimal& value, Small& out) noexcept {
    const unsigned __int128 coefficient = value.coefficient();
    if (value.isNaN() || value.sign() < 0 || (coefficient >> 64) != 0) return false;
    out = Small{static_cast<std::uint64_t>(coefficient), value.exponent()};
    return true;
}

constexpr const auto& kPowers = kPowersOfTen64;

// Both coefficients at the smaller exponent, when they still fit in 64 bits there.
bool aligned(const Small& a, const Small& b, std::uint64_t& ca, std::uint64_t& cb, int& exponent) noexcept {
    const int d = a.exponent - b.exponent;
    if (d > 19 || d < -19) return false;
    ca = a.coefficient;
    cb = b.coefficient;
    exponent = std::min(a.exponent, b.exponent);
    if (d > 0) return !__builtin_mul_overflow(ca, kPowers[static_cast<std::size_t>(d)], &ca);
    if (d < 0) return !__builtin_mul_overflow(cb, kPowers[static_cast<std::size_t>(-d)], &cb);
    return true;
}

bool add(const Small& a, const Small& b, Small& out) noexcept {
    std::uint64_t ca = 0;
    std::uint64_t cb = 0;
    int exponent = 0;
    if (!aligned(a, b, ca, cb, exponent) || __builtin_add_overflow(ca, cb, &out.coefficient)) return false;
    out.exponent = exponent;
    return true;
}

bool multiply(const Small& a, const Small& b, Small& out) noexcept {
    const int exponent = a.exponent + b.exponent;
    if (exponent < Decimal::minExponent || exponent > Decimal::maxExponent ||
        __builtin_mul_overflow(a.coefficient, b.coefficient, &out.coefficient)) {
        return false;
    }
    out.exponent = exponent;
    return true;
}

bool less(const Small& a, const Small& b, bool& result) noexcept {
    std::uint64_t ca = 0;
    std::uint64_t cb = 0;
    int exponent = 0;
    if (!aligned(a, b, ca, cb, exponent)) return false;
    result = ca < cb;
    return true;
}

// Decimal::toDouble, with its way for coefficients of at most 53 bits and exponents within 22 inline:
// the same division or multiplication of two exact doubles, so the same double.
constexpr std::array<double, 23> kExactPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double of coefficient x 10^exponent when both are exact doubles (the way Decimal takes), false
// otherwise.
inline bool exactDouble(unsigned __int128 magnitude, int exponent, double& out) noexcept {
    if (magnitude > (static_cast<unsigned __int128>(1) << 53) || exponent < -22 || exponent > 22) return false;
    const double digits = static_cast<double>(static_cast<std::uint64_t>(magnitude));
    out = exponent >= 0 ? digits * kExactPowers[static_cast<std::size_t>(exponent)]
                        : digits / kExactPowers[static_cast<std::size_t>(-exponent)];
    return true;
}

inline double toDouble(const Decimal& value) {
    double result = 0;
    if (value.isNaN() || !exactDouble(value.coefficient(), value.exponent(), result)) {
        return value.toDouble();
    }
    return value.sign() < 0 ? -result : result;
}

// The rows of one side from read values on the small forms alone: false, with `out` to be discarded,
// as soon as a value or a result leaves them or a level would be refused (the general way then builds
// the rows again, or refuses). `best` is set to the first level's price, `priceDecimals` to the most
// fraction digits of the side's prices (each read price's exponent), and each row's fraction to the
// double of its total, for the depth bars' scale.
bool smallSideRows(std::span<const BookLevel> levels, std::span<const DepthPresentation::LevelValues> values,
                   bool ascending, std::size_t kept, bool allowsUnknownOrderCounts,
                   std::vector<DepthPresentation::Row>& out, std::optional<Decimal>& best, std::int64_t& priceDecimals) {
    priceDecimals = 0;
    Small running;
    Small runningQuote;
    Small previous;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const BookLevel& level = levels[index];
        Small price;
        Small size;
        if (!smallOf(values[index].price, price) || !smallOf(values[index].size, size) || price.coefficient == 0 ||
            size.coefficient == 0) {
            return false;
        }
        if (!(level.n > 0 || (level.n == 0 && allowsUnknownOrderCounts)) || price.exponent > 0) return false;
        priceDecimals = std::max<std::int64_t>(priceDecimals, -price.exponent);
        if (index == 0) {
            best = values[index].price;
        } else {
            bool ordered = false;
            if (!(ascending ? less(previous, price, ordered) : less(price, previous, ordered)) || !ordered) return false;
        }
        previous = price;
        if (index < kept) {
            Small product;
            if (!add(running, size, running) || !multiply(price, size, product) ||
                !add(runningQuote, product, runningQuote)) {
                return false;
            }
            // Written in place into rows made together up front: a row built aside and copied in would
            // be read back before its parts are stored.
            DepthPresentation::Row& row = out[index];
            row.id = static_cast<std::int64_t>(index);
            row.level = level;
            row.total = running.decimal();
            row.quoteSize = product.decimal();
            row.quoteTotal = runningQuote.decimal();
            if (!exactDouble(running.coefficient, running.exponent, row.fraction)) row.fraction = row.total.toDouble();
        }
    }
    return true;
}

// The rows of one side, built where they stay: each number is read once (or taken from `values`, when
// given) and carried on to the running total and the quote amounts of its row. Checks every level,
// beyond `limit` too; returns the price of the first level.
std::optional<Decimal> sideRows(std::span<const BookLevel> levels, std::span<const DepthPresentation::LevelValues> values,
                                bool ascending, std::int64_t limit, bool allowsUnknownOrderCounts,
                                std::vector<DepthPresentation::Row>& out, bool& totalsInFractions,
                                std::optional<std::int64_t>& priceDecimals) {
    totalsInFractions = false;
    priceDecimals.reset();
    out.clear();
    const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(levels.size())));
    out.reserve(kept);
    const bool read = !values.empty();
    std::optional<Decimal> best;
    if (read) {
        out.resize(kept);
    }
    std::int64_t decimals = 0;
    if (read && smallSideRows(levels, values, ascending, kept, allowsUnknownOrderCounts, out, best, decimals)) {
        totalsInFractions = true;
        priceDecimals = decimals;
        return best;
    }
    out.clear();
    best.reset();
    Decimal running;
    Decimal previous;
    // Absent from the first product or sum that is not exact down.
    bool quoteExact = true;
    Decimal runningQuote;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const BookLevel& level = levels[index];
        Decimal price;
        Decimal size;
        if (read) {
            price = values[index].price;
            size = values[index].size;
        } else {
            const auto parsedPrice = positiveDecimal(level.px);
            if (!parsedPrice) refuse(L10n::DepthPresentation::invalidOrderBookNumber());
            const auto parsedSize = positiveDecimal(level.sz);
            if (!parsedSize) refuse(L10n::DepthPresentation::invalidOrderBookNumber());
            price = *parsedPrice;
            size = *parsedSize;
        }
        if (!(level.n > 0 || (level.n == 0 && allowsUnknownOrderCounts))) {
            refuse(L10n::DepthPresentation::invalidOrderBookLevelOrdering());
        }
        if (index == 0) {
            best = price;
        } else if (!(ascending ? previous < price : price < previous)) {
            refuse(L10n::DepthPresentation::invalidOrderBookLevelOrdering());
        }
        previous = price;
        if (index < kept) {
            DecimalStatus status;
            running = Decimal::add(running, size, &status);
            if (status.failed()) refuse(L10n::DepthPresentation::orderBookTotalExceedsDecimalPrecision());
            DecimalStatus productStatus;
            const Decimal product = Decimal::multiply(price, size, &productStatus);
            std::optional<Decimal> quoteSize;
            if (productStatus.failed()) {
                quoteExact = false;
            } else {
                quoteSize = product;
                if (quoteExact) {
                    DecimalStatus sumStatus;
                    const Decimal sum = Decimal::add(runningQuote, product, &sumStatus);
                    if (sumStatus.failed()) {
                        quoteExact = false;
                    } else {
                        runningQuote = sum;
                    }
                }
            }
            DepthPresentation::Row& row = out.emplace_back();
            row.id = static_cast<std::int64_t>(index);
            row.level = level;
            row.total = running;
            row.quoteSize = quoteSize;
            if (quoteExact) row.quoteTotal = runningQuote;
        }
    }
    return best;
}

double clampedFraction(double value, double denominator) {
    const double fraction = denominator > 0 ? value / denominator : 0;
    if (!(fraction >= 0)) return 0;
    return std::min(fraction, 1.0);
}

// Measures both sides on one scale: quote totals when asked and every row has one, else sizes. A side
// whose rows hold their totals' doubles as fractions already (`totalsInFractions`) takes them from there.
void scaled(std::vector<DepthPresentation::Row>& bids, std::vector<DepthPresentation::Row>& asks, bool quoteUnits,
            std::array<bool, 2> totalsInFractions = {false, false}) {
    const auto hasQuote = [](const DepthPresentation::Row& row) { return row.quoteTotal.has_value(); };
    const bool quoteBasis = quoteUnits && std::all_of(bids.begin(), bids.end(), hasQuote) &&
                            std::all_of(asks.begin(), asks.end(), hasQuote);
    // With the quote basis every row has its quote total.
    const auto measure = [quoteBasis](const DepthPresentation::Row& row) -> const Decimal& {
        return quoteBasis ? *row.quoteTotal : row.total;
    };
    Decimal denominator;
    if (!bids.empty()) denominator = measure(bids.back());
    if (!asks.empty() && measure(asks.back()) > denominator) denominator = measure(asks.back());
    const double scale = toDouble(denominator);
    for (std::size_t side = 0; side < 2; ++side) {
        const bool held = !quoteBasis && totalsInFractions[side];
        for (auto& row : side == 0 ? bids : asks) {
            row.fraction = clampedFraction(held ? row.fraction : toDouble(measure(row)), scale);
        }
    }
}

} // namespace

struct DepthPresentation::Sides {
    std::array<std::span<const LevelValues>, 2> values;
    std::int64_t limit;
    bool allowsUnknownOrderCounts;
};

DepthPresentation::DepthPresentation(const OrderBook& book, std::int64_t limit, bool quoteUnits,
                                     bool allowsUnknownOrderCounts) {
    build(book, Sides{{}, limit, allowsUnknownOrderCounts}, quoteUnits);
}

DepthPresentation::DepthPresentation(const OrderBook& book, const std::array<std::span<const LevelValues>, 2>& values,
                                     std::int64_t limit, bool quoteUnits, bool allowsUnknownOrderCounts) {
    if (book.levels.size() != 2 || values[0].size() != book.levels[0].size() ||
        values[1].size() != book.levels[1].size()) {
        refuse(L10n::Common::invalidOrderBook());
    }
    // A side without levels reads nothing either way.
    build(book, Sides{values, limit, allowsUnknownOrderCounts}, quoteUnits);
}

void DepthPresentation::build(const OrderBook& book, const Sides& sides, bool quoteUnits) {
    const std::int64_t limit = sides.limit;
    if (book.time < 0 || limit < 0 || book.levels.size() != 2) {
        refuse(L10n::Common::invalidOrderBook());
    }
    std::array<bool, 2> totalsInFractions{};
    std::array<std::optional<std::int64_t>, 2> readDecimals;
    const std::optional<Decimal> bestBid = sideRows(book.levels[0], sides.values[0], false, limit,
                                                    sides.allowsUnknownOrderCounts, bids_, totalsInFractions[0], readDecimals[0]);
    const std::optional<Decimal> bestAsk = sideRows(book.levels[1], sides.values[1], true, limit,
                                                    sides.allowsUnknownOrderCounts, asks_, totalsInFractions[1], readDecimals[1]);
    for (std::size_t side = 0; side < 2; ++side) {
        if (readDecimals[side]) {
            priceDecimals_ = std::max(priceDecimals_, *readDecimals[side]);
            continue;
        }
        const std::vector<BookLevel>& levels = book.levels[side];
        const std::span<const LevelValues> values = sides.values[side];
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // A read price of fewer than 20 digits holds its text's fraction length as its exponent.
            if (!values.empty() && (values[i].price.coefficient() >> 64) == 0 && values[i].price.exponent() <= 0) {
                priceDecimals_ = std::max<std::int64_t>(priceDecimals_, -values[i].price.exponent());
            } else if (const auto digits = fractionDigits(levels[i].px)) {
                priceDecimals_ = std::max(priceDecimals_, *digits);
            }
        }
    }
    if (bestBid && bestAsk) {
        if (*bestAsk < *bestBid) refuse(L10n::DepthPresentation::crossedOrInvalidOrderBook());
        DecimalStatus status;
        const Decimal spread = Decimal::subtract(*bestAsk, *bestBid, &status);
        if (status.failed()) refuse(L10n::DepthPresentation::crossedOrInvalidOrderBook());
        spread_ = spread;
    }
    scaled(bids_, asks_, quoteUnits, totalsInFractions);
}

DepthPresentation DepthPresentation::visible(std::int64_t limit, bool quoteUnits) const {
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    DepthPresentation result;
    result.bids_.assign(bids_.begin(), bids_.begin() + static_cast<std::ptrdiff_t>(std::min(kept, bids_.size())));
    result.asks_.assign(asks_.begin(), asks_.begin() + static_cast<std::ptrdiff_t>(std::min(kept, asks_.size())));
    result.spread_ = spread_;
    result.priceDecimals_ = priceDecimals_;
    scaled(result.bids_, result.asks_, quoteUnits);
    return result;
}

} // namespace veltrane
