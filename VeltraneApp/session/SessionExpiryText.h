#pragma once

// An approval's expiry as the user reads it: the instant (venue milliseconds since 1970) in the
// locale's default date and time, a numeric date and a short time.

#include <cstdint>
#include <string>

namespace veltrane {

std::string sessionExpiryText(std::uint64_t validUntil);

} // namespace veltrane
