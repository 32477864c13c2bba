#include "VeltraneApp/review/OrderReviewService.h"

#include <exception>
#include <utility>
#include <vector>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/ReceiptClock.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

bool isCancellationError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The end of a review, awaited through a handle of its own: the service may replace its handle meanwhile.
// The waiter's own cancellation ends the wait quietly; the review goes on.
Task<void> reviewEnd(TaskHandle handle) {
    try {
        co_await handle.completion();
    } catch (const CancellationError&) {
    }
}

} // namespace

// What one review task works on; the token is the request id that load() created for it.
struct OrderReviewService::Request {
    boost::uuids::uuid token;
    OrderIntent intent;
    std::string address;
    std::optional<std::uint64_t> modifyOID;
    std::shared_ptr<OrderReviewReading> api;
    std::optional<BuilderFee> builderFee;
    std::function<double()> receiptClock;
};

OrderReviewService::OrderReviewService(std::shared_ptr<OrderReviewReading> api, std::optional<BuilderFee> builderFee)
    : OrderReviewService(std::move(api), std::move(builderFee), Options()) {}

OrderReviewService::OrderReviewService(std::shared_ptr<OrderReviewReading> api, std::optional<BuilderFee> builderFee,
                                       Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      builderFee_(std::move(builderFee)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      receiptClock_(options.receiptClock ? std::move(options.receiptClock)
                                         : std::function<double()>(&ReceiptClock::now)),
      requestID_(randomUUID()) {}

// A review left running would only find the service gone at its next step; cancelling spares its reads.
OrderReviewService::~OrderReviewService() {
    if (task_) task_->cancel();
}

void OrderReviewService::reset() {
    estimate_.set(std::nullopt);
    activeAsset_.set(std::nullopt);
    capacity_.set(std::nullopt);
    risk_.set(std::nullopt);
    riskError_.set(std::nullopt);
    openInterest_.set(std::nullopt);
    openInterestExpired_.set(false);
    error_.set(std::nullopt);
    loading_.set(false);
}

std::optional<Task<void>> OrderReviewService::load(const OrderIntent& intent,
                                                   const std::optional<std::string>& address,
                                                   std::optional<std::uint64_t> modifyOID) {
    if (task_) task_->cancel();
    intentID_.set(intent.id);
    address_.set(address);
    reset();
    requestID_ = randomUUID();
    if (!address) return std::nullopt;

    loading_.set(true);
    auto request = std::make_shared<Request>(
        Request{requestID_, intent, *address, modifyOID, api_, builderFee_, receiptClock_});
    task_ = std::make_unique<TaskHandle>(TaskHandle::spawn(
        main_, [weak = QPointer<OrderReviewService>(this), request] { return run(weak, request); }));
    return reviewEnd(*task_);
}

bool OrderReviewService::ready(const OrderIntent& intent, const std::optional<std::string>& address) const {
    if (*intentID_ != intent.id) return false;
    if (!address_->has_value() || !address || **address_ != *address) return false;
    if (*loading_ || error_->has_value() || !estimate_->has_value() || *openInterestExpired_) return false;
    if (intent.market.kind == Market::Kind::spot) return true;
    if (!openInterest_->has_value()) return false;
    try {
        (*openInterest_)->validate(intent, *address, api_->environment(), receiptClock_());
    } catch (...) {
        return false;
    }
    return true;
}

void OrderReviewService::tick(double now) {
    const bool expired = openInterest_->has_value() && !(*openInterest_)->isFresh(now);
    openInterestExpired_.set(expired);
}

void OrderReviewService::clear() {
    requestID_ = randomUUID();
    if (task_) task_->cancel();
    task_.reset();
    intentID_.set(std::nullopt);
    address_.set(std::nullopt);
    reset();
}

Task<void> OrderReviewService::run(QPointer<OrderReviewService> weak, std::shared_ptr<Request> request) {
    if (!weak) co_return;
    std::exception_ptr failure;
    try {
        co_await steps(weak, *request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const bool cancelled = isCancellationError(failure) || (co_await isCancelled());
        if (!cancelled && weak && weak->requestID_ == request->token) weak->error_.set(failureText(failure));
    }
    if (weak && weak->requestID_ == request->token) weak->loading_.set(false);
}

// The review's reads and checks in order. Returns early, leaving what was published, when the request
// is no longer current; throws the failure that ends the review.
Task<void> OrderReviewService::steps(QPointer<OrderReviewService>& weak, Request& request) {
    const OrderIntent& intent = request.intent;
    const std::string& address = request.address;
    OrderReviewReading& api = *request.api;
    const auto current = [&]() -> Task<OrderReviewService*> {
        const bool cancelled = co_await isCancelled();
        OrderReviewService* service = weak.data();
        if (cancelled || !service || service->requestID_ != request.token || *service->intentID_ != intent.id ||
            *service->address_ != address) {
            co_return nullptr;
        }
        co_return service;
    };

    intent.validateModificationTarget(request.modifyOID, address);
    if (intent.modificationGuard) {
        const std::vector<OpenOrder> orders = co_await api.orders(address);
        intent.modificationGuard->validate(orders, intent, address);
    }
    const UserFeeRates rates = co_await api.userFees(address);
    // The builder fee is charged on new orders only: a modification keeps the fee of the order it replaces.
    const OrderFeeEstimate fees =
        OrderFeeEstimate::estimate(rates, intent, request.modifyOID ? std::nullopt : request.builderFee);
    const std::optional<PerpOpenInterestSnapshot> snapshot = co_await api.openInterestSnapshot(intent, address);

    OrderReviewService* service = co_await current();
    if (!service) co_return;
    service->openInterest_.set(snapshot);
    service->tick(request.receiptClock());
    if (snapshot) snapshot->validate(intent, address, api.environment(), request.receiptClock());

    std::optional<ActiveAssetData> asset;
    if (intent.market.kind == Market::Kind::perp) asset = co_await api.activeAssetData(address, intent.market);
    if (intent.reduceOnly || intent.positionGuard) {
        const AccountState account = co_await api.account(address);
        intent.validatePosition(account.position(intent.market.coin));
    }
    if (intent.market.kind == Market::Kind::spot) co_await api.validateSpotBudget(intent, address, request.modifyOID);

    std::optional<OrderRiskEstimate> risk;
    std::optional<std::string> riskError;
    if (asset) {
        std::exception_ptr riskFailure;
        try {
            risk = co_await api.orderRisk(intent, address, *asset, fees);
        } catch (...) {
            riskFailure = std::current_exception();
        }
        // A cancelled review stops here; any other failure of the estimate is shown, not fatal.
        if (riskFailure && isCancellationError(riskFailure)) std::rethrow_exception(riskFailure);
        if (riskFailure) riskError = failureText(riskFailure);
    }

    service = co_await current();
    if (!service) co_return;
    // The intent is dated on the receipt clock, which a change of the system time does not move: an
    // old review cannot pass for a fresh one after the wall clock was stepped back.
    intent.validateFreshness(request.receiptClock());

    service->estimate_.set(fees);
    service->activeAsset_.set(asset);
    service->risk_.set(std::move(risk));
    service->riskError_.set(std::move(riskError));
    if (asset) {
        PerpTradingCapacity capacity(*asset, address, intent.market, intent.side,
                                     PerpTradingCapacity::limitPrice(intent));
        service->capacity_.set(capacity);
        if (asset->leverage.value == intent.leverage) capacity.validate(intent);
    }
}

} // namespace veltrane
