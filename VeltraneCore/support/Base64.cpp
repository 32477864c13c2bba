/*
 * Converts between bytes and Base64 through a 24-bit number per group: three bytes on one side,
 * four 6-bit values on the other. Decoding stops at the first bad character and returns no partial
 * result.
 */
#include "VeltraneCore/support/Base64.h"

namespace veltrane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const bool two = i + 1 < bytes.size();
        const bool three = i + 2 < bytes.size();
        // Missing bytes count as zero bits: the single byte 0x4D gives n = 0x4D0000, sextets 19
        // and 16, so "TQ==".
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (two ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                (three ? std::uint32_t(bytes[i + 2]) : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += two ? kAlphabet[(n >> 6) & 63] : '=';
        out += three ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::optional<Bytes> bytesFromBase64(std::string_view text) {
    // Empty text passes and gives empty bytes, not nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int v;
            // Elsewhere "=" falls through to sextet, which refuses it with -1.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v = 0;
            } else {
                // So "TQ=A" is refused at its last character.
                v = padding > 0 ? -1 : sextet(c); // nothing may follow padding
                if (v < 0) return std::nullopt;
            }
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        // Each "=" drops one byte: "TQ==" gives only 0x4D. The casts keep the low eight bits.
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace veltrane
