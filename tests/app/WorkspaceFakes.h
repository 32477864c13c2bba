/*
 * Lets a test play the services under a workspace: it sets public fields before a command runs and
 * reads the recorded calls afterwards. Fakes::install puts the fakes into the workspace's
 * parameters and keeps raw pointers to them, since ownership moves to the workspace. A command
 * that reaches a fake with a Hold stops there while the Hold is armed. On release the fake copies
 * its outcome fields into the state its getters return, so a test may still choose the outcome
 * while the call is held.
 */
#pragma once

// Scripted fakes of the services a workspace command reaches, for the command tests. Each fake counts
// the calls it gets and returns what the test set; an asynchronous call can be held open (a Hold)
// until the test releases it, so every suspension of a command is tested without a sleep.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneCore/support/OneShot.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane::test {

// Where an asynchronous fake call waits while the test holds it.
struct Hold {
    // Read by pass() only on entry: arming does not stop a call that has already gone through, and
    // calls that wait stay in `waiting` until release().
    bool armed = false;
    int calls = 0;
    std::vector<OneShot<Unit>> waiting;

    // The calls from now on wait until release().
    void arm() { armed = true; }
    // Disarms before it completes any gate, so a resumed command that comes back to pass() goes
    // straight through instead of waiting again.
    void release() {
        armed = false;
        // The gates are moved to a local first: held() is already false while they complete, and a
        // pass() entered meanwhile cannot change the vector being walked.
        auto gates = std::move(waiting);
        waiting.clear();
        for (auto& gate : gates) gate.complete(Unit{});
    }
    bool held() const { return !waiting.empty(); }
    Task<void> pass() {
        // Counted before the armed check, so held and unheld calls both show. Armed with two
        // callers, `calls` is 2 and `waiting` has 2 gates; after release() a third caller makes it
        // 3 and does not wait.
        ++calls;
        if (!armed) co_return;
        OneShot<Unit> gate;
        // The vector gets a copy while the coroutine awaits the local gate, which relies on copies
        // of a OneShot sharing one state: release() completes the copy.
        waiting.push_back(gate);
        co_await gate.wait();
    }
};

// Reports ready only for the intent and address loaded last, and only once that load has run past
// the hold. The estimate, asset, risk and error are whatever the test put in the fields; loading
// does not touch them.
struct FakeReview final : WorkspaceReview {
    struct Load {
        OrderIntent intent;
        std::optional<std::string> address;
        std::optional<std::uint64_t> modifyOID;
    };
    Hold hold;
    std::vector<Load> loads;
    int clears = 0;
    // What a completed review reports.
    bool readyWhenDone = true;
    std::optional<OrderFeeEstimate> estimate_ = OrderFeeEstimate{};
    std::optional<ActiveAssetData> activeAsset_;
    std::optional<OrderRiskEstimate> risk_;
    std::optional<std::string> error_;
    bool completed = false;

    void clear() override {
        ++clears;
        // Dropping `completed` is enough to make ready() false, so `loads` survives a clear and a
        // test can still inspect the earlier loads.
        completed = false;
    }
    void tick(double) override {}
    std::optional<Task<void>> load(const OrderIntent& intent, const std::optional<std::string>& address,
                                   std::optional<std::uint64_t> modifyOID) override {
        // Recorded before the address check, so a load without an address shows in `loads` even
        // though it yields no task.
        loads.push_back({intent, address, modifyOID});
        completed = false;
        // With no task to run, nothing sets `completed` for this load, and the review stays not
        // ready.
        if (!address) return std::nullopt;
        return run();
    }
    Task<void> run() {
        co_await hold.pass();
        completed = true;
    }
    bool ready(const OrderIntent& intent, const std::optional<std::string>& address) const override {
        // Intents are compared by id alone. After a finished load of intent A for address X,
        // ready(A, X) is true, while ready(B, X) and ready(A, no address) are false. The empty
        // check must come before back(), which is undefined on an empty vector.
        return completed && readyWhenDone && !loads.empty() && loads.back().intent.id == intent.id &&
               loads.back().address == address;
    }
    const std::optional<OrderFeeEstimate>& estimate() const override { return estimate_; }
    const std::optional<ActiveAssetData>& activeAsset() const override { return activeAsset_; }
    const std::optional<OrderRiskEstimate>& risk() const override { return risk_; }
    const std::optional<std::string>& error() const override { return error_; }
};

// Walks an execution through idle, submitting and the chosen `outcome`, with the hold between the
// last two. A test can therefore look at a workspace in the middle of a submission and then let it
// end as filled, failed or whatever phase it set.
struct FakeExecution final : WorkspaceExecution {
    struct Call {
        OrderIntent intent;
        std::optional<std::string> expectedAddress;
        OrderFeeEstimate fees;
        std::optional<Leverage> leverage;
        std::optional<OrderRiskEstimate> risk;
        std::optional<std::uint64_t> modifyOID;
    };
    Hold hold;
    std::vector<Call> calls;
    int resets = 0;
    std::vector<boost::uuids::uuid> cancelledLeverage;
    bool busy_ = false;
    // execute() never changes this flag or `unresolved_`; a test that needs an order post in
    // flight or an unresolved client ID sets them itself.
    bool postInFlight_ = false;
    ExecutionPhase phase_ = ExecutionPhase::idle;
    std::optional<std::string> detail_;
    std::optional<std::string> unresolved_;
    // Overwritten from `outcomeRequiresSession` when an execution ends, so a value set here by
    // hand lasts only until then.
    bool requiresSession_ = false;
    // The outcome an execution ends with.
    ExecutionPhase outcome = ExecutionPhase::filled("1", "2");
    // Whether execute takes the intent.
    bool takes = true;
    std::optional<std::string> outcomeDetail;
    bool outcomeRequiresSession = false;

    Task<bool> execute(OrderIntent intent, std::string expectedAddress, OrderFeeEstimate fees,
                       std::optional<Leverage> leverage, std::optional<OrderRiskEstimate> risk,
                       std::optional<std::uint64_t> modifyOID) override {
        // Stored before the hold, so the arguments can be checked while the call is still
        // suspended. The parameters are moved from here and must not be read further down.
        calls.push_back({std::move(intent), std::move(expectedAddress), std::move(fees), std::move(leverage),
                         std::move(risk), modifyOID});
        busy_ = true;
        phase_ = ExecutionPhase::submitting;
        co_await hold.pass();
        busy_ = false;
        // The outcome is read after the hold, so it can be set between the call and the release.
        // It applies whatever `takes` is: with `takes` false the phase still becomes `outcome` and
        // only the returned value differs.
        phase_ = outcome;
        detail_ = outcomeDetail;
        requiresSession_ = outcomeRequiresSession;
        co_return takes;
    }
    bool busy() const override { return busy_; }
    bool orderPostInFlight() const override { return postInFlight_; }
    const ExecutionPhase& phase() const override { return phase_; }
    const std::optional<std::string>& detail() const override { return detail_; }
    const std::optional<std::string>& unresolvedClientID() const override { return unresolved_; }
    bool requiresSessionAuthorization() const override { return requiresSession_; }
    void observeAccount(const std::optional<std::string>&, const SharedList<JSONValue>&,
                        const SharedList<Fill>&) override {}
    // Counts only. Phase, detail and the busy flag stay as they were, so a test that expects them
    // cleared after a reset must clear them itself.
    void reset() override { ++resets; }
    // Records the request and answers false without suspending. The callback passed in is dropped
    // uncalled.
    Task<bool> updateLeverage(LeverageAdjustment adjustment, std::int64_t value, std::function<bool()>) override {
        leverageUpdates.emplace_back(std::move(adjustment), value);
        co_return false;
    }
    void cancelLeverageUpdate(const boost::uuids::uuid& id) override { cancelledLeverage.push_back(id); }
    std::vector<std::pair<LeverageAdjustment, std::int64_t>> leverageUpdates;
};

// Has a hold for each of its two asynchronous steps, so a test can stop a command at the preview
// and let the confirmation pass, or the reverse. The `...After` and `...Detail` fields are what
// each step leaves in the getters.
struct FakeProtection final : WorkspaceProtection {
    struct Prepare {
        Market market;
        std::optional<OrderIntent> parent;
        std::optional<std::vector<OpenOrder>> originals;
        std::optional<OpenOrder> linkedParent;
    };
    Hold previewHold;
    Hold confirmHold;
    std::vector<Prepare> prepares;
    std::vector<bool> confirms;  // requireTradingSession of each confirmation
    bool prepareResult = true;
    bool busy_ = false;
    bool needsReview_ = false;
    bool preview_ = false;
    bool results_ = false;
    bool requiresSession_ = false;
    std::optional<std::string> detail_;
    // The two texts start non-empty, so a command that clears or replaces them makes a difference
    // a test can see.
    std::string takeProfit_ = "seeded tp";
    std::string stopLoss_ = "seeded sl";
    // What makePreview and confirm leave behind.
    bool previewAfter = true;
    std::optional<std::string> previewDetail;
    bool resultsAfter = true;
    bool sessionAfter = false;
    std::optional<std::string> confirmDetail;

    bool busy() const override { return busy_; }
    bool needsReview() const override { return needsReview_; }
    bool hasPreview() const override { return preview_; }
    bool hasResults() const override { return results_; }
    bool requiresSessionAuthorization() const override { return requiresSession_; }
    const std::optional<std::string>& detail() const override { return detail_; }
    const std::string& takeProfit() const override { return takeProfit_; }
    const std::string& stopLoss() const override { return stopLoss_; }
    void setTakeProfit(std::string text) override { takeProfit_ = std::move(text); }
    void setStopLoss(std::string text) override { stopLoss_ = std::move(text); }
    void walletChanged() override {}
    bool prepare(const Market& market, const std::optional<OrderIntent>& parent,
                 const std::optional<std::vector<OpenOrder>>& originals,
                 const std::optional<OpenOrder>& linkedParent) override {
        // Keeps copies of all four arguments, so the record stays valid after the caller's objects
        // are gone. A refused prepare is recorded as well.
        prepares.push_back({market, parent, originals, linkedParent});
        return prepareResult;
    }
    Task<void> makePreview() override {
        busy_ = true;
        co_await previewHold.pass();
        busy_ = false;
        preview_ = previewAfter;
        // Assigned even when `previewDetail` is empty, so a finished preview wipes an earlier
        // detail. confirm() does the same with `confirmDetail`.
        detail_ = previewDetail;
    }
    // Leaves `preview_` alone: after a confirmation hasPreview() and hasResults() can both be
    // true.
    Task<void> confirm(bool requireTradingSession) override {
        confirms.push_back(requireTradingSession);
        busy_ = true;
        co_await confirmHold.pass();
        busy_ = false;
        results_ = resultsAfter;
        requiresSession_ = sessionAfter;
        detail_ = confirmDetail;
    }
};

struct FakeSetupFlow final : WorkspaceTradingSetup {
    bool busy_ = false;
    bool cancelResult = true;
    int clears = 0;
    int cancels = 0;
    bool busy() const override { return busy_; }
    // Ends the busy state as well as counting, unlike cancel(), which leaves `busy_` as it was
    // even when it returns true.
    void clearOperation() override {
        ++clears;
        busy_ = false;
    }
    bool cancel() override {
        ++cancels;
        return cancelResult;
    }
};

struct FakeTransfers final : WorkspaceTransfers {
    bool busy_ = false;
    bool unknown_ = false;
    bool busy() const override { return busy_; }
    bool unknown() const override { return unknown_; }
    void walletChanged() override {}
};

// Writes mode changes, source changes and operations into one list, so a test can check their
// order as well as their number. Choosing the send mode and then previewing gives "setMode:send",
// "makePreview".
struct FakeFunding final : WorkspaceFunding {
    Hold hold;
    FundingPhase phase_ = FundingPhase::idle;
    std::optional<std::string> detail_;
    bool unknown_ = false;
    std::vector<std::string> calls;
    // The detail an operation leaves behind.
    std::optional<std::string> outcomeDetail;

    FundingPhase phase() const override { return phase_; }
    const std::optional<std::string>& detail() const override { return detail_; }
    bool unknown() const override { return unknown_; }
    bool needsDepositNetworkSwitch() const override { return false; }
    FundingSource source_ = FundingSource::perp;
    // Only the send mode is told apart; any other mode is logged as plain "setMode".
    void setMode(FundingMode mode) override { calls.push_back(mode == FundingMode::send ? "setMode:send" : "setMode"); }
    FundingSource source() const override { return source_; }
    void setSource(FundingSource value) override {
        source_ = value;
        calls.push_back(value == FundingSource::perp ? "source:perp" : "source:spot");
    }
    void startStatusMonitoring() override {}
    void walletChanged() override {}
    // Shared body of the three asynchronous operations. They wait in the same hold, so one
    // release() lets all of them go on. The name is logged before the hold and the detail is
    // replaced after it; `phase_` does not move by itself.
    Task<void> operation(const char* name) {
        calls.push_back(name);
        co_await hold.pass();
        detail_ = outcomeDetail;
    }
    Task<void> makePreview() override { return operation("makePreview"); }
    Task<void> prepareDepositNetwork() override { return operation("prepareDepositNetwork"); }
    Task<void> confirm() override { return operation("confirm"); }
};

struct FakeMargins final : WorkspaceMargins {
    bool busy_ = false;
    bool confirming_ = false;
    bool unknown_ = false;
    std::optional<std::string> detail_;
    int confirms = 0;
    std::optional<std::string> outcomeDetail;

    bool busy() const override { return busy_; }
    bool confirming() const override { return confirming_; }
    bool unknown() const override { return unknown_; }
    const std::optional<std::string>& detail() const override { return detail_; }
    void walletChanged() override {}
    // There is no hold here, so the confirmation ends without suspending, and `busy_` and
    // `confirming_` change only when the test sets them.
    Task<void> confirm() override {
        ++confirms;
        detail_ = outcomeDetail;
        co_return;
    }
    // Refuses each position and keeps no record of the request.
    bool prepare(const Position&, const Market&, const std::string&) override { return false; }
};

struct FakeDashboard final : DashboardRecoveryService {
    bool busy_ = false;
    bool busy() const override { return busy_; }
    void cancel() override {}
};

// Records questions without answering them. `busy_`, `reply_` and `replyExpired_` are the test's
// to set; neither ask() nor cancel() changes them.
struct FakeAgent final : WorkspaceAgent {
    struct Ask {
        std::string question;
        std::optional<Market> selected;
        std::optional<std::string> address;
        AgentObservations observations;
        // Kept but not called by the fake: a test plays the end of an answer by setting `reply_`
        // and calling this itself.
        std::function<void()> onComplete;
    };
    bool busy_ = false;
    bool replyExpired_ = false;
    std::optional<AgentReply> reply_;
    boost::uuids::uuid generation_{};
    std::vector<Ask> asks;
    // The `clear` of each cancel, and the times the shown reply was checked for expiry.
    std::vector<bool> cancels;
    std::vector<double> ticks;

    bool busy() const override { return busy_; }
    bool replyExpired() const override { return replyExpired_; }
    const std::optional<AgentReply>& reply() const override { return reply_; }
    void cancel(bool clear) override { cancels.push_back(clear); }
    void tick(double now) override { ticks.push_back(now); }
    std::shared_ptr<TaskHandle> ask(const std::string& question, const SharedList<Market>&,
                                    const std::optional<Market>& selected, const std::optional<std::string>& address,
                                    AgentObservations observations, std::function<void()> onComplete) override {
        asks.push_back({question, selected, address, std::move(observations), std::move(onComplete)});
        // The caller gets a null handle, so there is no task to wait for or cancel.
        return nullptr;
    }
};

// The real feed, with the order results recorded as they are handed over.
struct RecordingEvents final : EventEngine {
    struct OrderResult {
        ExecutionPhase phase;
        std::string coin;
        std::optional<std::string> detail;
        std::string operationID;
        std::optional<OrderIntent> intent;
    };
    using EventEngine::EventEngine;
    std::vector<OrderResult> orderResults;
    // Does not call the base version, so a result ends in `orderResults` and nothing EventEngine
    // does with one happens. The rest of the feed is inherited unchanged.
    void recordOrderResult(const ExecutionPhase& phase, const std::string& coin, const std::optional<std::string>& detail,
                           const std::string& operationID, const std::optional<OrderIntent>& intent) override {
        orderResults.push_back({phase, coin, detail, operationID, intent});
    }
};

// The fakes a workspace is built with, reachable after the workspace owns them.
struct Fakes {
    // These pointers do not own. They are null until install() and valid only as long as the
    // parameters, and later the workspace, keep the services alive.
    RecordingEvents* events = nullptr;
    FakeAgent* agent = nullptr;
    FakeDashboard* dashboard = nullptr;
    FakeSetupFlow* setup = nullptr;
    FakeTransfers* transfers = nullptr;
    FakeFunding* funding = nullptr;
    FakeMargins* margins = nullptr;
    FakeReview* review = nullptr;
    FakeExecution* execution = nullptr;
    FakeProtection* protection = nullptr;

    // Moves a fake into a slot typed by its interface and returns it under its own type, so tests
    // reach the fields the interface does not have.
    template <class T, class Base>
    static T* give(std::unique_ptr<Base>& slot, std::unique_ptr<T> fake) {
        // Must be read before the move, after which fake.get() would return null.
        T* raw = fake.get();
        slot = std::move(fake);
        return raw;
    }

    // Puts a fresh fake of every scripted service into `p`.
    void install(WorkspaceParameters& p, FrameChanges& frames) {
        // Each install makes new fakes and overwrites all the pointers, so after a second build
        // the records of the first can no longer be reached from here.
        events = give(p.eventEngine, std::make_unique<RecordingEvents>(frames));
        agent = give(p.agentService, std::make_unique<FakeAgent>());
        dashboard = give(p.dashboardService, std::make_unique<FakeDashboard>());
        setup = give(p.setupFlow, std::make_unique<FakeSetupFlow>());
        transfers = give(p.transferService, std::make_unique<FakeTransfers>());
        funding = give(p.fundingService, std::make_unique<FakeFunding>());
        margins = give(p.marginService, std::make_unique<FakeMargins>());
        review = give(p.reviewService, std::make_unique<FakeReview>());
        execution = give(p.executionService, std::make_unique<FakeExecution>());
        protection = give(p.protectionService, std::make_unique<FakeProtection>());
    }
};

} // namespace veltrane::test
