#pragma once

// Reading a reply whose numbers are money (balances, amounts, fills, fees): the same reading as
// JSONValue::parse, except that an object naming a key twice (after Unicode normalisation) is
// malformed. JSON leaves such an object's meaning open, and two readers that pick different members
// would see different amounts in one reply; ordinary reading keeps the last member.

#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// Throws JSONError::malformed ("an object has the same key twice (at byte N)") as well as for every
// fault JSONValue::parse refuses.
JSONValue parseJSONWithUniqueKeys(std::string_view text);

} // namespace veltrane
