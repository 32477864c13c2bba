/*
 * Passes the review's reads on to the venue client. Five methods forward straight to it, and the
 * open-interest and spot-budget reads go through free functions that take the client as an
 * argument. Only orderRisk computes something itself: it awaits one combined read and then derives
 * the estimate from it. The two members are const, so calls share no changing state.
 */
#include "VeltraneApp/review/OrderReviewReading.h"

#include <utility>

#include "VeltraneCore/orders/SpotOrderBudget.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

VenueOrderReviewReading::VenueOrderReviewReading(std::shared_ptr<VeltraneAPI> api, std::function<double()> receiptClock)
    : api_(std::move(api)),
      receiptClock_(receiptClock ? std::move(receiptClock) : std::function<double()>(&ReceiptClock::now)) {}

NetworkEnvironment VenueOrderReviewReading::environment() const { return api_->environment(); }

Task<std::vector<OpenOrder>> VenueOrderReviewReading::orders(std::string address) {
    return api_->orders(std::move(address));
}

Task<UserFeeRates> VenueOrderReviewReading::userFees(std::string address) { return api_->userFees(std::move(address)); }

Task<std::optional<PerpOpenInterestSnapshot>> VenueOrderReviewReading::openInterestSnapshot(OrderIntent intent,
                                                                                            std::string address) {
    // The leading :: is needed because this member hides the free function of the same name; an
    // unqualified call would find the member.
    return ::veltrane::openInterestSnapshot(api_, std::move(intent), std::move(address), receiptClock_);
}

Task<ActiveAssetData> VenueOrderReviewReading::activeAssetData(std::string address, Market market) {
    return api_->activeAssetData(std::move(address), std::move(market));
}

Task<AccountState> VenueOrderReviewReading::account(std::string address) { return api_->account(std::move(address)); }

Task<void> VenueOrderReviewReading::validateSpotBudget(OrderIntent intent, std::string address,
                                                       std::optional<std::uint64_t> modifyOID) {
    return ::veltrane::validateSpotBudget(api_, std::move(intent), std::move(address), modifyOID);
}

Task<OrderRiskEstimate> VenueOrderReviewReading::orderRisk(OrderIntent intent, std::string address,
                                                           ActiveAssetData asset, OrderFeeEstimate fees) {
    // The local pointer keeps the client alive across the await, and nothing after the await
    // touches a member.
    const std::shared_ptr<VeltraneAPI> api = api_;
    auto reading = api->orderRisk(address, intent.market);
    const OrderRiskReads reads = co_await std::move(reading);
    co_return OrderRiskEstimate::preview(intent, address, reads, asset, fees);
}

} // namespace veltrane
