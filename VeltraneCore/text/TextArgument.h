#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace veltrane {

// One value handed to a formatted catalog text: a text, inserted as it stands (never read as a
// format), or an integer, inserted as its decimal digits with a leading minus sign when negative.
// It refers to the caller's text, so it lives only for the call it is passed to.
class TextArgument {
public:
    TextArgument(std::string_view text) : value_(text) {}
    TextArgument(const std::string& text) : value_(std::string_view(text)) {}
    TextArgument(const char* text) : value_(std::string_view(text)) {}

    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char> &&
                 !std::same_as<Integer, char8_t> && !std::same_as<Integer, char16_t> &&
                 !std::same_as<Integer, char32_t> && !std::same_as<Integer, wchar_t>)
    TextArgument(Integer integer) {
        if constexpr (std::is_signed_v<Integer>) {
            value_ = static_cast<std::int64_t>(integer);
        } else {
            value_ = static_cast<std::uint64_t>(integer);
        }
    }

    bool isInteger() const { return !std::holds_alternative<std::string_view>(value_); }

    // Appends the argument's text: the text itself, or the integer's decimal digits.
    void appendTo(std::string& out) const;

private:
    std::variant<std::string_view, std::int64_t, std::uint64_t> value_;
};

} // namespace veltrane
