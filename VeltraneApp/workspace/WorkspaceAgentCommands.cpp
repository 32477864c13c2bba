/*
 * Lets the assistant observe the workspace and turns its replies into workspace actions. A
 * question is sent with callbacks that read market data on demand. A reply that carries a position
 * is compared with the live account, giving flags for viewing and preparing plus a reason when
 * preparing is barred. Commands repeat that judgement before acting, then either show the position
 * or have the activity commands fill the draft, after which any protection trigger is added and
 * the draft is validated once.
 */
#include "VeltraneApp/workspace/WorkspaceAgentCommands.h"

#include <algorithm>

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/ActivityCommands.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/AgentPresentation.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"

namespace veltrane {

namespace {

// Markets of other kinds with the same coin are passed over. The pointer refers into the given
// vector and is null when nothing matches, so a caller about to select a market must copy the
// result first.
const Market* perpetualOf(const std::vector<Market>& markets, const std::string& coin) {
    const auto found = std::find_if(markets.begin(), markets.end(), [&](const Market& market) {
        return market.kind == Market::Kind::perp && market.coin == coin;
    });
    return found == markets.end() ? nullptr : &*found;
}

// What an order-preparing command asks of preparePosition.
struct PositionRequest {
    // The defaults describe a market close; the command switch overrides only what differs.
    Position position;
    PositionIntentPurpose purpose = PositionIntentPurpose::close;
    Decimal fraction;
    OrderKind kind = OrderKind::market;
    // The trigger a protection is prepared with; none leaves the draft as preparePosition filled it.
    std::optional<std::string> trigger;
};

} // namespace

WorkspaceAgentCommands::WorkspaceAgentCommands(ChangeNotifier& owner, WorkspaceAgent& agent, MarketDataService& market,
                                               AccountService& account, const WorkspaceExecution& execution,
                                               EventEngine& events, WorkspaceOrderDraft& draft, WorkspacePanels& panels,
                                               WorkspacePresentationRouter& router, ActivityCommands& activity,
                                               std::function<double()> receiptClock)
    : owner_(owner), agent_(agent), market_(market), account_(account), execution_(execution), events_(events),
      draft_(draft), panels_(panels), router_(router), activity_(activity),
      receiptClock_(std::move(receiptClock)) {}

void WorkspaceAgentCommands::askAgent(const std::string& question) {
    // A question asked while the agent is busy is dropped, not queued.
    if (agent_.busy()) return;
    // The commands live as long as the workspace: its notifier says whether both are still there.
    QPointer<ChangeNotifier> weak(&owner_);
    AgentObservations observations;
    // The callbacks capture a raw this, so the weak pointer has to be tested before any member is
    // touched. It becomes null when the notifier is destroyed.
    observations.tradeWindow = [weak, this](const std::string& coin) -> std::optional<TradeObservationWindow> {
        if (!weak) return std::nullopt;
        return market_.tape().tradeWindow(coin);
    };
    observations.mark = [weak, this](const std::string& coin) -> std::optional<double> {
        if (!weak) return std::nullopt;
        // Only fresh marks are consulted, at the time of the call, so a coin without one gives no
        // value instead of an old price.
        const auto& marks = market_.directory().freshMarks();
        const auto mark = marks.find(coin);
        return mark == marks.end() ? std::nullopt : std::optional(mark->second);
    };
    (void)agent_.ask(question, market_.directory().markets(), market_.directory().selected(), account_.address(), std::move(observations),
                      [weak, this, question] {
                          if (!weak) return;
                          events_.record(L10n::Common::agentQuery(), question, false,
                                                LocalMessageCategory::activity, std::nullopt, true);
                      });
}

// Returns nothing only when the reply has no position. Otherwise it always builds a context, even
// for an unusable snapshot, so the panel can show the readout together with the reason.
std::optional<AgentPositionContext> WorkspaceAgentCommands::agentPositionContext(const AgentReply& reply, double now) const {
    if (!reply.position) return std::nullopt;
    const Position& snapshot = *reply.position;
    const std::vector<Position> positions = account_.positions();
    const auto current = std::find_if(positions.begin(), positions.end(),
                                      [&](const Position& position) { return position.coin == snapshot.coin; });
    const bool hasCurrent = current != positions.end();
    const bool accountFresh = account_.state() && account_.positionDataFresh();
    const bool marketAvailable = perpetualOf(*market_.directory().markets(), snapshot.coin) != nullptr;
    const bool tradeInProgress = execution_.busy();
    const auto& watched = account_.address();
    // Both addresses must be present, and letter case is ignored because the same hexadecimal
    // address may be written in either case.
    const bool sameAccount =
        reply.accountAddress && watched && asciiEqualsIgnoringCase(*reply.accountAddress, *watched);
    // Two separate tests: the agent's own expiry state, and the reply's age measured against the
    // caller's time.
    const bool snapshotFresh = !agent_.replyExpired() && reply.isFresh(now);
    // Compares by Position's own equality rather than by the size and leverage test that
    // preparePosition applies later.
    const bool unchanged = hasCurrent && *current == snapshot;
    const auto quantity = ReviewDecimal::parseIfValid(snapshot.szi);
    const bool usable = quantity && !quantity->isZero() && snapshot.leverage.value > 0;
    const bool isCurrent = sameAccount && snapshotFresh && accountFresh && unchanged;

    AgentPositionContext context;
    // The mark is passed on only while the snapshot is current; otherwise an old price would stand
    // beside a position it no longer describes.
    context.readout = PositionReadout(snapshot, isCurrent ? reply.positionMark : std::nullopt, isCurrent);
    context.canPrepare = isCurrent && usable && marketAvailable && !tradeInProgress;
    // Viewing asks for less than preparing. If the snapshot shows size 2 and the account now holds
    // 1, the position can still be viewed but no order can be prepared from it.
    context.canView = sameAccount && hasCurrent && marketAvailable;
    // The first failing condition supplies the text. The branches cover every part of canPrepare,
    // so the explanation is empty exactly when canPrepare is true. A reply that is both old and
    // for another account reports the account.
    if (!sameAccount) {
        context.explanation = L10n::AgentPresentation::theObservedAccountChangedRunTheQueryAgain();
    } else if (!snapshotFresh) {
        context.explanation = L10n::AgentPresentation::thisQuerySnapshotIsOlderThan15SecondsRunThe();
    } else if (!accountFresh) {
        context.explanation = L10n::AgentPresentation::waitForFreshAccountDataBeforePreparingAnAction();
    } else if (!unchanged) {
        context.explanation = L10n::AgentPresentation::thePositionChangedTheQuerySnapshotIsRetainedBelowRun();
    } else if (!usable) {
        context.explanation = L10n::AgentPresentation::positionQuantityOrLeverageIsUnavailable();
    } else if (!marketAvailable) {
        context.explanation = L10n::AgentPresentation::theMarketForThisPositionIsTemporarilyUnavailable();
    } else if (tradeInProgress) {
        context.explanation = L10n::AgentPresentation::waitForTheCurrentTradeToFinish();
    }
    return context;
}

// Runs the draft's own validation early and keeps only its message. The draft stays filled, so the
// trader can correct it.
void WorkspaceAgentCommands::explainRefusedPreparation(const std::optional<std::string>& trigger) {
    // A stop left for the trader to price is not refused yet, and without live data the ticket shows
    // its own status; otherwise the refusal Place Order would meet is in the ticket from the start.
    if (trigger && trigger->empty()) return;
    const auto& selected = market_.directory().selected();
    // Validation is skipped without a selected market, a live connection and a fresh mark for that
    // market.
    if (!selected || market_.status().connection() != ConnectionState::live || !market_.directory().freshMarks().contains(selected->coin)) {
        return;
    }
    try {
        (void)draft_.makeOrderIntent(market_.directory(), market_.status(), account_, receiptClock_());
    } catch (const Error& refusal) {
        draft_.setDraftError(refusal.description());
    }
}

// The context is computed again at the given time, so a command issued from an older view of the
// reply is judged by what holds now.
bool WorkspaceAgentCommands::performAgentCommand(AgentPositionCommand command, const AgentReply& reply, double now) {
    const auto context = agentPositionContext(reply, now);
    if (!context) {
        draft_.setDraftError(L10n::Workspace::noPositionIsAvailableForThisAnswer());
        return false;
    }
    const Position& snapshot = *reply.position;

    // Handled ahead of the canPrepare test, since viewing remains possible when preparing is
    // barred. Its refusals set no draft error.
    if (command == AgentPositionCommand::viewPosition) {
        if (!context->canView) return false;
        const Market* market = perpetualOf(*market_.directory().markets(), snapshot.coin);
        if (!market) return false;
        const Market chosen = *market;  // a copy: selecting may publish a new catalog
        activity_.select(chosen);
        panels_.setActivity(ActivityTab::positions);
        panels_.setShowActivity(true);
        router_.setOverlay(std::nullopt);
        return true;
    }

    if (!context->canPrepare) {
        draft_.setDraftError(context->explanation ? context->explanation
                                           : std::optional(L10n::Workspace::refreshThePositionBeforePreparingAnOrder()));
        return false;
    }
    static const Decimal one = *Decimal::parse("1");
    // Starts as a full close at market. A command that matches no case below would go ahead with
    // exactly this request.
    PositionRequest request{snapshot, PositionIntentPurpose::close, one, OrderKind::market, std::nullopt};
    switch (command) {
    case AgentPositionCommand::reduce25:
        // A quarter of the position: for a size of 8 the fraction amounts to 2, before any
        // rounding.
        request.fraction = *Decimal::parse("0.25");
        break;
    case AgentPositionCommand::stopLoss:
        request.purpose = PositionIntentPurpose::protect;
        request.kind = OrderKind::stop;
        // An empty trigger differs from none: it marks a stop whose price the trader still has to
        // enter, and it makes explainRefusedPreparation return early.
        request.trigger = std::string();
        break;
    case AgentPositionCommand::requested: {
        // The action carries its own position, while the context judged the reply's snapshot. They
        // must be equal, or the checks above would say nothing about the position acted on.
        if (!reply.action || reply.action->position() != snapshot) {
            draft_.setDraftError(L10n::Workspace::theRequestedActionDoesNotMatchThisPositionSnapshot());
            return false;
        }
        request.position = reply.action->position();
        if (const auto* reduce = std::get_if<AgentAction::Reduce>(&reply.action->value)) {
            request.fraction = reduce->fraction;
        } else if (const auto* protection = std::get_if<AgentAction::Protection>(&reply.action->value)) {
            request.purpose = PositionIntentPurpose::protect;
            request.kind = protection->kind;
            // An action that is neither a reduction nor a protection is a reversal; it keeps the
            // fraction of 1 and the market kind.
            request.trigger = protection->price;
        } else {
            request.purpose = PositionIntentPurpose::reverse;
        }
        break;
    }
    case AgentPositionCommand::viewPosition:
        return false;
    }

    // preparePosition repeats the account checks and sets its own draft error when it refuses, so
    // nothing is added here.
    if (!activity_.preparePosition(request.position, request.purpose, request.fraction, request.kind)) return false;
    if (request.trigger) {
        // Has to follow preparePosition, which blanks the trigger.
        draft_.setTrigger(*request.trigger);
        draft_.assignProtectionSizing(ProtectionSizing::fixed);
    }
    // Comes after the trigger is written, because validation reads the finished draft. A refusal
    // found here still counts as a prepared order, and the method returns true.
    explainRefusedPreparation(request.trigger);
    events_.record(L10n::Common::agentIntentPrepared(), L10n::Workspace::reviewTheOrderEntryBeforeExecution(), false,
                    LocalMessageCategory::activity, std::nullopt, true);
    router_.setOverlay(std::nullopt);
    return true;
}

} // namespace veltrane
