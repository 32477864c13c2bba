/*
 * Gives each contract failure a fixed developer label and passes it to the base error, while the
 * case itself stays available for comparison and codes.
 */
#include "VeltraneCore/marketdata/MarketDataContractError.h"

namespace veltrane {

namespace {

const char* describe(MarketDataContractError::Case c) {
    switch (c) {
    case MarketDataContractError::Case::invalidMarket: return "Market data: invalid market";
    case MarketDataContractError::Case::invalidSubscription: return "Market data: invalid subscription";
    case MarketDataContractError::Case::invalidEnvelope: return "Market data: invalid envelope";
    case MarketDataContractError::Case::unsupportedSchema: return "Market data: unsupported schema";
    case MarketDataContractError::Case::mismatchedMarket: return "Market data: mismatched market";
    case MarketDataContractError::Case::mismatchedSource: return "Market data: mismatched source";
    case MarketDataContractError::Case::invalidPayload: return "Market data: invalid payload";
    case MarketDataContractError::Case::unsupportedPayload: return "Market data: unsupported payload";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; a new
    // case needs its own label above.
    return "Market data: contract error";
}

} // namespace

// The label is chosen from the parameter because the base is built before case_ is set.
MarketDataContractError::MarketDataContractError(Case c) : Error(describe(c)), case_(c) {}

} // namespace veltrane
