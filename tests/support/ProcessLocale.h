#pragma once

// The process's C locale for a scope's length (all categories, as Qt sets them from the desktop at
// start-up), then back to what it was; and plain number texts for fixtures that are independent of it.

#include <charconv>
#include <clocale>
#include <string>
#include <system_error>

namespace veltrane::test {

// The comma-decimal locale number code is checked under (scripts/install-deps generates it).
inline constexpr const char* kCommaDecimalLocale = "de_DE.UTF-8";

class ScopedProcessLocale {
public:
    explicit ScopedProcessLocale(const char* name) {
        if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedProcessLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

    // Whether the locale exists on this machine and is now the process's.
    bool active() const noexcept { return active_; }

private:
    std::string old_ = "C";
    bool active_ = false;
};

// A double with a point and the given fraction digits ("98.250000" for 98.25 and 6), whatever the
// process locale: what std::to_string would write under the C locale.
inline std::string plainNumber(double value, int fractionDigits = 6) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    if (error != std::errc()) return "nan";
    return std::string(buffer, end);
}

} // namespace veltrane::test
