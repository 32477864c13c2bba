/*
 * Builds and checks Bech32 texts as lists of 5-bit values. encodeBech32m regroups bytes, gets the
 * checksum from polymod and maps values to characters. For reading, value, verifies and
 * groupsToBytes are separate steps that the caller puts in order.
 */
#include "VeltraneCore/support/Bech32.h"

namespace veltrane::Bech32 {

std::optional<std::uint8_t> value(char c) noexcept {
    const auto at = kAlphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<std::uint8_t>(at);
}

std::uint32_t polymod(std::string_view humanPart, const std::vector<std::uint8_t>& values) {
    static constexpr std::uint32_t generator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t checksum = 1;
    const auto step = [&](std::uint8_t v) {
        const std::uint32_t top = checksum >> 25;
        // Keeps 25 bits before the shift, so the checksum stays within 30 bits, six groups of
        // five.
        checksum = ((checksum & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i) {
            if ((top >> i) & 1) checksum ^= generator[i];
        }
    };
    for (const char c : humanPart) step(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
    step(0);
    for (const char c : humanPart) step(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
    for (const auto v : values) step(v);
    return checksum;
}

bool verifies(std::string_view humanPart, const std::vector<std::uint8_t>& values, std::uint32_t constant) {
    return values.size() >= 6 && polymod(humanPart, values) == constant;
}

// Every group is taken as data, so a checksum must be removed before the call.
std::optional<Bytes> groupsToBytes(const std::vector<std::uint8_t>& groups) {
    Bytes bytes;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const auto group : groups) {
        if (group > 31) return std::nullopt;
        accumulator = (accumulator << 5) | group;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
        }
    }
    // Groups {31, 28} give 0xff with two zero bits left and pass; {31, 29} leaves a set bit and is
    // refused.
    if (bits >= 5 || (accumulator & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::string encodeBech32m(std::string_view humanPart, const Bytes& bytes) {
    std::vector<std::uint8_t> values;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const auto byte : bytes) {
        accumulator = (accumulator << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            values.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 31));
        }
    }
    // Pads the last group with low zero bits: 0xff becomes 31, then 7 << 2 = 28.
    if (bits > 0) values.push_back(static_cast<std::uint8_t>((accumulator << (5 - bits)) & 31));
    std::vector<std::uint8_t> checked = values;
    // Six zeros hold the checksum's place, so that the result XORed with the constant is the value
    // which verifies there.
    checked.insert(checked.end(), 6, 0);
    const std::uint32_t mod = polymod(humanPart, checked) ^ kBech32mConstant;
    std::string text(humanPart);
    text += '1';
    for (const auto v : values) text += kAlphabet[v];
    // Takes the highest five bits first, with shifts from 25 down to 0.
    for (int i = 0; i < 6; ++i) text += kAlphabet[(mod >> (5 * (5 - i))) & 31];
    return text;
}

} // namespace veltrane::Bech32
