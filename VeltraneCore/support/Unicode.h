#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/Error.h"

namespace veltrane {

// ICU's Unicode data could not be loaded: an installation fault, not a fault of the text.
class UnicodeError final : public Error {
public:
    enum class Case { dataUnavailable };

    UnicodeError() : Error("Unicode normalisation data is unavailable") {}
    Case errorCase() const noexcept { return Case::dataUnavailable; }
};

// True when every byte of the text is 7-bit ASCII.
bool isASCII(std::string_view text) noexcept;

// The one check of UTF-8 well-formedness (RFC 3629) of the system: true when the whole text is
// well-formed, with no overlong form, no UTF-16 surrogate, nothing above U+10FFFF and no sequence cut
// off at the end. ASCII runs are skipped eight bytes at a time.
bool isValidUTF8(std::string_view text) noexcept;
bool isValidUTF8(std::span<const std::uint8_t> bytes) noexcept;

// What a byte of 0x80 or above asks of the UTF-8 sequence it starts: its length (0 when the byte
// cannot start one) and the range of the second byte, which excludes overlong forms (after E0, F0),
// surrogates (after ED) and values above U+10FFFF (after F4); later bytes only need their tag.
struct UTF8Lead {
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};
UTF8Lead utf8Lead(unsigned char lead) noexcept;

// The length (2 to 4) of the well-formed UTF-8 sequence that begins at `at`, whose byte is 0x80 or
// above, or 0 when that sequence is ill-formed under the rules of isValidUTF8.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) noexcept;

// True when the two UTF-8 texts are canonically equivalent, the equality users expect of text:
// "é" written precomposed equals "e" followed by a combining acute accent. Identical bytes and
// pairs of ASCII texts are answered without normalising.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// The text in Unicode Normalization Form C. ASCII text is returned unchanged without work.
// Ill-formed UTF-8 sequences are carried over as they stand. Throws UnicodeError when ICU's data is
// missing.
std::string normalizedNFC(std::string_view text);

// The text in Unicode Normalization Form KC: besides composing as NFC does, compatibility forms
// become their plain characters (full-width digits, letters and "％" their ASCII ones, no-break and
// ideographic spaces a space, "①" a "1"). ASCII text is returned unchanged without work; ill-formed
// UTF-8 sequences are carried over as they stand. Throws UnicodeError when ICU's data is missing.
std::string normalizedNFKC(std::string_view text);

} // namespace veltrane

namespace veltrane {

// Full Unicode upper-casing, independent of the user's locale ("ß" becomes "SS"). ASCII text is
// mapped without ICU.
std::string uppercasedFull(std::string_view text);

// The text without any character of Unicode's White_Space property (spaces, tabs, line breaks,
// no-break spaces), wherever it stands.
std::string removingWhitespace(std::string_view text);

// The user-perceived characters (extended grapheme clusters) of a UTF-8 text, in order.
std::vector<std::string> graphemeClusters(std::string_view text);

// Where the user-perceived characters of a well-formed UTF-8 text end: the byte offset just past each
// one, in order (empty for empty text). One allocation per text and no copy of the characters, for
// comparisons that run on every keystroke.
std::vector<std::uint32_t> graphemeClusterEnds(std::string_view text);

} // namespace veltrane
