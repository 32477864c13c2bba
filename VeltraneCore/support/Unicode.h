#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// True when every byte of the text is 7-bit ASCII.
bool isASCII(std::string_view text) noexcept;

// True when the two UTF-8 texts are canonically equivalent, the equality users expect of text:
// "é" written precomposed equals "e" followed by a combining acute accent. Identical bytes and
// pairs of ASCII texts are answered without normalising.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// The text in Unicode Normalization Form C. ASCII text is returned unchanged without work.
// Ill-formed UTF-8 sequences are carried over as they stand.
std::string normalizedNFC(std::string_view text);

} // namespace veltrane
