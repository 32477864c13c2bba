#pragma once

#include <boost/uuid/uuid.hpp>

#include "l4/ProviderL4Configuration.h"

namespace veltrane {

// A market-data provider profile: its identity and the validated provider endpoint, whose network is
// the profile's network. An L4 source of a profile is named by the profile's id and that network.
struct MarketDataProfile {
    boost::uuids::uuid id{};
    ProviderL4Configuration configuration;

    bool operator==(const MarketDataProfile&) const = default;
};

} // namespace veltrane
