/*
 * Runs the reading, signing and posting of a builder-fee approval as coroutines that meet in
 * limit: refresh, both validations and the approval steps reach it, and it alone stores the
 * maximum a read returned, with the connection it belongs to. An approval run may pass through
 * limit three times: before signing, after signing and after posting. operation_ ties suspended
 * work to its context; walletChanged and cancelAuthorization replace it, and work that wakes with
 * an old token ends without changing the published state. uncertainApproval_ outlives a run, so a
 * doubtful post also holds back later runs.
 */
#include "VeltraneApp/execution/BuilderFeeService.h"

#include <exception>
#include <utility>

#include "VeltraneApp/execution/BuilderFeeIssue.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/TypedDataSigner.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "VeltraneCore/text/l10n/TradingSetup.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

BuilderFeeIssue issue(BuilderFeeIssue::Case c) { return BuilderFeeIssue::make(c); }

// The text an ended approval run leaves: its own text for the builder-fee errors, else the plain
// "not completed" (a wallet's or venue's words are not repeated here).
std::string runFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BuilderFeeIssue& e) {
        return e.description();
    } catch (const BuilderFeeError& e) {
        return e.description();
    } catch (...) {
        return L10n::BuilderFees::approvalRejected();
    }
}

bool isExchangeRejection(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ExchangeRejection&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Standard mode and at least 100 USDC of perpetual account value; a mode reply that is no text is no
// standard mode.
Task<bool> builderEligible(std::shared_ptr<VeltraneAPI> api, std::string builder) {
    const AccountState account = co_await api->account(builder);
    JSONValue::Object request;
    request.emplace_back("type", JSONValue(std::string_view("userAbstraction")));
    request.emplace_back("user", JSONValue(builder));
    const JSONValue mode = co_await api->info(std::move(request));
    const std::string abstraction(mode.string().value_or(""));
    co_return BuilderFeeAction::isEligible(account.marginSummary.accountValue, abstraction);
}

} // namespace

// The one shared read of the approved maximum.
struct BuilderFeeService::Read {
    boost::uuids::uuid id;
    WalletConnection connection;
    TaskHandle task;
    std::optional<std::int64_t> value;
};

// One approval run: its token and connection, the nonce's start time, and whether it has reached the
// posting phase.
struct BuilderFeeService::Run {
    boost::uuids::uuid token;
    WalletConnection connection;
    bool posting = false;
};

BuilderFeeService::Operations BuilderFeeService::Operations::venue(std::shared_ptr<VeltraneAPI> api,
                                                                    std::shared_ptr<TypedDataSigner> signer) {
    Operations operations;
    operations.readApproval = [api](std::string owner, std::string builder) {
        return api->info(JSONValue::Object{{"type", JSONValue("maxBuilderFee")},
                                           {"user", JSONValue(std::move(owner))},
                                           {"builder", JSONValue(std::move(builder))}});
    };
    operations.eligibleBuilder = [api](std::string builder) { return builderEligible(api, std::move(builder)); };
    operations.signApproval = [signer](BuilderFeeApproval approval, WalletConnection connection) {
        return signer->signTypedData(approval.typedData(), std::move(connection), L10n::TradingSetup::builderApproval());
    };
    operations.postApproval = [api](std::string body) { return api->exchange(std::move(body)); };
    return operations;
}

BuilderFeeService::BuilderFeeService(std::optional<BuilderFee> fee, NetworkEnvironment environment,
                                     WorkspaceWallet& wallet, Operations operations)
    : BuilderFeeService(std::move(fee), environment, wallet, std::move(operations), Options()) {}

BuilderFeeService::BuilderFeeService(std::optional<BuilderFee> fee, NetworkEnvironment environment,
                                     WorkspaceWallet& wallet, Operations operations, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      fee_(std::move(fee)),
      environment_(environment),
      wallet_(wallet),
      operations_(std::move(operations)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      operation_(randomUUID()) {}

// Suspended coroutines hold a QPointer that turns null with the service, so they need no notice
// here; the shared read holds no pointer to the service and is cancelled explicitly.
BuilderFeeService::~BuilderFeeService() { stopRead(); }

std::string_view BuilderFeeService::rawValue(State state) {
    switch (state) {
    case State::idle: return "idle";
    case State::checking: return "checking";
    case State::required: return "required";
    case State::approving: return "approving";
    case State::submitting: return "submitting";
    case State::unverified: return "unverified";
    case State::ready: return "ready";
    case State::unavailable: break;
    }
    return "unavailable";
}

// Both halves matter: cancelAuthorization replaces the token while the connection stays the same,
// and the connection test catches a wallet that has moved on before walletChanged was called.
bool BuilderFeeService::current(const boost::uuids::uuid& token, const WalletConnection& connection) const {
    const auto& now = wallet_.connection();
    return operation_ == token && now && *now == connection;
}

void BuilderFeeService::setVerifiedConnection(std::optional<WalletConnection> connection) {
    verifiedConnection_.set(std::move(connection));
}

void BuilderFeeService::stopRead() {
    if (readTask_) readTask_->task.cancel();
    readTask_.reset();
}

bool BuilderFeeService::ready(const std::optional<WalletConnection>& connection) const {
    if (!fee_ || !connection) return false;
    // A re-read sets checking even after an earlier success; accepting it keeps readiness from
    // dropping for the length of that request, as the last verified limit is still held.
    if (*state_ != State::ready && *state_ != State::checking) return false;
    if (*verifiedConnection_ != connection) return false;
    // A limit not yet read counts as 0. With a fee of 100 (0.1 %), a limit of 100 or 250 is enough
    // and 99 is not.
    return approvedLimit_->value_or(0) >= fee_->tenthsOfBasisPoint;
}

// uncertainApproval_ is reset too, because doubt about one connection's posted approval says
// nothing about the next one's. authorizing_ must be cleared here, since the abandoned run returns
// without doing it.
void BuilderFeeService::walletChanged() {
    operation_ = randomUUID();
    stopRead();
    authorizing_.set(false);
    checking_.set(false);
    uncertainApproval_ = false;
    approvedLimit_.set(std::nullopt);
    setVerifiedConnection(std::nullopt);
    state_.set(State::idle);
    detail_.set(std::nullopt);
}

void BuilderFeeService::cancelAuthorization() {
    // A post under way cannot be taken back. Keeping the token lets the run go on to learn its
    // outcome and record a doubtful one.
    if (*state_ == State::submitting) return;
    operation_ = randomUUID();
    stopRead();
    authorizing_.set(false);
    checking_.set(false);
    // Picks the state from what is still known: a verified, covering limit gives ready, a doubtful
    // post unverified, anything else idle. uncertainApproval_ is kept, so cancelling does not open
    // the way to a second signature.
    if (fee_ && *verifiedConnection_ == wallet_.connection() &&
        approvedLimit_->value_or(0) >= fee_->tenthsOfBasisPoint) {
        state_.set(State::ready);
        detail_.set(std::nullopt);
    } else if (uncertainApproval_) {
        state_.set(State::unverified);
        detail_.set(L10n::BuilderFees::unverified());
    } else {
        state_.set(State::idle);
        detail_.set(std::nullopt);
    }
}

// The work is in static coroutines that take a QPointer, because the service may be destroyed
// while they are suspended; they check the pointer again before using the service after an await.
Task<void> BuilderFeeService::refresh() { return refreshTask(QPointer<BuilderFeeService>(this)); }
Task<bool> BuilderFeeService::authorizeIfNeeded() { return authorizeTask(QPointer<BuilderFeeService>(this)); }
Task<void> BuilderFeeService::validateForTrading(std::string owner) {
    return validateForTradingTask(QPointer<BuilderFeeService>(this), std::move(owner));
}
Task<void> BuilderFeeService::validateOrderAction(WireValue action, std::string owner) {
    return validateOrderActionTask(QPointer<BuilderFeeService>(this), std::move(action), std::move(owner));
}

Task<std::int64_t> BuilderFeeService::readLimit(Operations operations, std::string owner, std::string builder) {
    co_await throwIfCancelled();
    const JSONValue reply = co_await operations.readApproval(std::move(owner), std::move(builder));
    co_return BuilderFeeAction::approvedLimit(reply);
}

// Joins or starts the shared read, stores its value and returns it. A maximum below the fee is a
// normal result that callers compare themselves; a lost context, a missing fee or a failed read
// throws.
Task<std::int64_t> BuilderFeeService::limit(QPointer<BuilderFeeService> weak, WalletConnection connection) {
    BuilderFeeService* service = weak.data();
    if (!service) throw issue(BuilderFeeIssue::Case::changedContext);
    if (!service->fee_) throw issue(BuilderFeeIssue::Case::invalidConfiguration);
    const boost::uuids::uuid token = service->operation_;
    const std::int64_t fee = service->fee_->tenthsOfBasisPoint;
    if (!service->current(token, connection) || (co_await isCancelled()) || !weak) {
        throw issue(BuilderFeeIssue::Case::changedContext);
    }

    std::shared_ptr<Read> read = service->readTask_;
    // A second caller with the same connection awaits the running task, while another connection
    // gets a read of its own, which takes the place in readTask_.
    if (!read || read->connection != connection) {
        read = std::make_shared<Read>(Read{randomUUID(), connection, TaskHandle(), std::nullopt});
        // The task holds the Read weakly, since the Read owns the task's handle and a strong
        // reference would form a cycle. It carries copies of the operations and addresses, so it
        // does not need the service while it runs.
        read->task = TaskHandle::spawn(
            service->main_, [read = std::weak_ptr<Read>(read), operations = service->operations_,
                             owner = connection.address(), builder = service->fee_->address]() -> Task<void> {
                const std::int64_t value = co_await readLimit(operations, owner, builder);
                if (auto shared = read.lock()) shared->value = value;
            });
        service->readTask_ = read;
        service->checking_.set(true);
    }
    // During an approval run the state keeps showing the run's phase. This also keeps submitting
    // in place while the posted approval is read back, which is what makes cancelAuthorization
    // refuse.
    if (!*service->authorizing_) service->state_.set(State::checking);

    bool waiterCancelled = false;
    try {
        co_await read->task.completion();
    } catch (...) {
        waiterCancelled = true;
    }
    service = weak.data();
    // The first waiter to resume clears the entry; the others find it empty or holding a newer
    // read and leave it, so checking_ stays true for that newer read.
    if (service && service->readTask_ && service->readTask_->id == read->id) {
        service->readTask_.reset();
        service->checking_.set(false);
    }
    if (!service || waiterCancelled) throw issue(BuilderFeeIssue::Case::changedContext);

    if (read->task.error() || !read->value) {
        // A stale context is reported as changedContext before any state is written, so that a
        // read cancelled by walletChanged does not show as a failed read.
        if (!service->current(token, connection)) throw issue(BuilderFeeIssue::Case::changedContext);
        service->state_.set(State::unavailable);
        service->detail_.set(L10n::BuilderFees::readFailed());
        throw issue(BuilderFeeIssue::Case::readFailed);
    }
    const std::int64_t value = *read->value;
    if (!service->current(token, connection) || (co_await isCancelled()) || !weak) {
        throw issue(BuilderFeeIssue::Case::changedContext);
    }
    service->setVerifiedConnection(connection);
    service->approvedLimit_.set(value);
    // With a fee of 100, a value of 50 gives required, or unverified when an earlier post is in
    // doubt; a value of 100 settles the doubt and gives ready.
    if (value < fee) {
        service->state_.set(service->uncertainApproval_ ? State::unverified : State::required);
        service->detail_.set(service->uncertainApproval_ ? L10n::BuilderFees::unverified()
                                                         : L10n::BuilderFees::approvalRequired());
    } else {
        service->uncertainApproval_ = false;
        service->state_.set(State::ready);
        service->detail_.set(std::nullopt);
    }
    co_return value;
}

Task<void> BuilderFeeService::refreshTask(QPointer<BuilderFeeService> weak) {
    BuilderFeeService* service = weak.data();
    if (!service || *service->authorizing_ || !service->wallet_.connection()) co_return;
    const boost::uuids::uuid token = service->operation_;
    const WalletConnection connection = *service->wallet_.connection();
    bool failed = false;
    try {
        co_await limit(weak, connection);
    } catch (...) {
        failed = true;
    }
    service = weak.data();
    // limit can throw after setting checking while the context is unchanged, for instance when
    // this waiter is cancelled. Moving on to unavailable keeps the state from staying at checking.
    if (failed && service && service->current(token, connection)) {
        service->state_.set(State::unavailable);
        service->detail_.set(L10n::BuilderFees::readFailed());
    }
}

Task<bool> BuilderFeeService::authorizeTask(QPointer<BuilderFeeService> weak) {
    BuilderFeeService* service = weak.data();
    if (!service || *service->authorizing_ || !service->wallet_.connection()) co_return false;
    Run run{service->operation_, *service->wallet_.connection()};
    // Set before the first await, so that a second call finds the flag and returns false instead
    // of opening a second wallet request.
    service->authorizing_.set(true);
    service->detail_.set(std::nullopt);

    std::exception_ptr failure;
    bool covered = false;
    try {
        covered = co_await authorizeSteps(weak, run);
    } catch (...) {
        failure = std::current_exception();
    }
    service = weak.data();
    // Whoever replaced the token has already cleared authorizing_, and a newer run may have set it
    // again, so an outdated run leaves the flag alone.
    if (!service || !service->current(run.token, run.connection)) co_return false;
    service->authorizing_.set(false);
    if (!failure) co_return covered;

    // A failure while posting may still have reached the venue, unless the venue said no.
    if (run.posting && !isExchangeRejection(failure)) service->uncertainApproval_ = true;
    if (service->uncertainApproval_) {
        service->state_.set(State::unverified);
        service->detail_.set(L10n::BuilderFees::unverified());
    } else {
        service->state_.set(State::required);
        service->detail_.set(runFailureText(failure));
    }
    co_return false;
}

Task<bool> BuilderFeeService::authorizeSteps(QPointer<BuilderFeeService> weak, Run& run) {
    // The service of this run while its context holds; changedContext otherwise.
    const auto live = [&]() -> Task<BuilderFeeService*> {
        const bool cancelled = co_await isCancelled();
        BuilderFeeService* service = weak.data();
        if (cancelled || !service || !service->current(run.token, run.connection)) {
            throw issue(BuilderFeeIssue::Case::changedContext);
        }
        co_return service;
    };
    const auto validateConnection = [&]() -> Task<void> {
        BuilderFeeService* service = co_await live();
        co_await service->wallet_.validateConnection(run.connection);
    };

    BuilderFeeService* service = weak.data();
    if (!service) throw issue(BuilderFeeIssue::Case::changedContext);
    if (!service->fee_) throw issue(BuilderFeeIssue::Case::invalidConfiguration);
    const BuilderFee fee = *service->fee_;
    const NetworkEnvironment environment = service->environment_;
    const Operations operations = service->operations_;
    const std::shared_ptr<Clock> clock = service->clock_;

    co_await service->wallet_.validateConnection(run.connection);
    if (co_await limit(weak, run.connection) >= fee.tenthsOfBasisPoint) co_return true;
    service = co_await live();
    // limit clears the flag when the maximum covers the fee, so a flag still set here means an
    // earlier post has not shown up, and a second approval must not be signed.
    if (service->uncertainApproval_) throw issue(BuilderFeeIssue::Case::unverified);
    if (!(co_await operations.eligibleBuilder(fee.address))) throw issue(BuilderFeeIssue::Case::builderUnavailable);
    co_await live();
    co_await validateConnection();
    service = co_await live();

    // The nonce is taken, and stored, before the wallet is asked, so that no other wallet-signed action
    // can reuse it whatever the wallet does.
    const std::int64_t start = clock->wallMilliseconds();
    const std::uint64_t nonce = service->wallet_.advanceActionNonce(start);
    const BuilderFeeApproval approval = BuilderFeeApproval::make(run.connection.address(), fee.address,
                                                                 fee.tenthsOfBasisPoint, run.connection.chainID(),
                                                                 nonce, environment);
    service->state_.set(State::approving);
    service->detail_.set(L10n::BuilderFees::approving());

    const WalletSignature signature = co_await operations.signApproval(approval, run.connection);
    co_await validateConnection();
    // The signed approval must reach the venue soon after its nonce time, measured on a clock that has
    // not gone back since.
    const auto requireFresh = [&]() -> Task<BuilderFeeService*> {
        BuilderFeeService* fresh = co_await live();
        const std::int64_t now = clock->wallMilliseconds();
        // With a start of 1,000,000, a now of 1,119,999 passes, 1,120,000 is too late, and 999,999
        // fails because the clock went back.
        if (now < start || now - start > kFreshMilliseconds) throw issue(BuilderFeeIssue::Case::changedContext);
        co_return fresh;
    };
    co_await requireFresh();
    // The maximum may have been raised elsewhere while the wallet was asked; then the signature is
    // dropped unposted. This read also takes time, which is why freshness is tested again after
    // it.
    if (co_await limit(weak, run.connection) >= fee.tenthsOfBasisPoint) co_return true;
    service = co_await requireFresh();
    service->state_.set(State::submitting);
    service->detail_.set(L10n::BuilderFees::submitting());
    const std::string body = approval.request(signature);

    // Set just before the post, so that a failure in an earlier step is not taken for one that may
    // have reached the venue.
    run.posting = true;
    const JSONValue reply = co_await operations.postApproval(body);
    service = co_await live();
    TradingSession::requireAcknowledgement(reply);
    // Set after the acknowledgement test, so an exchange rejection thrown there leaves no doubt
    // behind. From here the approval counts as sent but unseen, until the read that follows finds
    // a covering maximum and clears the flag.
    service->uncertainApproval_ = true;
    if (co_await limit(weak, run.connection) < fee.tenthsOfBasisPoint) throw issue(BuilderFeeIssue::Case::unverified);
    co_return true;
}

Task<void> BuilderFeeService::validateForTradingTask(QPointer<BuilderFeeService> weak, std::string owner) {
    BuilderFeeService* service = weak.data();
    if (!service) throw issue(BuilderFeeIssue::Case::changedContext);
    const auto& connection = service->wallet_.connection();
    if (!connection || connection->address() != owner || !service->fee_) {
        throw issue(BuilderFeeIssue::Case::changedContext);
    }
    const std::int64_t fee = service->fee_->tenthsOfBasisPoint;
    // A ready state is not relied on: each validation reads the maximum anew or joins a read
    // already running.
    if (co_await limit(weak, *connection) < fee) throw issue(BuilderFeeIssue::Case::authorizationRequired);
}

Task<void> BuilderFeeService::validateOrderActionTask(QPointer<BuilderFeeService> weak, WireValue action,
                                                      std::string owner) {
    const WireValue::Map* entries = action.mapEntries();
    const WireValue::Entry* type = nullptr;
    if (entries) {
        for (const auto& entry : *entries) {
            if (entry.key == "type") {
                type = &entry;
                break;
            }
        }
    }
    const std::string* typeText = type ? type->value.stringValue() : nullptr;
    // Returns before the service is looked at, so other actions pass even when the service is gone
    // or no fee is configured.
    if (!typeText || *typeText != "order") co_return;

    BuilderFeeService* service = weak.data();
    if (!service) throw issue(BuilderFeeIssue::Case::changedContext);
    if (!service->fee_) throw issue(BuilderFeeIssue::Case::invalidConfiguration);
    WireValue::Map stripped;
    for (const auto& entry : *entries) {
        // Drops every builder entry, not just the last. An action with two of them is rebuilt with
        // at most one, so the comparison fails.
        if (entry.key != "builder") stripped.push_back(entry);
    }
    // The action must be exactly what the configured fee makes of it: its one builder entry last, with
    // this address and rate, or none when no order is charged.
    const WireValue expected = BuilderFeeAction::appending(*service->fee_, WireValue::map(std::move(stripped)));
    // Comparing the encoded bytes covers order as well as content: a correct builder entry placed
    // before another key is refused too.
    if (expected.messagePack() != action.messagePack()) {
        throw BuilderFeeError::make(BuilderFeeError::Case::unsupportedAction);
    }
    co_await validateForTradingTask(weak, std::move(owner));
}

} // namespace veltrane
