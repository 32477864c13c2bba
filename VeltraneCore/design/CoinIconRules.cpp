/*
 * Screens coin symbols, builds logo addresses and picks placeholder letters. A symbol is meant to
 * pass the validity check before an address is built from it, because the address builder encodes
 * bytes without judging them. The placeholder has no such precondition and copes with empty or
 * malformed text. Nothing is kept between calls; the settings store is only read.
 */
#include "VeltraneCore/design/CoinIconRules.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/Unicode.h"

namespace veltrane {
namespace {

bool isAllowedPunctuation(UChar32 c) { return c == '-' || c == '_' || c == '.' || c == ':'; }

// Letters, marks and digits of any script (general categories L*, M* and N*).
bool isAlphanumeric(UChar32 c) {
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isSegmentByteKept(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
           b == '.' || b == ':';
}

std::string firstCharacter(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // Malformed text takes the copying path, so the returned character is repaired text; valid
    // text is sliced by the byte offset where its first cluster ends.
    if (!isValidUTF8(text)) {
        // Shown anyway, with the broken bytes replaced.
        const auto clusters = graphemeClusters(text);
        return clusters.empty() ? std::string() : clusters.front();
    }
    const auto ends = graphemeClusterEnds(text);
    return std::string(text.substr(0, ends.empty() ? text.size() : ends.front()));
}

} // namespace

bool isValidCoinIconSymbol(std::string_view symbol) {
    if (symbol.empty() || !isValidUTF8(symbol)) {
        return false;
    }
    std::size_t scalars = 0;
    std::int32_t at = 0;
    // U8_NEXT walks with 32-bit signed offsets, so a text whose size does not fit is refused
    // rather than checked only in part.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(symbol.size(), INT32_MAX));
    if (static_cast<std::size_t>(length) != symbol.size()) {
        return false;
    }
    while (at < length) {
        UChar32 c = 0;
        // Moves `at` past one whole scalar and yields a negative value for an ill-formed sequence,
        // so the loop advances by 1 to 4 bytes for valid text.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(symbol.data()), at, length, c);
        if (c < 0 || !(isAlphanumeric(c) || isAllowedPunctuation(c))) {
            return false;
        }
        ++scalars;
    }
    // Every character holds at least one scalar, so only a longer run of scalars needs counting.
    return scalars <= kCoinIconSymbolMaxLength || graphemeClusterEnds(symbol).size() <= kCoinIconSymbolMaxLength;
}

std::string coinLogoAddress(std::string_view baseAddress, std::string_view symbol) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (!baseAddress.empty() && baseAddress.back() == '/') {
        baseAddress.remove_suffix(1);
    }
    std::string address(baseAddress);
    address += "/coins/";
    for (const char ch : symbol) {
        // Unsigned before the shift: a negative char would index `hex` out of range. The byte 0xC3
        // gives 12 and 3, hence "%C3".
        const auto b = static_cast<unsigned char>(ch);
        if (isSegmentByteKept(b)) {
            address += ch;
        } else {
            address += '%';
            address += hex[b >> 4];
            address += hex[b & 0x0F];
        }
    }
    address += ".svg";
    return address;
}

std::string coinLogoBaseAddress(const SettingsStore& settings) {
    auto stored = settings.string(kCoinLogoBaseAddressKey);
    if (!stored || stored->empty()) {
        return std::string(kDefaultCoinLogoBaseAddress);
    }
    return std::move(*stored);
}

std::string coinIconPlaceholderText(std::string_view symbol) {
    std::string_view last;
    std::size_t start = 0;
    // Remembers the latest non-empty part, so "abc:XYZ:" yields "XYZ" although it ends in a colon.
    // With `<=` a start just past a final colon is still a valid, empty search.
    while (start <= symbol.size()) {
        const auto colon = symbol.find(':', start);
        const auto end = colon == std::string_view::npos ? symbol.size() : colon;
        if (end > start) {
            last = symbol.substr(start, end - start);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    // A symbol of colons alone leaves `last` empty, so ":::" shows ":".
    return firstCharacter(last.empty() ? symbol : last);
}

} // namespace veltrane
