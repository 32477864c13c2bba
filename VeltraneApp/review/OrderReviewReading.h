#pragma once

// What the order review reads from the venue, in the order it reads it. The venue client answers
// every read (VenueOrderReviewReading); the review reaches the venue only through this interface.
// Every read may throw; the review reports a thrown error by its description.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/orders/PerpOpenInterestSnapshot.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/UserFeeRates.h"

namespace veltrane {

class VeltraneAPI;

class OrderReviewReading {
public:
    virtual ~OrderReviewReading() = default;

    virtual NetworkEnvironment environment() const = 0;
    virtual Task<std::vector<OpenOrder>> orders(std::string address) = 0;
    virtual Task<UserFeeRates> userFees(std::string address) = 0;
    // Nothing for a spot market.
    virtual Task<std::optional<PerpOpenInterestSnapshot>> openInterestSnapshot(OrderIntent intent,
                                                                               std::string address) = 0;
    virtual Task<ActiveAssetData> activeAssetData(std::string address, Market market) = 0;
    virtual Task<AccountState> account(std::string address) = 0;
    // Throws when the spot balance cannot pay for the order.
    virtual Task<void> validateSpotBudget(OrderIntent intent, std::string address,
                                          std::optional<std::uint64_t> modifyOID) = 0;
    virtual Task<OrderRiskEstimate> orderRisk(OrderIntent intent, std::string address, ActiveAssetData asset,
                                              OrderFeeEstimate fees) = 0;
};

// The venue client's reads. The open-interest snapshot is stamped on `receiptClock` (receipt-clock
// seconds; ReceiptClock::now when empty), the clock the review judges it by.
class VenueOrderReviewReading final : public OrderReviewReading {
public:
    explicit VenueOrderReviewReading(std::shared_ptr<VeltraneAPI> api, std::function<double()> receiptClock = {});

    NetworkEnvironment environment() const override;
    Task<std::vector<OpenOrder>> orders(std::string address) override;
    Task<UserFeeRates> userFees(std::string address) override;
    Task<std::optional<PerpOpenInterestSnapshot>> openInterestSnapshot(OrderIntent intent,
                                                                       std::string address) override;
    Task<ActiveAssetData> activeAssetData(std::string address, Market market) override;
    Task<AccountState> account(std::string address) override;
    Task<void> validateSpotBudget(OrderIntent intent, std::string address,
                                  std::optional<std::uint64_t> modifyOID) override;
    // The account, the market's margin table and the account mode, read together, and the estimate
    // made of them with the trading data and fee estimate given.
    Task<OrderRiskEstimate> orderRisk(OrderIntent intent, std::string address, ActiveAssetData asset,
                                      OrderFeeEstimate fees) override;

private:
    const std::shared_ptr<VeltraneAPI> api_;
    const std::function<double()> receiptClock_;
};

} // namespace veltrane
