#pragma once

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// Why stored provider profiles cannot be used or saved.
class MarketDataProfileError final : public Error {
public:
    enum class Case {
        unsupportedVersion, // a stored profile or the stored document has a version other than 1
        invalidStore,       // duplicate ids, or a selection that names no profile of its network
        capacityExceeded,   // more than 32 profiles, or a document larger than 65,536 bytes
        notSaved,           // the settings did not keep the document (the disk refused the write)
    };

    explicit MarketDataProfileError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const MarketDataProfileError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// A market-data provider profile: its identity and the validated provider endpoint, whose network is
// the profile's network. An L4 source of a profile is named by the profile's id and that network; the
// profile's token is kept in the secret store under the same id.
struct MarketDataProfile {
    static constexpr std::int64_t kVersion = 1;

    boost::uuids::uuid id{};
    ProviderL4Configuration configuration;

    // {"version": 1, "id": upper-case UUID text, "environment": network, "endpoint": host ":" port}.
    JSONValue toJSON() const;

    // Reads "version" first (any value but 1: MarketDataProfileError unsupportedVersion, nothing else
    // read), then "id" (either letter case), "environment" and "endpoint"; other keys are ignored. The
    // endpoint is validated again exactly as the user's input is, against `domains`: its
    // ProviderL4ConfigurationError passes on. Missing or mistyped keys are JSONError.
    static MarketDataProfile fromJSON(const JSONValue& value, const ProviderL4Domains& domains);

    bool operator==(const MarketDataProfile&) const = default;
};

} // namespace veltrane
