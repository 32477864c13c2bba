#pragma once

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The canonical 36-character text of an identifier: upper-case hex digits in groups 8-4-4-4-12.
std::string uuidText(const boost::uuids::uuid& id);

// Reads exactly that form (hex digits of either case, hyphens in place, nothing else).
std::optional<boost::uuids::uuid> parseUUIDText(std::string_view text);

// A fresh random (version 4) identifier from the secure random source. Throws SecureRandomError when
// the source fails.
boost::uuids::uuid randomUUID();
// `count` of them from one read of the source (each read costs a system call or more).
std::vector<boost::uuids::uuid> randomUUIDs(std::size_t count);

} // namespace veltrane
