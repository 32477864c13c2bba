/*
 * Converts bytes to Base58 with a growing list of digits instead of a big-number type; encodeCheck
 * appends its checksum and goes through the same encode.
 */
#include "VeltraneCore/support/Base58.h"

#include <openssl/sha.h>

#include <algorithm>

namespace veltrane::Base58 {

bool isAlphabetText(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

std::string encode(const Bytes& bytes) {
    // Leading zeros add nothing to the number, so they are counted apart; all-zero input leaves
    // digits empty.
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
    // Base-58 digits, least significant first.
    std::vector<std::uint8_t> digits;
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        // Multiplies the number so far by 256 and adds the byte: bytes 1, 0 give {1}, then 256 = 4
        // * 58 + 24 gives {24, 4}, written "5R".
        for (auto& digit : digits) {
            carry += static_cast<unsigned>(digit) << 8;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string text(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += kAlphabet[*it];
    return text;
}

std::string encodeCheck(const Bytes& payload) {
    std::uint8_t first[SHA256_DIGEST_LENGTH];
    std::uint8_t second[SHA256_DIGEST_LENGTH];
    SHA256(payload.data(), payload.size(), first);
    SHA256(first, sizeof first, second);
    Bytes checked = payload;
    checked.insert(checked.end(), second, second + 4);
    return encode(checked);
}

} // namespace veltrane::Base58
