#pragma once

// The order review: just before an order goes out, everything the venue will judge is read again for
// that one intent and account: the order it modifies (still open and unchanged), the fee rates and
// the fee estimate (with the app's builder fee for new orders only), the market's open-interest cap,
// the asset's trading data (perpetuals), the position for reduce-only and position-bound orders, the
// spot budget (spot), the margin and liquidation estimate (whose failure is shown but does not stop
// the review), the intent's age and the trading capacity at the limit price (enforced only when the
// account's leverage already equals the order's).
//
// Confined to the main thread. Everything published describes exactly one intent for one account, or
// is empty. Every load and clear replaces the request token, and the review task checks it after each
// read: the result of an abandoned review is never written. Failure texts are bounded as outside text
// (a venue reply can be anything) and are shown only as plain text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/review/OrderReviewReading.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/orders/PerpOpenInterestSnapshot.h"
#include "VeltraneCore/orders/PerpTradingCapacity.h"

namespace veltrane {

class TaskHandle;

class OrderReviewService final : public ChangeNotifier, public WorkspaceReview {
    Q_OBJECT

public:
    struct Options {
        // The main thread's executor, where the review task runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // Receipt-clock seconds; ReceiptClock::now when empty. Snapshots and intents are dated on it.
        std::function<double()> receiptClock;
        // Where the service's changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
    };

    // `builderFee` is charged in the fee estimates of new orders; none without a builder-fee service.
    OrderReviewService(std::shared_ptr<OrderReviewReading> api, std::optional<BuilderFee> builderFee);
    OrderReviewService(std::shared_ptr<OrderReviewReading> api, std::optional<BuilderFee> builderFee,
                       Options options);
    ~OrderReviewService() override;
    OrderReviewService(const OrderReviewService&) = delete;
    OrderReviewService& operator=(const OrderReviewService&) = delete;

    // MARK: Published

    const std::optional<boost::uuids::uuid>& intentID() const { return *intentID_; }
    const std::optional<std::string>& address() const { return *address_; }
    const std::optional<OrderFeeEstimate>& estimate() const override { return *estimate_; }
    // Perpetual markets only.
    const std::optional<ActiveAssetData>& activeAsset() const override { return *activeAsset_; }
    const std::optional<PerpTradingCapacity>& capacity() const { return *capacity_; }
    const std::optional<OrderRiskEstimate>& risk() const override { return *risk_; }
    // Why the risk estimate failed; the review still counts as complete.
    const std::optional<std::string>& riskError() const { return *riskError_; }
    // None for spot markets.
    const std::optional<PerpOpenInterestSnapshot>& openInterest() const { return *openInterest_; }
    bool openInterestExpired() const { return *openInterestExpired_; }
    bool loading() const { return *loading_; }
    // Why the review stopped.
    const std::optional<std::string>& error() const override { return *error_; }

    const std::optional<BuilderFee>& builderFee() const { return builderFee_; }

    // MARK: Operations

    std::optional<Task<void>> load(const OrderIntent& intent, const std::optional<std::string>& address,
                                   std::optional<std::uint64_t> modifyOID) override;
    // Complete, without error, the open-interest snapshot not expired and (perpetuals) still valid for
    // this intent and address now. Capacity and risk do not enter.
    bool ready(const OrderIntent& intent, const std::optional<std::string>& address) const override;
    // `now` in receipt-clock seconds.
    void tick(double now) override;
    void clear() override;

private:
    friend struct OrderReviewServiceTestAccess;

    struct Request;

    static Task<void> run(QPointer<OrderReviewService> weak, std::shared_ptr<Request> request);
    static Task<void> steps(QPointer<OrderReviewService>& weak, Request& request);

    // Every published field but the intent id and address back to empty.
    void reset();

    const std::shared_ptr<OrderReviewReading> api_;
    const std::optional<BuilderFee> builderFee_;
    const boost::asio::any_io_executor main_;
    const std::function<double()> receiptClock_;

    Published<std::optional<boost::uuids::uuid>> intentID_{*this, std::nullopt};
    Published<std::optional<std::string>> address_{*this, std::nullopt};
    Published<std::optional<OrderFeeEstimate>> estimate_{*this, std::nullopt};
    Published<std::optional<ActiveAssetData>> activeAsset_{*this, std::nullopt};
    Published<std::optional<PerpTradingCapacity>> capacity_{*this, std::nullopt};
    Published<std::optional<OrderRiskEstimate>> risk_{*this, std::nullopt};
    Published<std::optional<std::string>> riskError_{*this, std::nullopt};
    Published<std::optional<PerpOpenInterestSnapshot>> openInterest_{*this, std::nullopt};
    Published<bool> openInterestExpired_{*this, false};
    Published<bool> loading_{*this, false};
    Published<std::optional<std::string>> error_{*this, std::nullopt};

    std::unique_ptr<TaskHandle> task_;
    boost::uuids::uuid requestID_{};
};

} // namespace veltrane
