#pragma once

// The two readers behind JSONValue::parse and parseJSONWithUniqueKeys, apart, so that tests can hold
// one against the other. JSON text is read by a fast reader for the common texts; where it gives up,
// by Boost.JSON's parser, which gives every error text. Both hand their events to one tree builder.

#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::jsonreaders {

// The fast reader alone: the tree, or nothing where it gives up (every refused text among them).
std::optional<JSONValue> readFast(std::string_view text, bool refuseRepeatedKeys);

// Boost.JSON's reading alone. Nothing for a refused text, with `error` (when given) set to the text of
// the error JSONValue::parse (or parseJSONWithUniqueKeys, when refusing repeated keys) throws for it.
std::optional<JSONValue> readGenerally(std::string_view text, bool refuseRepeatedKeys, std::string* error = nullptr);

} // namespace veltrane::jsonreaders
