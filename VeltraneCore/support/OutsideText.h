#pragma once

// The one bound on text that comes from outside the application (node and venue error messages,
// wallet and peer names, market names) where it enters: whatever arrives, what is kept is short,
// well-formed UTF-8 plain text. Views still show it as plain text, never as markup.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace veltrane::OutsideText {

// User-perceived characters kept of a name and of a message.
inline constexpr std::size_t kNameCharacters = 80;
inline constexpr std::size_t kMessageCharacters = 500;

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, every control character and line
// break (line feed, U+2028, U+2029 included) replaced by a space, and the bidirectional formatting
// characters (embeddings, overrides and isolates U+202A to U+202E and U+2066 to U+2069, the marks
// U+200E, U+200F and U+061C) left out, so that no outside text can split a line or reorder what is
// shown around it; letters of every script are kept. The result is cut after `characters`
// user-perceived characters; a cut text ends with "…" (U+2026). Work is bounded by `characters`, not
// by the length of the input.
std::string bounded(std::string_view text, std::size_t characters);

inline std::string name(std::string_view text) { return bounded(text, kNameCharacters); }
inline std::string message(std::string_view text) { return bounded(text, kMessageCharacters); }

// What a peer's reply says, made fit for an error message: bounded as `message` is, after every URL in
// it (a scheme, "://" and what follows up to a space, a quote or an angle bracket) has been replaced by
// "[address]" and every occurrence of a `withheld` text (the request's credentials and identifiers;
// texts shorter than four bytes are not looked for) by "[withheld]". A peer that echoes the request
// it refused, its URL, query or token, so shows none of them. The characters `bounded` leaves out are
// left out first, so that none of them inside a token or an address keeps it from being found.
std::string replyMessage(std::string_view text, std::initializer_list<std::string_view> withheld = {});

} // namespace veltrane::OutsideText
