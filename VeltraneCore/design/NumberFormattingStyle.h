#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// The user's choice of separators for every number on screen. Formatting always happens in en_US
// ("," groups, "." decimal mark); `render` then swaps in the style's separators.
enum class NumberFormattingStyle { commaDot, dotComma, ungroupedComma, spaceComma };

// Every style, in the order the settings offer them.
inline constexpr std::array<NumberFormattingStyle, 4> allNumberFormattingStyles{
    NumberFormattingStyle::commaDot, NumberFormattingStyle::dotComma, NumberFormattingStyle::ungroupedComma,
    NumberFormattingStyle::spaceComma};

// "commaDot", "dotComma", "ungroupedComma", "spaceComma": the persisted form.
std::string_view rawValue(NumberFormattingStyle style) noexcept;
// The exact raw value (letter case included); anything else gives no style.
std::optional<NumberFormattingStyle> parseNumberFormattingStyle(std::string_view text) noexcept;

// The style's grouping mark: ",", ".", nothing, or one ASCII space.
std::string_view groupingSeparator(NumberFormattingStyle style) noexcept;
// "." for commaDot, "," for every other style.
std::string_view decimalSeparator(NumberFormattingStyle style) noexcept;

// The en_US text with the style's separators: every "." becomes the decimal separator and every ","
// the grouping separator, in one pass over the input so that swapping the two cannot collide. Every
// other character (digits, "-", "$", "%", "E", any non-ASCII text) is copied unchanged.
std::string render(NumberFormattingStyle style, std::string_view text);

} // namespace veltrane
