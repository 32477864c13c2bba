// Price text beside its floor: the formatter every price on screen goes through (the ticket's and the
// market rows' doubles, the book's and the tape's exact decimals with a column's digits, an order row's
// significant digits), and the least any formatter must do for the same text: std::to_chars and the
// grouping marks put in. Same inputs, in the default style ("97,001.5") and in the space-and-comma one
// ("97 001,5").

#include "VeltraneCore/design/NumberDisplay.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace veltrane;

// Prices from large to tiny, so that every digit rule of a price is exercised.
constexpr std::array<double, 8> kPriceTextDoubles = {97001.5, 64123.25, 1234.56, 98.765,
                                                     1.2345,  0.5,      0.0123456, 0.00012345};

// The same prices as the book holds them, each with its column's count of fraction digits.
struct PriceTextColumnPrice {
    Decimal value;
    int decimals;
};

std::array<PriceTextColumnPrice, 8> priceTextDecimals() {
    const std::array<std::pair<std::string_view, int>, 8> texts = {{{"97001.5", 1},
                                                                    {"64123.25", 2},
                                                                    {"1234.56", 2},
                                                                    {"98.765", 3},
                                                                    {"1.2345", 4},
                                                                    {"0.5", 4},
                                                                    {"0.0123456", 7},
                                                                    {"0.00012345", 8}}};
    std::array<PriceTextColumnPrice, 8> prices{};
    for (std::size_t i = 0; i < texts.size(); ++i) prices[i] = {*Decimal::parse(texts[i].first), texts[i].second};
    return prices;
}

// The whole digits with the grouping mark every three, then the decimal mark and the fraction digits.
std::string priceTextGrouped(std::string_view whole, std::string_view fraction, char grouping, char decimal) {
    std::string text;
    text.reserve(whole.size() + whole.size() / 3 + fraction.size() + 2);
    std::size_t start = 0;
    if (!whole.empty() && whole.front() == '-') {
        text.push_back('-');
        start = 1;
    }
    const std::size_t digits = whole.size() - start;
    for (std::size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0) text.push_back(grouping);
        text.push_back(whole[start + i]);
    }
    if (!fraction.empty()) {
        text.push_back(decimal);
        text.append(fraction);
    }
    return text;
}

// A double with the price's digits: fixed notation at the most digits it shows, trailing zeros dropped.
std::string priceTextFloorOfDouble(double value, char grouping, char decimal) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                       NumberDisplay::priceFractionDigits(value));
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t point = text.find('.');
    std::string_view fraction;
    if (point != std::string_view::npos) {
        fraction = text.substr(point + 1);
        while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
        text = text.substr(0, point);
    }
    return priceTextGrouped(text, fraction, grouping, decimal);
}

// A decimal's coefficient as digits, with the decimal mark placed by its exponent and the fraction
// padded to the column's digits.
std::string priceTextFloorOfDecimal(const PriceTextColumnPrice& price, char grouping, char decimal) {
    char buffer[48];
    const auto written =
        std::to_chars(buffer, buffer + 40, static_cast<std::uint64_t>(price.value.coefficient()));
    const int count = static_cast<int>(written.ptr - buffer);
    const int places = -price.value.exponent();
    const int whole = count - places;
    std::string wholeText = whole > 0 ? std::string(buffer, static_cast<std::size_t>(whole)) : std::string("0");
    std::string fraction;
    if (whole >= 0) {
        fraction.assign(buffer + whole, static_cast<std::size_t>(places));
    } else {
        fraction.assign(static_cast<std::size_t>(-whole), '0');
        fraction.append(buffer, static_cast<std::size_t>(count));
    }
    fraction.resize(static_cast<std::size_t>(price.decimals), '0');
    return priceTextGrouped(wholeText, fraction, grouping, decimal);
}

void priceTextOursDouble(benchmark::State& state, NumberFormattingStyle style) {
    const NumberDisplay display{style};
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = display.price(kPriceTextDoubles[i++ & 7]);
        benchmark::DoNotOptimize(text);
    }
}

// The floor is only a floor if it writes the same text.
NumberFormattingStyle priceTextStyle(char grouping) {
    return grouping == ' ' ? NumberFormattingStyle::spaceComma : NumberFormattingStyle::commaDot;
}

void priceTextFloorDouble(benchmark::State& state, char grouping, char decimal) {
    for (const double value : kPriceTextDoubles) {
        if (priceTextFloorOfDouble(value, grouping, decimal) != NumberDisplay{priceTextStyle(grouping)}.price(value)) {
            state.SkipWithError("the floor writes another text");
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = priceTextFloorOfDouble(kPriceTextDoubles[i++ & 7], grouping, decimal);
        benchmark::DoNotOptimize(text);
    }
}

void priceTextOursDecimal(benchmark::State& state, NumberFormattingStyle style) {
    const auto prices = priceTextDecimals();
    const NumberDisplay display{style};
    std::size_t i = 0;
    for (auto _ : state) {
        const PriceTextColumnPrice& price = prices[i++ & 7];
        auto text = display.decimal(price.value, {price.decimals, price.decimals});
        benchmark::DoNotOptimize(text);
    }
}

// An order row's price: every significant digit the decimal has, none added. Its floor is the same
// digits, grouped: the column decimals set to the value's own.
std::array<PriceTextColumnPrice, 8> priceTextOwnDigits() {
    auto prices = priceTextDecimals();
    for (PriceTextColumnPrice& price : prices) price.decimals = -price.value.exponent();
    return prices;
}

void priceTextOursSignificant(benchmark::State& state, NumberFormattingStyle style) {
    const auto prices = priceTextOwnDigits();
    const NumberDisplay display{style};
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = display.significant(prices[i++ & 7].value, {1, 38});
        benchmark::DoNotOptimize(text);
    }
}

void priceTextFloorSignificant(benchmark::State& state, char grouping, char decimal) {
    const auto prices = priceTextOwnDigits();
    for (const PriceTextColumnPrice& price : prices) {
        if (priceTextFloorOfDecimal(price, grouping, decimal) !=
            NumberDisplay{priceTextStyle(grouping)}.significant(price.value, {1, 38})) {
            state.SkipWithError("the floor writes another text");
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = priceTextFloorOfDecimal(prices[i++ & 7], grouping, decimal);
        benchmark::DoNotOptimize(text);
    }
}

void priceTextFloorDecimal(benchmark::State& state, char grouping, char decimal) {
    const auto prices = priceTextDecimals();
    for (const PriceTextColumnPrice& price : prices) {
        if (priceTextFloorOfDecimal(price, grouping, decimal) !=
            NumberDisplay{priceTextStyle(grouping)}.decimal(price.value, {price.decimals, price.decimals})) {
            state.SkipWithError("the floor writes another text");
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = priceTextFloorOfDecimal(prices[i++ & 7], grouping, decimal);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK_CAPTURE(priceTextOursDouble, commaDot, NumberFormattingStyle::commaDot)
    ->Name("PriceText/double/ours/commaDot");
BENCHMARK_CAPTURE(priceTextFloorDouble, commaDot, ',', '.')->Name("PriceText/double/floor/commaDot");
BENCHMARK_CAPTURE(priceTextOursDouble, spaceComma, NumberFormattingStyle::spaceComma)
    ->Name("PriceText/double/ours/spaceComma");
BENCHMARK_CAPTURE(priceTextFloorDouble, spaceComma, ' ', ',')->Name("PriceText/double/floor/spaceComma");
BENCHMARK_CAPTURE(priceTextOursDecimal, commaDot, NumberFormattingStyle::commaDot)
    ->Name("PriceText/decimal/ours/commaDot");
BENCHMARK_CAPTURE(priceTextFloorDecimal, commaDot, ',', '.')->Name("PriceText/decimal/floor/commaDot");
BENCHMARK_CAPTURE(priceTextOursDecimal, spaceComma, NumberFormattingStyle::spaceComma)
    ->Name("PriceText/decimal/ours/spaceComma");
BENCHMARK_CAPTURE(priceTextFloorDecimal, spaceComma, ' ', ',')->Name("PriceText/decimal/floor/spaceComma");
BENCHMARK_CAPTURE(priceTextOursSignificant, commaDot, NumberFormattingStyle::commaDot)
    ->Name("PriceText/significant/ours/commaDot");
BENCHMARK_CAPTURE(priceTextFloorSignificant, commaDot, ',', '.')->Name("PriceText/significant/floor/commaDot");
BENCHMARK_CAPTURE(priceTextOursSignificant, spaceComma, NumberFormattingStyle::spaceComma)
    ->Name("PriceText/significant/ours/spaceComma");
BENCHMARK_CAPTURE(priceTextFloorSignificant, spaceComma, ' ', ',')->Name("PriceText/significant/floor/spaceComma");

} // namespace
