/*
 * Maps the number styles to their stored names and separators, and rewrites en_US text into a
 * chosen style. Parsing searches the style list through rawValue, so the names are spelled in one
 * place; a new style must enter both that switch and the array, or its stored name will not load
 * again.
 */
#include "VeltraneCore/design/NumberFormattingStyle.h"

namespace veltrane {

std::string_view rawValue(NumberFormattingStyle style) noexcept {
    switch (style) {
    case NumberFormattingStyle::commaDot: return "commaDot";
    case NumberFormattingStyle::dotComma: return "dotComma";
    case NumberFormattingStyle::ungroupedComma: return "ungroupedComma";
    case NumberFormattingStyle::spaceComma: return "spaceComma";
    }
    return "commaDot";
}

std::optional<NumberFormattingStyle> parseNumberFormattingStyle(std::string_view text) noexcept {
    for (NumberFormattingStyle style : allNumberFormattingStyles) {
        if (rawValue(style) == text) return style;
    }
    return std::nullopt;
}

std::string_view groupingSeparator(NumberFormattingStyle style) noexcept {
    switch (style) {
    case NumberFormattingStyle::commaDot: return ",";
    case NumberFormattingStyle::dotComma: return ".";
    case NumberFormattingStyle::ungroupedComma: return "";
    case NumberFormattingStyle::spaceComma: return " ";
    }
    return ",";
}

std::string_view decimalSeparator(NumberFormattingStyle style) noexcept {
    return style == NumberFormattingStyle::commaDot ? "." : ",";
}

std::string render(NumberFormattingStyle style, std::string_view text) {
    if (style == NumberFormattingStyle::commaDot) return std::string(text);
    const std::string_view grouping = groupingSeparator(style);
    const std::string_view decimal = decimalSeparator(style);
    std::string out;
    out.reserve(text.size());
    // Going byte by byte cannot split a character, because UTF-8 multi-byte sequences hold no
    // ASCII bytes. "1,234.5" becomes "1.234,5" in dotComma and "1234,5" in ungroupedComma, whose
    // grouping mark is empty.
    for (char c : text) {
        if (c == '.') {
            out.append(decimal);
        } else if (c == ',') {
            out.append(grouping);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace veltrane
