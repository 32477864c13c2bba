#include "marketdata/DepthPresentation.h"

#include "support/APIError.h"
#include "text/l10n/Common.h"
#include "text/l10n/DepthPresentation.h"

#include <algorithm>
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

// Each number is read once: the kept rows carry their price and size on to the quote amounts.
struct SideRow {
    const BookLevel* level;
    Decimal price;
    Decimal size;
    Decimal total; // running size total
};

struct SideRows {
    std::vector<SideRow> rows;
    std::optional<Decimal> best; // price of the first level
};

// `values`, when given, holds what each level's texts read as; otherwise they are read here.
SideRows rows(std::span<const BookLevel> levels, std::span<const DepthPresentation::LevelValues> values, bool ascending,
              std::int64_t limit, bool allowsUnknownOrderCounts) {
    SideRows side;
    side.rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(levels.size()))));
    const bool read = !values.empty();
    Decimal running;
    std::optional<Decimal> previous;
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
        if (previous && !(ascending ? *previous < price : price < *previous)) {
            refuse(L10n::DepthPresentation::invalidOrderBookLevelOrdering());
        }
        if (!previous) side.best = price;
        previous = price;
        if (static_cast<std::int64_t>(side.rows.size()) < limit) {
            DecimalStatus status;
            running = Decimal::add(running, size, &status);
            if (status.failed()) refuse(L10n::DepthPresentation::orderBookTotalExceedsDecimalPrecision());
            side.rows.push_back(SideRow{&level, price, size, running});
        }
    }
    return side;
}

std::vector<DepthPresentation::Row> quoteAmounts(const SideRows& side) {
    std::vector<DepthPresentation::Row> result;
    result.reserve(side.rows.size());
    std::optional<Decimal> runningQuote = Decimal();
    for (const SideRow& kept : side.rows) {
        // Built where it stays: a row moved in would move its texts once more.
        DepthPresentation::Row& row = result.emplace_back();
        row.id = static_cast<std::int64_t>(result.size() - 1);
        row.level = *kept.level;
        row.total = kept.total;
        DecimalStatus status;
        const Decimal product = Decimal::multiply(kept.price, kept.size, &status);
        if (status.failed()) {
            runningQuote.reset();
        } else {
            row.quoteSize = product;
            if (runningQuote) {
                DecimalStatus sumStatus;
                const Decimal sum = Decimal::add(*runningQuote, product, &sumStatus);
                if (sumStatus.failed()) {
                    runningQuote.reset();
                } else {
                    runningQuote = sum;
                }
            }
        }
        row.quoteTotal = runningQuote;
    }
    return result;
}

double clampedFraction(double value, double denominator) {
    const double fraction = denominator > 0 ? value / denominator : 0;
    if (!(fraction >= 0)) return 0;
    return std::min(fraction, 1.0);
}

// Measures both sides on one scale: quote totals when asked and every row has one, else sizes.
void scaled(std::vector<DepthPresentation::Row>& bids, std::vector<DepthPresentation::Row>& asks, bool quoteUnits) {
    const auto hasQuote = [](const DepthPresentation::Row& row) { return row.quoteTotal.has_value(); };
    const bool quoteBasis = quoteUnits && std::all_of(bids.begin(), bids.end(), hasQuote) &&
                            std::all_of(asks.begin(), asks.end(), hasQuote);
    const auto measure = [quoteBasis](const DepthPresentation::Row& row) {
        return quoteBasis ? row.quoteTotal.value_or(Decimal()) : row.total;
    };
    Decimal denominator;
    if (!bids.empty()) denominator = measure(bids.back());
    if (!asks.empty() && measure(asks.back()) > denominator) denominator = measure(asks.back());
    const double scale = denominator.toDouble();
    for (auto* side : {&bids, &asks}) {
        for (auto& row : *side) {
            row.fraction = clampedFraction(measure(row).toDouble(), scale);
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
    for (const auto& side : book.levels) {
        for (const BookLevel& level : side) {
            if (const auto digits = fractionDigits(level.px)) {
                priceDecimals_ = std::max(priceDecimals_, *digits);
            }
        }
    }
    const SideRows bidRows = rows(book.levels[0], sides.values[0], false, limit, sides.allowsUnknownOrderCounts);
    const SideRows askRows = rows(book.levels[1], sides.values[1], true, limit, sides.allowsUnknownOrderCounts);
    if (bidRows.best && askRows.best) {
        const Decimal bestBid = *bidRows.best;
        const Decimal bestAsk = *askRows.best;
        if (bestAsk < bestBid) refuse(L10n::DepthPresentation::crossedOrInvalidOrderBook());
        DecimalStatus status;
        const Decimal spread = Decimal::subtract(bestAsk, bestBid, &status);
        if (status.failed()) refuse(L10n::DepthPresentation::crossedOrInvalidOrderBook());
        spread_ = spread;
    }
    bids_ = quoteAmounts(bidRows);
    asks_ = quoteAmounts(askRows);
    scaled(bids_, asks_, quoteUnits);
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
