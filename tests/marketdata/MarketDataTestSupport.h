#pragma once

// Small readers of the refusals the market-data values throw.

#include <optional>
#include <string>

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::mdtest {

template <typename F>
std::optional<MarketDataContractError::Case> contractErrorOf(F&& body) {
    try {
        body();
    } catch (const MarketDataContractError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

template <typename F>
std::optional<JSONError::Case> jsonErrorOf(F&& body) {
    try {
        body();
    } catch (const JSONError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// The text of the malformed-data error the body throws; absent when it throws nothing.
template <typename F>
std::optional<std::string> malformedTextOf(F&& body) {
    try {
        body();
    } catch (const APIError& error) {
        if (error.errorCase() == APIError::Case::malformed) {
            return error.text();
        }
        return "HTTP error";
    }
    return std::nullopt;
}

} // namespace veltrane::mdtest
