#pragma once

// Case mapping of ASCII letters only, for protocol words, hex digits and addresses. It never reads the
// process locale (which a toolkit may change at start-up, and under which std::tolower may map other
// bytes); every byte outside A-Z and a-z is left as it is. Also the reading of a stored count written
// as plain decimal digits.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

constexpr char asciiLowercased(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowercased(c);
    return out;
}

constexpr char asciiUppercased(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiUppercased(c);
    return out;
}

// A hexadecimal digit in either case, whatever the locale.
constexpr bool isASCIIHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when the texts are equal once their ASCII letters are lower-cased ("WebSocket", "websocket").
constexpr bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLowercased(a[i]) != asciiLowercased(b[i])) return false;
    }
    return true;
}

// One to twenty ASCII digits, the whole text, within 64 bits; no sign, no blank, nothing else.
inline std::optional<std::uint64_t> asciiDecimalDigits(std::string_view text) noexcept {
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace veltrane
