#pragma once

// Everything the protection service reads from the venue for a take-profit / stop-loss batch, behind one
// interface so that the service can be given another source: the account snapshot, the risk estimate of
// a bracket's entry, the open-interest limit, and the status of a leg and of a replaced original order.

#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/orders/ProtectionAccountSnapshot.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace veltrane {

struct ProtectionBatch;
class VeltraneAPI;

class ProtectionReadClient {
public:
    virtual ~ProtectionReadClient() = default;

    virtual Task<ProtectionAccountSnapshot> protectionSnapshot(std::string owner, Market market) = 0;
    // The entry's risk estimate for the owner with the trading data and the entry's fee estimate.
    virtual Task<OrderRiskEstimate> protectionRisk(OrderIntent parent, std::string owner, ActiveAssetData asset,
                                                   OrderFeeEstimate fees) = 0;
    // Ends when the batch may be placed under the market's open-interest cap; throws when it may not.
    virtual Task<void> protectionLimits(ProtectionBatch batch) = 0;
    // The venue's order-status reply for a leg's client order id, unread.
    virtual Task<JSONValue> protectionStatus(std::string owner, std::string clientID) = 0;
    // The venue's order-status reply for a replaced original's order id, unread.
    virtual Task<JSONValue> protectionOriginalStatus(std::string owner, std::uint64_t oid) = 0;
};

// The venue client's reads. Addresses are sent as the caller gives them (only the snapshot stores its
// owner lower-cased).
class VeltraneProtectionReads final : public ProtectionReadClient {
public:
    explicit VeltraneProtectionReads(std::shared_ptr<VeltraneAPI> api);
    // The same with another receipt clock (seconds), which stamps the snapshot and times the limits.
    VeltraneProtectionReads(std::shared_ptr<VeltraneAPI> api, std::function<double()> now);

    Task<ProtectionAccountSnapshot> protectionSnapshot(std::string owner, Market market) override;
    // The venue client's order-risk reads, then the estimate of the entry; errors pass on unchanged.
    Task<OrderRiskEstimate> protectionRisk(OrderIntent parent, std::string owner, ActiveAssetData asset,
                                           OrderFeeEstimate fees) override;
    // Tests the bracket's entry, or else the first leg's intent: its open-interest snapshot read through
    // the venue client on the receipt clock, and when the market is capped, the snapshot's check.
    Task<void> protectionLimits(ProtectionBatch batch) override;
    // {"type": "orderStatus", "user": owner, "oid": clientID} with the id as a JSON string.
    Task<JSONValue> protectionStatus(std::string owner, std::string clientID) override;
    // The same with the order id as a JSON integer; an id above the signed 64-bit range is refused with
    // the malformed-response error "Invalid original order ID" before anything is sent.
    Task<JSONValue> protectionOriginalStatus(std::string owner, std::uint64_t oid) override;

private:
    std::shared_ptr<VeltraneAPI> api_;
    std::function<double()> now_;
};

} // namespace veltrane
