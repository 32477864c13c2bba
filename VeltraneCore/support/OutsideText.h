#pragma once

// The one bound on text that comes from outside the application (node and venue error messages,
// wallet and peer names, market names) where it enters: whatever arrives, what is kept is short,
// well-formed UTF-8 plain text. Views still show it as plain text, never as markup.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::OutsideText {

// User-perceived characters kept of a name and of a message.
inline constexpr std::size_t kNameCharacters = 80;
inline constexpr std::size_t kMessageCharacters = 500;

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD and every control character but the
// line feed replaced by a space, cut after `characters` user-perceived characters; a cut text ends
// with "…" (U+2026). Work is bounded by `characters`, not by the length of the input.
std::string bounded(std::string_view text, std::size_t characters);

inline std::string name(std::string_view text) { return bounded(text, kNameCharacters); }
inline std::string message(std::string_view text) { return bounded(text, kMessageCharacters); }

} // namespace veltrane::OutsideText
