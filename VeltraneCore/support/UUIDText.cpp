/*
 * Converts 16-byte identifiers to and from hyphenated hex text and makes random version 4 ones.
 * Both generators draw raw bytes from secureRandomBytes and pass them through version4, which
 * stamps the fixed bits; a failed draw throws, so no identifier is built from an unfilled buffer.
 */
#include "VeltraneCore/support/UUIDText.h"

#include <algorithm>

#include "VeltraneCore/support/SecureRandom.h"


namespace veltrane {

namespace {

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string uuidText(const boost::uuids::uuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Here i counts bytes, not characters: the hyphen before byte 4 lands at character 8, the
        // first place isHyphenPosition names.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[id.data[i] >> 4];
        out += digits[id.data[i] & 0x0f];
    }
    return out;
}

std::optional<boost::uuids::uuid> parseUUIDText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    boost::uuids::uuid id{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        // The first digit of a pair fills the high half and the second is OR-ed in: "A" then "F"
        // gives 0xA0, then 0xAF. Thirty-six characters less four hyphens leave 32 digits, so
        // nibble / 2 stops at 15.
        id.data[nibble / 2] = static_cast<std::uint8_t>(id.data[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    return id;
}

namespace {

boost::uuids::uuid version4(const std::uint8_t* bytes) {
    boost::uuids::uuid id{};
    std::copy(bytes, bytes + 16, id.data);
    // The masks keep the random low bits: 0xFF becomes 0x4F here and 0xBF two bytes on.
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40); // version 4
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3f) | 0x80); // RFC 4122 variant
    return id;
}

} // namespace

boost::uuids::uuid randomUUID() {
    std::uint8_t bytes[16];
    if (!secureRandomBytes(std::span<std::uint8_t>(bytes, 16))) {
        throw SecureRandomError();
    }
    return version4(bytes);
}

std::vector<boost::uuids::uuid> randomUUIDs(std::size_t count) {
    std::vector<std::uint8_t> bytes(count * 16);
    if (!secureRandomBytes(std::span<std::uint8_t>(bytes))) {
        throw SecureRandomError();
    }
    std::vector<boost::uuids::uuid> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ids.push_back(version4(bytes.data() + i * 16));
    return ids;
}

} // namespace veltrane
