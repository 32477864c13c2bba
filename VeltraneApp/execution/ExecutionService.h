#pragma once

// The execution service: turns a reviewed order into a session-signed venue action, posts it once,
// reads the receipt and follows the order until the venue reports its outcome; it also cancels single
// resting orders and changes a market's leverage, which the connected wallet may sign when no trading
// session is active.
//
// Confined to the main thread. Its public operations never throw: every outcome is published through
// `phase` and `detail`. Submission, cancellation and leverage update each run as a task of their own on
// the main executor; a caller awaits its end, but the caller's cancellation never reaches a venue post
// (a post once started is never abandoned half-way, so its outcome is always read). The service holds
// no key: orders and the leverage action before them are signed by the trading session's agent key.
// Signed bodies and signatures never reach `detail`; venue texts are bounded as outside text. A marker
// of each order post (PendingOrderRecord) reaches the disk before the post and stays while its outcome
// is unknown, so the next start takes the order up again as unresolved and looks it up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/orders/ExchangeReceipt.h"
#include "VeltraneCore/orders/TrackedOrder.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

class BuilderFeeService;
class Clock;
class OrderReviewReading;
class SettingsStore;
class TaskHandle;
class VeltraneAPI;
class WorkspaceTradingSession;
class WorkspaceWallet;

// Replacements of a leverage update's read, sign and post steps.
struct LeverageUpdateOperations {
    std::function<Task<ActiveAssetData>(std::string address, Market market)> read;
    std::function<Task<std::string>(WireValue action, WalletConnection connection, std::string summary)> sign;
    std::function<Task<JSONValue>(std::string body)> post;
};

class ExecutionService final : public ChangeNotifier, public WorkspaceExecution {
    Q_OBJECT

public:
    // One venue info request.
    using StatusLookup = std::function<Task<JSONValue>(JSONValue::Object request)>;

    struct Options {
        // Where the service's tasks run; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The wall clock of nonces and expiries, and the sleeps of the status checks; the system's when null.
        std::shared_ptr<Clock> clock;
        // Receipt-clock seconds (preview ages, the leverage windows, status-check times); the clock's
        // monotonic seconds when a clock is given, else ReceiptClock::now.
        std::function<double()> receiptClock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // The venue's info endpoint through the API client when empty.
        StatusLookup statusLookup;
        std::shared_ptr<LeverageUpdateOperations> leverageOperations;
        // The reads of the pre-submission checks; the venue client's when null.
        std::shared_ptr<OrderReviewReading> reads;
        // The trading session's builder-fee service, when it has one.
        BuilderFeeService* builderFees = nullptr;
        // Where the marker of an order post with an unknown outcome is kept (PendingOrderRecord); with
        // none, an unresolved order is known only while the service lives.
        std::shared_ptr<SettingsStore> preferences;
        // Where the marker is written to disk while the order waits for it; where the service's tasks
        // run when empty.
        boost::asio::any_io_executor fileWorker;
    };

    // The intent behind the tracked order, for the texts that describe it as submitted.
    struct PlacedOrder {
        std::string owner;
        std::uint64_t oid = 0;
        std::optional<OrderIntent> intent;
    };

    // When an unverified submission is looked up by itself, after the reply: 2, 5, 15 and 30 s, then
    // every 60 s.
    static constexpr double kVerificationOffsets[] = {2, 5, 15, 30};
    static constexpr double kVerificationInterval = 60;
    // How long after its expiry an order the venue does not know counts as never placed.
    static constexpr std::int64_t kExpiryGraceMilliseconds = 60'000;
    // The latest wall-clock reading a signature may use: its expiry must fit 64 unsigned bits.
    static constexpr std::uint64_t kLatestSigningMilliseconds = 18'446'744'073'709'431'614ULL;

    ExecutionService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet, WorkspaceTradingSession& session,
                     Options options);
    ~ExecutionService() override;
    ExecutionService(const ExecutionService&) = delete;
    ExecutionService& operator=(const ExecutionService&) = delete;

    // MARK: Published

    const ExecutionPhase& phase() const override { return *phase_; }
    const std::optional<std::string>& detail() const override { return *detail_; }
    const std::optional<boost::uuids::uuid>& activePreviewID() const { return *activePreviewID_; }
    const std::optional<OrderRiskEstimate>& riskEstimate() const { return *riskEstimate_; }
    const std::optional<std::string>& unresolvedClientID() const override { return *unresolvedClientID_; }
    const std::optional<std::string>& unresolvedAddress() const { return *unresolvedAddress_; }
    const std::optional<std::string>& unresolvedCoin() const { return *unresolvedCoin_; }
    const std::optional<TrackedOrder>& trackedOrder() const { return *trackedOrder_; }
    const std::optional<Fill>& latestFill() const { return *latestFill_; }
    bool checkingStatus() const { return *checkingStatus_; }
    bool requiresSessionAuthorization() const override { return *requiresSessionAuthorization_; }

    const std::optional<PlacedOrder>& placedOrder() const { return placedOrder_; }
    // The wall-clock expiry ("expiresAfter") of the unresolved submission's signed body.
    const std::optional<std::uint64_t>& unresolvedExpiresAfter() const { return unresolvedExpiresAfter_; }

    // MARK: Derived

    // checking, wallet, signing or submitting.
    bool busy() const override;
    bool orderPostInFlight() const override { return orderPostInFlight_; }
    // Not busy, and an unresolved submission, or a tracked order in `unknown`.
    bool needsStatusVerification() const;

    // MARK: Operations

    Task<bool> execute(OrderIntent intent, std::string expectedAddress, OrderFeeEstimate reviewedFees,
                       std::optional<Leverage> reviewedLeverage, std::optional<OrderRiskEstimate> reviewedRisk,
                       std::optional<std::uint64_t> modifyOID) override;
    // Looks the unresolved submission or the tracked order up on the venue.
    Task<void> reconcile();
    // The trader checked the account's orders and fills: forgets the unresolved submission (and its
    // marker on disk), which no longer blocks new orders. Nothing while busy or looking it up.
    void acknowledgeUnresolved();
    void observeAccount(const std::optional<std::string>& address, const SharedList<JSONValue>& history,
                        const SharedList<Fill>& fills) override;
    Task<void> cancel(OpenOrder order, Market market, std::string expectedAddress);
    Task<bool> updateLeverage(LeverageAdjustment adjustment, std::int64_t value, std::function<bool()> isCurrent) override;
    void cancelLeverageUpdate(const boost::uuids::uuid& adjustmentID) override;
    void reset() override;
    void clearTracking();

    // Takes an order post's receipt: phase, detail and tracked order; `modification` for the receipt of
    // a modify, whose resting order is the one modified. Throws APIError::malformed for a receipt that
    // does not fit the order.
    void applyOrderReceipt(const ExchangeReceipt& receipt, const std::string& owner, const std::string& coin,
                           const std::string& requestedSize, bool immediate, const std::optional<OrderIntent>& intent,
                           bool modification = false);

private:
    friend struct ExecutionServiceTestAccess;
    struct Submission;
    struct LeverageUpdate {
        boost::uuids::uuid id;
        boost::uuids::uuid adjustmentID;
        std::shared_ptr<TaskHandle> task;
    };

    double receiptNow() const;
    // Reads the marker an earlier run left: its order is unresolved again and looked up at once.
    void restorePending();
    // Stores the marker of the submission about to be posted on the file worker; false when it could
    // not be kept. Cancelled (the marker withdrawn) when the service goes meanwhile.
    Task<bool> keepPending(const Submission& submission, std::shared_ptr<bool> alive);
    void dropPending();
    void setPhase(ExecutionPhase phase) { phase_.set(std::move(phase)); }
    void setDetail(std::optional<std::string> text) { detail_.set(std::move(text)); }
    void clearUnresolved();
    void present(const TrackedOrder& order);
    bool tradingUsable() const;
    void requirePreviewAge(const OrderIntent& intent) const;
    // The wall clock as unsigned milliseconds; throws the signing-clock error outside the signed range.
    std::uint64_t signingMilliseconds() const;

    Task<void> runExecute(std::shared_ptr<Submission> submission);
    Task<void> executeSteps(Submission& submission);
    Task<void> riskRecheck(Submission& submission);
    Task<std::string> signedBody(WireValue action, WalletConnection connection, std::string summary,
                                 bool requireSession);
    Task<OrderFeeEstimate> validateAccount(OrderIntent intent, std::string address, OrderFeeEstimate reviewedFees,
                                           std::optional<std::uint64_t> modifyOID);
    Task<std::optional<ActiveAssetData>> validateLeverage(OrderIntent intent, std::string address,
                                                          std::optional<Leverage> reviewed);
    Task<void> validateSubmission(OrderIntent intent, WalletConnection connection);
    Task<void> validatePosition(OrderIntent intent, std::string address);
    void requireTradingSession();
    void requireConnectedAddress(const std::string& address) const;

    Task<void> runCancel(OpenOrder order, Market market, WalletConnection connection, std::string expectedAddress);
    Task<bool> performLeverageUpdate(LeverageAdjustment adjustment, std::int64_t value, boost::uuids::uuid id,
                                     std::function<bool()> isCurrent);
    Task<ActiveAssetData> readLeverage(const LeverageAdjustment& adjustment);

    // The status checks of an unverified submission (from `since`, receipt-clock seconds).
    void scheduleVerification(double since);
    Task<void> verificationLoop(double since, boost::uuids::uuid token);
    // "unknownOid" for the unresolved submission: settles it once its signed body can no longer be accepted.
    bool settleExpiredSubmission();

    const std::shared_ptr<VeltraneAPI> api_;
    // The marker of the order whose outcome is unknown (none kept without a store).
    const PendingOutcomeJournal journal_;
    bool orderPostInFlight_ = false;
    WorkspaceWallet& wallet_;
    WorkspaceTradingSession& session_;
    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;
    const std::function<double()> receiptClock_;
    const std::shared_ptr<OrderReviewReading> reads_;
    BuilderFeeService* const builderFees_;

    Published<ExecutionPhase> phase_{*this, ExecutionPhase::idle};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<std::optional<boost::uuids::uuid>> activePreviewID_{*this, std::nullopt};
    Published<std::optional<OrderRiskEstimate>> riskEstimate_{*this, std::nullopt};
    Published<std::optional<std::string>> unresolvedClientID_{*this, std::nullopt};
    Published<std::optional<std::string>> unresolvedAddress_{*this, std::nullopt};
    Published<std::optional<std::string>> unresolvedCoin_{*this, std::nullopt};
    Published<std::optional<TrackedOrder>> trackedOrder_{*this, std::nullopt};
    Published<std::optional<Fill>> latestFill_{*this, std::nullopt};
    Published<bool> checkingStatus_{*this, false};
    Published<bool> requiresSessionAuthorization_{*this, false};

    std::optional<PlacedOrder> placedOrder_;
    boost::uuids::uuid statusRequest_;
    StatusLookup statusLookup_;
    std::set<boost::uuids::uuid> executed_;
    std::shared_ptr<LeverageUpdateOperations> leverageOperations_;
    std::optional<LeverageUpdate> leverageUpdate_;
    std::optional<std::uint64_t> unresolvedExpiresAfter_;
    std::shared_ptr<TaskHandle> operationTask_;
    std::shared_ptr<TaskHandle> verificationTask_;
    boost::uuids::uuid verification_;
    // Ends with the service: its tasks check it after every suspension before touching it again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
