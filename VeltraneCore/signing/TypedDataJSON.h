#pragma once

// Internal to the signing folder: the pieces every EIP-712 document of the system shares.

#include "VeltraneCore/support/JSONValue.h"

#include <string>

namespace veltrane::typeddata {

inline constexpr const char* kZeroAddress = "0x0000000000000000000000000000000000000000";

// {"name": name, "type": type}
inline JSONValue field(const char* name, const char* type) {
    return JSONValue(JSONValue::Object{{"name", JSONValue(name)}, {"type", JSONValue(type)}});
}

// The four members of the full EIP-712 domain type, in their fixed order.
inline JSONValue domainType() {
    return JSONValue(JSONValue::Array{field("name", "string"), field("version", "string"),
                                      field("chainId", "uint256"), field("verifyingContract", "address")});
}

// {"name", "version": "1", "chainId", "verifyingContract": zero address}; chainId as given (an
// integer or a decimal text, as each document requires).
inline JSONValue domain(const std::string& name, JSONValue chainId) {
    return JSONValue(JSONValue::Object{{"name", JSONValue(name)},
                                       {"version", JSONValue("1")},
                                       {"chainId", std::move(chainId)},
                                       {"verifyingContract", JSONValue(kZeroAddress)}});
}

} // namespace veltrane::typeddata
