#pragma once

// A remembered dashboard: a read-only view of one account on one network, as kept in the secret store.
// Its JSON form is the object {"version", "address", "environment", "walletName"}; the network is
// written as its raw text ("mainnet" or "testnet"). Decoding takes all four members or nothing.

#include <string>

#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

class JSONValue;

struct RememberedDashboard {
    int version = 1;
    std::string address;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string walletName;

    bool operator==(const RememberedDashboard&) const = default;

    JSONValue toJSON() const;
    // Throws JSONError: keyNotFound for a missing member, typeMismatch for a member of the wrong type
    // or a value that is not an object, dataCorrupted for an unknown network or a version out of range.
    static RememberedDashboard fromJSON(const JSONValue& value);
};

} // namespace veltrane
