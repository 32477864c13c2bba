/*
 * Answers the protection service's reads through one shared venue client. Each method is a
 * coroutine that takes its arguments by value, so they stay alive in its frame while the reply is
 * awaited. The clock given at construction goes to the snapshot and open-interest reads; the risk
 * and status reads don't use it.
 */
#include "VeltraneCore/orders/ProtectionReadClient.h"

#include "VeltraneCore/orders/PerpOpenInterestSnapshot.h"
#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <limits>
#include <optional>
#include <utility>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

VeltraneProtectionReads::VeltraneProtectionReads(std::shared_ptr<VeltraneAPI> api)
    : VeltraneProtectionReads(std::move(api), &ReceiptClock::now) {}

// An empty function is replaced by the receipt clock, since calling an empty std::function throws.
VeltraneProtectionReads::VeltraneProtectionReads(std::shared_ptr<VeltraneAPI> api, std::function<double()> now)
    : api_(std::move(api)), now_(now ? std::move(now) : std::function<double()>(&ReceiptClock::now)) {}

Task<ProtectionAccountSnapshot> VeltraneProtectionReads::protectionSnapshot(std::string owner, Market market) {
    auto pending = ProtectionAccountSnapshot::read(api_, std::move(owner), std::move(market), now_);
    auto snapshot = co_await std::move(pending);
    co_return snapshot;
}

Task<OrderRiskEstimate> VeltraneProtectionReads::protectionRisk(OrderIntent parent, std::string owner,
                                                                ActiveAssetData asset, OrderFeeEstimate fees) {
    // The owner is passed on without a move because the estimate below needs it again after the
    // await.
    auto pending = api_->orderRisk(owner, parent.market);
    auto reads = co_await std::move(pending);
    co_return OrderRiskEstimate::preview(parent, owner, reads, asset, fees);
}

Task<void> VeltraneProtectionReads::protectionLimits(ProtectionBatch batch) {
    std::optional<OrderIntent> intent = batch.parent();
    // Without an entry, the first leg stands for the batch; with one, only the entry is tested and
    // its protective legs are not.
    if (!intent && !batch.legs.empty()) {
        intent = batch.legs.front().intent;
    }
    if (!intent) {
        co_return;  // a batch without legs places nothing
    }
    auto pending = openInterestSnapshot(api_, *intent, batch.owner, now_);
    auto snapshot = co_await std::move(pending);
    // No snapshot means there is no limit to test, so the batch passes.
    if (snapshot) {
        // The clock is read again here, so the check sees the time after the reply arrived.
        snapshot->validate(*intent, batch.owner, batch.environment, now_());
    }
}

Task<JSONValue> VeltraneProtectionReads::protectionStatus(std::string owner, std::string clientID) {
    auto pending = api_->info(JSONValue::Object{
        {"type", JSONValue("orderStatus")}, {"user", JSONValue(owner)}, {"oid", JSONValue(clientID)}});
    auto reply = co_await std::move(pending);
    co_return reply;
}

Task<JSONValue> VeltraneProtectionReads::protectionOriginalStatus(std::string owner, std::uint64_t oid) {
    // The largest accepted id is 9223372036854775807; one more would turn negative in the cast
    // below and ask about a different order.
    if (oid > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw APIError::malformed("Invalid original order ID");
    }
    auto pending = api_->info(JSONValue::Object{{"type", JSONValue("orderStatus")},
                                                {"user", JSONValue(owner)},
                                                {"oid", JSONValue(static_cast<std::int64_t>(oid))}});
    auto reply = co_await std::move(pending);
    co_return reply;
}

} // namespace veltrane
