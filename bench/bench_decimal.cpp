/*
 * Times decimal parsing, arithmetic and text output, mostly in pairs: a short everyday value, then
 * one with about 38 digits that strains the number's width. Operands are parsed before the loop,
 * so the arithmetic and text cases do not pay for parsing. Inside the loop each operand passes
 * through DoNotOptimize first, which makes the compiler assume it may have changed; otherwise it
 * could compute the result once and reuse it.
 */
#include "VeltraneCore/support/Decimal.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

namespace {

using veltrane::Decimal;

// The length must stay a power of two that matches the mask in parse: with four entries, "& 3"
// turns index 4 back into 0.
constexpr std::array<std::string_view, 4> kTexts = {"12345.6789", "0.00012", "-98765432.1", "1.5"};

void parse(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        auto value = Decimal::parse(kTexts[i++ & 3]);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(parse);

void parseLong(benchmark::State& state) {
    // 20 digits before the point and 18 after it, 38 in all.
    const std::string_view text = "12345678901234567890.123456789012345678";
    for (auto _ : state) {
        auto value = Decimal::parse(text);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(parseLong);

void add(benchmark::State& state) {
    Decimal a = *Decimal::parse("12345.6789");
    Decimal b = *Decimal::parse("0.00012");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Decimal sum = a + b;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(add);

void addWide(benchmark::State& state) {
    // A 38-digit integer plus a tiny fraction: lining up their decimal points exactly would take
    // more than 50 digits, so this addition cannot follow the same easy path as the short one.
    Decimal a = *Decimal::parse("12345678901234567890123456789012345678");
    Decimal b = *Decimal::parse("0.000000000000000123");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Decimal sum = a + b;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(addWide);

void multiply(benchmark::State& state) {
    // The exact product, 12962.962845, is short, so nothing has to be rounded.
    Decimal a = *Decimal::parse("12345.6789");
    Decimal b = *Decimal::parse("1.05");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Decimal product = a * b;
        benchmark::DoNotOptimize(product);
    }
}
BENCHMARK(multiply);

void multiplyRounded(benchmark::State& state) {
    // Both factors have 38 digits, and their exact product needs 76, with a last digit that is not
    // zero.
    Decimal a = *Decimal::parse("1234567890123456789.0123456789012345678");
    Decimal b = *Decimal::parse("9876543210987654321.0987654321098765432");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Decimal product = a * b;
        benchmark::DoNotOptimize(product);
    }
}
BENCHMARK(multiplyRounded);

void divide(benchmark::State& state) {
    // 10 / 3 has no finite decimal form, so the quotient runs to whatever precision the type
    // keeps.
    Decimal a = *Decimal::parse("10");
    Decimal b = *Decimal::parse("3");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Decimal quotient = a / b;
        benchmark::DoNotOptimize(quotient);
    }
}
BENCHMARK(divide);

void canonicalText(benchmark::State& state) {
    // The input ends in a zero that adds nothing to the value, so the text given is not the
    // shortest one for this number.
    Decimal a = *Decimal::parse("12345.67890");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        auto text = a.canonicalText();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(canonicalText);

void canonicalTextLong(benchmark::State& state) {
    Decimal a = *Decimal::parse("-1234567890123456789.0123456789012345678");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        auto text = a.canonicalText();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(canonicalTextLong);

} // namespace
