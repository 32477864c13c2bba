#pragma once

// JSON kept in the settings store by the window and split persistence: read leniently (a missing or
// unreadable value is none) and written only when its text changes, so a save that changes nothing
// touches nothing.

#include <optional>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

class SettingsStore;

// The value under the key read as JSON; absent when nothing is stored or the text is not JSON.
std::optional<JSONValue> readStoredJSON(const SettingsStore& store, std::string_view key);

// Stores the value's compact text under the key unless that exact text is stored already. A value
// that cannot be written (a non-finite number) stores nothing and leaves the earlier value. True when
// it wrote.
bool storeJSONIfChanged(SettingsStore& store, std::string_view key, const JSONValue& value);

} // namespace veltrane
