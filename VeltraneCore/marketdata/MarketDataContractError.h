#pragma once

#include "VeltraneCore/support/Error.h"

#include <cstddef>
#include <functional>

namespace veltrane {

// The failures of the market-data contract. No payload and no user text: whoever shows one maps the
// case to a catalog text; the description is only a developer's label. A case's position is its
// numeric code where an error is reported as domain and code.
class MarketDataContractError final : public Error {
public:
    enum class Case {
        invalidMarket,       // a market key breaks a key rule
        invalidSubscription, // a stream asked for with arguments that do not fit
        invalidEnvelope,     // a stamp or envelope breaks a rule, or belongs to another stream
        unsupportedSchema,   // an envelope's schema version is not 1
        mismatchedMarket,    // an L2 book names another coin than the stream's market
        mismatchedSource,    // an envelope's market and source are on different networks
        invalidPayload,      // payload content fails a validation
        unsupportedPayload,  // a stream asked of an engine for a source it does not serve
    };

    explicit MarketDataContractError(Case c);

    static MarketDataContractError invalidMarket() { return MarketDataContractError(Case::invalidMarket); }
    static MarketDataContractError invalidSubscription() { return MarketDataContractError(Case::invalidSubscription); }
    static MarketDataContractError invalidEnvelope() { return MarketDataContractError(Case::invalidEnvelope); }
    static MarketDataContractError unsupportedSchema() { return MarketDataContractError(Case::unsupportedSchema); }
    static MarketDataContractError mismatchedMarket() { return MarketDataContractError(Case::mismatchedMarket); }
    static MarketDataContractError mismatchedSource() { return MarketDataContractError(Case::mismatchedSource); }
    static MarketDataContractError invalidPayload() { return MarketDataContractError(Case::invalidPayload); }
    static MarketDataContractError unsupportedPayload() { return MarketDataContractError(Case::unsupportedPayload); }

    Case errorCase() const noexcept { return case_; }
    int code() const noexcept { return static_cast<int>(case_); }
    bool operator==(const MarketDataContractError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::MarketDataContractError> {
    std::size_t operator()(const veltrane::MarketDataContractError& error) const noexcept {
        return std::hash<int>{}(error.code());
    }
};
