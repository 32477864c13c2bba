// The workspace's start, its sleep and lock handling and the per-frame tick.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneApp/workspace/WorkspaceLimits.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

// Frames begin before the awaited market start, so ticks can already run while it is pending. No
// member is used after that await.
Task<void> Workspace::start() {
    if (*stopped_) co_return;
    funds_->startStatusMonitoring();
    // Guards against a second start connecting the signals twice, which would run the handlers
    // twice for each lock or wake.
    if (lockObservers_.empty()) installLockObservers();

    QPointer<Workspace> weak(this);
    frames_->onFrame = [weak](double time) {
        if (weak) weak->tick(time);
    };
    frames_->start();

    // A separate task, so the market start does not wait for notifications. The local shared
    // pointer keeps the service alive across the await even if the workspace goes away.
    spawn([weak]() -> Task<void> {
        if (!weak) co_return;
        const std::shared_ptr<LocalNotificationService> notifications = weak->notifications_;
        co_await notifications->start();
    });

    const std::string prefix = keyPrefix();
    const std::optional<std::string> coin = preferences_->string(prefix + "selectedCoin");
    // Two fallbacks, both to 15 minutes: the text "15m" when nothing is stored, and Timeframe::m15
    // when the stored text does not parse.
    const Timeframe timeframe = parseTimeframe(preferences_->string(prefix + "timeframe").value_or("15m"))
                                    .value_or(Timeframe::m15);
    co_await market_->start(coin, timeframe);
}

// Passing `this` as the context object makes Qt drop the connections when the workspace is
// destroyed, so the lambdas may capture it directly.
void Workspace::installLockObservers() {
    if (!lockMonitor_) lockMonitor_ = SessionLockMonitor::forThisSession();
    SessionLockMonitor* monitor = lockMonitor_.get();
    // The order of the four observers: sleep, lock, wake, unlock.
    lockObservers_.push_back({SessionLockSignal::willSleep,
                              QObject::connect(monitor, &SessionLockMonitor::willSleep, this, [this] { lockHandler(); })});
    lockObservers_.push_back({SessionLockSignal::screenLocked, QObject::connect(monitor, &SessionLockMonitor::screenDidLock,
                                                                                this, [this] { lockHandler(); })});
    lockObservers_.push_back({SessionLockSignal::didWake,
                              QObject::connect(monitor, &SessionLockMonitor::didWake, this, [this] { unlockHandler(); })});
    lockObservers_.push_back({SessionLockSignal::screenUnlocked, QObject::connect(monitor, &SessionLockMonitor::screenDidUnlock,
                                                                                  this, [this] { unlockHandler(); })});
}

void Workspace::lockHandler() {
    // A task of its own, so the suspension runs after the current main-thread work; sleep and lock
    // arriving together record one event, since the first run already suspended the session.
    QPointer<Workspace> weak(this);
    spawn([weak]() -> Task<void> {
        if (!weak || *weak->stopped_) co_return;
        // Read before suspend(), which ends the active state; read afterwards, the event would be
        // lost. With sleep and lock together, the first run sees true and records, while the
        // second sees false but still clears the authentication and cancels the recovery.
        const bool wasActive = weak->session_->active();
        weak->session_->suspend();
        weak->wallet_->clearAuthentication();
        weak->dashboard_->cancel();
        if (wasActive)
            weak->insertSecurityEvent(L10n::Common::tradingWalletLocked(), L10n::Workspace::thisMacIsLockedOrSleeping());
    });
}

// Wake and unlock both lead here, so one return to the machine can call deviceDidUnlock() twice.
// The wallet authentication cleared on locking is not restored by this handler.
void Workspace::unlockHandler() {
    QPointer<Workspace> weak(this);
    spawn([weak]() -> Task<void> {
        if (!weak || *weak->stopped_) co_return;
        co_await weak->session_->deviceDidUnlock();
    });
}

// Runs once per frame: received market and account data is flushed each time, the heavier upkeep
// only when the interval has passed. Flushing first lets the upkeep work on this frame's data.
void Workspace::tick(double time) {
    market_->flushFrame(receiptClock_());
    account_->flushFrame(receiptClock_());
    // Measured from the last pass that ran, not on a fixed grid: were the interval 1.0, a pass at
    // 5.0 would skip a frame at 5.9, run at 6.02 and then wait until at least 7.02.
    if (time - lastMaintenance_ >= WorkspaceLimits::kMaintenanceInterval) {
        lastMaintenance_ = time;
        account_->updateUnifiedReadout(*market_->directory().markets(), market_->directory().freshMarks());
        events_->evaluate(market_->directory().freshMarks(), *account_);
        // Comes before the placement settles its unverified outcome, so that step follows this
        // pass's look at the orders and fills.
        execution_->observeAccount(account_->address(), account_->historicalOrders(), account_->fills());
        placement_.settleUnverifiedOutcome();
        session_->tick(static_cast<std::uint64_t>(clock_->wallMilliseconds()));
        wallet_->tick();
        // One reading shared by the agent and the review, so both judge by the same instant; the
        // session above takes wall-clock milliseconds instead.
        const double now = receiptClock_();
        agent_->tick(now);
        review_->tick(now);
        router_.servePendingNotificationsRequest();
    }
    // What the frame published reaches the views once, now.
    frameChanges_.flush();
}

} // namespace veltrane
