/*
 * Appends an argument to the caller's string, copying text unchanged or writing an integer's
 * digits through a stack buffer.
 */
#include "VeltraneCore/text/TextArgument.h"

#include <charconv>

namespace veltrane {

void TextArgument::appendTo(std::string& out) const {
    if (const auto* text = std::get_if<std::string_view>(&value_)) {
        out.append(*text);
        return;
    }
    // Decimal digits from to_chars: no locale, no grouping.
    char digits[24];
    // No 64-bit value needs more than 20 characters, so to_chars cannot run out of room.
    const auto result = std::holds_alternative<std::int64_t>(value_)
                            ? std::to_chars(digits, digits + sizeof digits, std::get<std::int64_t>(value_))
                            : std::to_chars(digits, digits + sizeof digits, std::get<std::uint64_t>(value_));
    out.append(digits, result.ptr);
}

} // namespace veltrane
