#pragma once

// Text that comes from outside the system (a venue's error text, a reply body inside an error, a peer's
// name) as the system keeps and shows it: well-formed UTF-8 of bounded length. It is bounded once,
// where it enters, and views show it only as plain text.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane {

// The most bytes an outside text keeps.
inline constexpr std::size_t kOutsideTextLimit = 512;

// The text unchanged when it is well-formed UTF-8 of at most `limit` bytes. Otherwise every ill-formed
// byte becomes U+FFFD, and a text still longer than `limit` bytes is cut after its last whole
// character that leaves room for a closing "…" within the limit. Never fails.
std::string boundedOutsideText(std::string_view text, std::size_t limit = kOutsideTextLimit);

} // namespace veltrane
