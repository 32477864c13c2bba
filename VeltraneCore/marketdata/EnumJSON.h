#pragma once

// Reading an enumeration from its JSON text: a string naming a case, else a JSONError. Shared by the
// market-data values, whose enumerations are all coded as their case names.

#include "VeltraneCore/support/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::marketdata_detail {

template <class Parse>
auto decodeEnumText(const JSONValue& value, std::string_view what, Parse parse) {
    const auto text = value.string();
    if (!text) {
        throw JSONError::typeMismatch(std::string("a string for ") + std::string(what), value);
    }
    const auto result = parse(*text);
    if (!result) {
        throw JSONError::dataCorrupted("Unknown value for " + std::string(what));
    }
    return *result;
}

} // namespace veltrane::marketdata_detail
