#include "VeltraneApp/session/TradingSetupFlow.h"

#include <exception>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/TradingSetup.h"

namespace veltrane {

TradingSetupFlow::TradingSetupFlow(TradingSessionService& session, const TradingSessionWallet& wallet, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()), session_(session), wallet_(wallet),
      main_(options.main ? options.main : boost::asio::any_io_executor(MainExecutor::main())),
      operation_(randomUUID()) {}

TradingSetupFlow::~TradingSetupFlow() {
    *alive_ = false;
    if (activationTask_) activationTask_->cancel();
}

namespace {

// Runs a session operation as a task of its own and waits for it: a cancelled run stops waiting (with
// CancellationError) while the session finishes its operation by its own rules, never half-way.
// `alive` is the flow's: a task that starts after the flow (and so perhaps the session) is gone does nothing.
// Callers make the task before awaiting it: GCC 12 destroys the temporaries of a co_await expression
// (here the operation and its captures) twice.
Task<void> shielded(const boost::asio::any_io_executor& main, std::weak_ptr<bool> alive,
                    std::function<Task<void>()> operation) {
    TaskHandle task = TaskHandle::spawn(main, [alive = std::move(alive), operation = std::move(operation)]() -> Task<void> {
        if (!alive.lock()) co_return;
        co_await operation();
    });
    co_await task.completion();
}

} // namespace

bool TradingSetupFlow::feeReady() const {
    const auto& fees = session_.builderFees();
    return fees && fees->ready && fees->ready(wallet_.connection());
}

Task<void> TradingSetupFlow::enable() {
    if (*busy_ || *completed_ || session_.busy() || session_.deviceLocked() || session_.pendingRevocation() ||
        (session_.preview() && session_.preview()->revoking) || !wallet_.connection()) {
        co_return;
    }
    const WalletConnection connection = *wallet_.connection();
    const boost::uuids::uuid token = randomUUID();
    operation_ = token;
    busy_.set(true);
    detail_.set(std::nullopt);
    apiStep_.set(Step::pending);
    feeStep_.set(Step::pending);
    const std::weak_ptr<bool> alive = alive_;
    TaskHandle run = TaskHandle::spawn(main_, [this, alive, token, connection]() -> Task<void> {
        try {
            co_await runEnable(token, connection);
        } catch (const std::exception&) {
            // What escapes the run is its cancellation: the step in progress fails below.
        }
        // The run's end, whoever waits for it: a run that still holds the token gives back the flags.
        if (!alive.lock() || operation_ != token) co_return;
        if (*busy_ && !*completed_ && (*apiStep_ == Step::working || *feeStep_ == Step::working)) {
            current(token, connection);
        }
        activationTask_.reset();
        busy_.set(false);
        checkingApproval_.set(false);
    });
    activationTask_ = run;
    try {
        co_await run.completion();
    } catch (const CancellationError&) {
        // The caller gave up: so does its run.
        run.cancel();
    }
}

bool TradingSetupFlow::current(const boost::uuids::uuid& token, const WalletConnection& connection) {
    if (operation_ != token) return false;
    const bool cancelled = activationTask_ && activationTask_->isCancelRequested();
    const auto& now = wallet_.connection();
    if (!cancelled && now && *now == connection && !session_.deviceLocked()) return true;
    fail(L10n::Common::tradingSessionChanged(), *feeStep_ == Step::working);
    return false;
}

void TradingSetupFlow::fail(const std::string& text, bool fee) {
    (fee ? feeStep_ : apiStep_).set(Step::failed);
    detail_.set(text);
}

Task<void> TradingSetupFlow::runEnable(boost::uuids::uuid token, WalletConnection connection) {
    const std::weak_ptr<bool> alive = alive_;
    const auto still = [&] { return alive.lock() && current(token, connection); };
    if (!still()) co_return;

    // The fee approval already in place, read before anything is asked of the wallet.
    const auto& fees = session_.builderFees();
    if (fees) {
        checkingApproval_.set(true);
        if (fees->refresh) {
            try {
                co_await shielded(main_, alive_, fees->refresh);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                // A failed read shows in the fee service's state, judged just below.
            }
        }
        if (!still()) co_return;
        checkingApproval_.set(false);
        if (feeReady()) {
            feeStep_.set(Step::existing);
        } else if (!(fees->required && fees->required())) {
            const auto text = fees->detail ? fees->detail() : std::nullopt;
            fail(text ? *text : L10n::BuilderFees::readFailed(), true);
            co_return;
        }
    } else {
        feeStep_.set(Step::existing);
    }

    // The API wallet: the session, checked, resumed or newly approved.
    const bool wasActive = session_.active();
    apiStep_.set(Step::working);
    const bool enabled = co_await enableAPI(token, connection);
    if (!enabled) {
        if (still()) {
            const auto& text = session_.detail();
            fail(text ? *text : L10n::TradingSetup::apiIncomplete(), false);
        }
        co_return;
    }
    if (!still()) co_return;
    apiStep_.set(wasActive || restoredAPI_ ? Step::existing : Step::approved);

    // The fee approval, when one is still missing.
    if (fees && !feeReady()) {
        feeStep_.set(Step::working);
        auto approving = shielded(main_, alive_, [&session = session_] { return session.completeBuilderApproval(); });
        co_await std::move(approving);
        if (!still()) co_return;
        if (feeReady() && session_.active()) {
            feeStep_.set(Step::approved);
        } else {
            auto text = fees->detail ? fees->detail() : std::nullopt;
            if (!text) text = session_.detail();
            fail(text ? *text : L10n::BuilderFees::approvalRequired(), true);
            co_return;
        }
    }

    if (!session_.active() || (fees && !feeReady())) {
        const auto& text = session_.detail();
        fail(text ? *text : L10n::TradingSetup::apiIncomplete(), false);
        co_return;
    }
    completed_.set(true);
}

Task<bool> TradingSetupFlow::enableAPI(boost::uuids::uuid token, WalletConnection connection) {
    const std::weak_ptr<bool> alive = alive_;
    const auto still = [&] { return alive.lock() && current(token, connection); };
    restoredAPI_ = false;
    if (session_.active()) co_return true;
    const auto& authority = session_.authority();
    if (session_.state() == SessionState::unverified && authority &&
        !session_.unavailableAuthorityIDs().contains(authority->id)) {
        auto checking = shielded(main_, alive_, [&session = session_] { return session.check(); });
        co_await std::move(checking);
        if (!still() || !session_.active()) co_return false;
        restoredAPI_ = true;
        co_return true;
    }
    session_.refreshSavedAuthorizations();
    if (session_.canResume()) {
        auto resumed = std::make_shared<bool>(false);
        auto resuming = shielded(main_, alive_, [&session = session_, resumed]() -> Task<void> {
            *resumed = co_await session.resume(false);
        });
        co_await std::move(resuming);
        if (!still()) co_return false;
        if (*resumed) {
            restoredAPI_ = true;
            co_return true;
        }
        if (session_.canResume()) co_return false;
    }
    if (!still()) co_return false;
    auto enabling = shielded(main_, alive_, [&session = session_] { return session.enableOrRenew(false); });
    co_await std::move(enabling);
    co_return still() && session_.active();
}

bool TradingSetupFlow::cancel() {
    if (*busy_ && !session_.canCancelApproval()) return false;
    const bool wasBusy = *busy_;
    clearOperation();
    if (wasBusy) session_.cancelPendingApproval();
    return true;
}

void TradingSetupFlow::clearOperation() {
    operation_ = randomUUID();
    if (activationTask_) activationTask_->cancel();
    activationTask_.reset();
    busy_.set(false);
    checkingApproval_.set(false);
    completed_.set(false);
    apiStep_.set(Step::pending);
    feeStep_.set(Step::pending);
    detail_.set(std::nullopt);
}

} // namespace veltrane
