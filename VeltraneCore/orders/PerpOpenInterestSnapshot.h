#pragma once

// Whether a perpetual market was at its open-interest cap when an order was previewed, and the
// account's position there, so that an order the venue would refuse at the cap (opening, increasing
// or reversing a position) is refused before it is signed. A snapshot belongs to one intent, account,
// network and market and is trusted for 15 seconds from the start of its read; callers read a new one
// rather than refresh an old one.

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

#include <boost/uuid/uuid.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace veltrane {

struct OrderIntent;
class VeltraneAPI;

struct PerpOpenInterestSnapshot {
    // Seconds a snapshot is trusted, counted from the start of its read.
    static constexpr double lifetime = 15;
    // The longest cap list accepted.
    static constexpr std::size_t maximumCappedMarkets = 10'000;

    // Sends one info request body and gives the venue's reply.
    using InfoRequest = std::function<Task<JSONValue>(JSONValue::Object)>;
    // Receipt-clock seconds (monotonic); tests pass a clock of their own.
    using Now = std::function<double()>;

    std::string owner; // lower-case account address
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    Market market;
    bool atCap = false;
    double startedAt = 0;  // receipt-clock seconds when the read began
    double observedAt = 0; // receipt-clock seconds when it finished
    boost::uuids::uuid intentID{};
    std::optional<Position> position; // present only at the cap, when the account holds one

    // True when startedAt, observedAt and now are finite, 0 <= startedAt <= observedAt <= now and
    // now < startedAt + 15.
    bool isFresh(double now) const noexcept;

    // The coins of the "perpsAtOpenInterestCap" reply. Throws APIError::malformed "Market open-interest
    // limits are unavailable" for a reply that is not an array of at most 10,000 elements, and
    // "Invalid validator open-interest limits" for an element that is not a non-empty string without
    // surrounding white space and ":" or that repeats.
    static std::set<std::string> cappedMarkets(const JSONValue& reply);

    // Reads the snapshot of an intent: nothing for a spot market (nothing is sent); otherwise the cap
    // list and, only when the market is on it, the account state. Refuses an address that is not
    // "0x" and 40 hex digits or a builder-deployed market ("Open-interest checks require a validator
    // perpetual market"), two positions in the market ("Duplicate position in open-interest check") and
    // a read that took the whole lifetime ("Market open-interest check changed or expired. Refresh the
    // preview."). Request, decoding, decimal and cancellation errors pass on.
    static Task<std::optional<PerpOpenInterestSnapshot>> read(OrderIntent intent, std::string address,
                                                              NetworkEnvironment environment, InfoRequest info,
                                                              Now now);
    // The same on the receipt clock.
    static Task<std::optional<PerpOpenInterestSnapshot>> read(OrderIntent intent, std::string address,
                                                              NetworkEnvironment environment, InfoRequest info);

    // Refuses an intent this snapshot was not read for, or a stale snapshot ("Market open-interest check
    // changed or expired. Refresh the preview."); at the cap, the intent's reduce-only rules, then
    // anything but reducing or closing the position without reversing it ("Market open interest is at
    // its limit. ...").
    void validate(const OrderIntent& intent, std::string_view address, NetworkEnvironment environment,
                  double now) const;

    bool operator==(const PerpOpenInterestSnapshot&) const = default;
};

// The snapshot of an intent read through the venue client, on its network and the receipt clock.
Task<std::optional<PerpOpenInterestSnapshot>> openInterestSnapshot(std::shared_ptr<VeltraneAPI> api,
                                                                   OrderIntent intent, std::string address);
// The same with another clock.
Task<std::optional<PerpOpenInterestSnapshot>> openInterestSnapshot(std::shared_ptr<VeltraneAPI> api,
                                                                   OrderIntent intent, std::string address,
                                                                   PerpOpenInterestSnapshot::Now now);

} // namespace veltrane
