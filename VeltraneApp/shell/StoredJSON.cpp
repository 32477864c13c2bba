/*
 * Converts between settings text and JSON values, catching JSONError in both directions so that
 * callers get an empty result or false instead of an exception.
 */
#include "VeltraneApp/shell/StoredJSON.h"

#include <string>

#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

std::optional<JSONValue> readStoredJSON(const SettingsStore& store, std::string_view key) {
    const auto text = store.string(key);
    if (!text) return std::nullopt;
    try {
        return JSONValue::parse(*text);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

bool storeJSONIfChanged(SettingsStore& store, std::string_view key, const JSONValue& value) {
    std::string text;
    try {
        text = value.write();
    } catch (const JSONError&) {
        return false;
    }
    // With no entry under the key the comparison fails, so a first save writes.
    if (store.string(key) == text) return false;
    store.setString(key, std::move(text));
    return true;
}

} // namespace veltrane
