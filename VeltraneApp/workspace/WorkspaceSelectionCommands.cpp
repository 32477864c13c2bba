/*
 * Switches the selected market and carries the order draft, the panels and the recent list along
 * with it, and saves the chosen coin and chart timeframe. Nearly all the work is in select, and
 * openDroppedMarket goes through it, so a drop on the chart gets the same steps. Within select,
 * the position being left is read before the market data switches, and the draft is cleared after.
 * The only state published here is that position snapshot; everything else is written to the
 * services passed in.
 */
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

#include <algorithm>
#include <iterator>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspaceMarketLists.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneCore/text/l10n/Workspace.h"

namespace veltrane {

namespace {

// How many recently selected markets a selection keeps.
constexpr std::size_t kRecentMarkets = 8;

} // namespace

// The services are held by reference and must outlive this object; the environment, the clock and
// the snapshot are its own. The snapshot starts empty, as no market has been left yet.
WorkspaceSelectionCommands::WorkspaceSelectionCommands(ChangeNotifier& notifier, const WalletServices& services,
                                                       MarketDataService& market, WorkspaceAgent& agent,
                                                       WorkspacePresentationRouter& router,
                                                       WorkspacePlacementFlow& placement, WorkspaceOrderDraft& draft,
                                                       WorkspaceMarketLists& marketLists, SettingsStore& preferences,
                                                       NetworkEnvironment environment,
                                                       std::function<double()> receiptClock)
    : services_(services), market_(market), agent_(agent), router_(router), placement_(placement), draft_(draft),
      marketLists_(marketLists), preferences_(preferences), environment_(environment),
      receiptClock_(std::move(receiptClock)), previousPositionPresentation_(notifier, std::nullopt) {}

void WorkspaceSelectionCommands::setPreviousPositionPresentation(std::optional<PositionPresentationSnapshot> value) {
    previousPositionPresentation_.set(std::move(value));
}

void WorkspaceSelectionCommands::select(const Market& market) {
    const std::optional<Market> leaving = market_.directory().selected();
    // Only the coin decides whether this is a switch. Choosing the current market again must not
    // reach the resets below, or it would erase an order being written.
    if (leaving && leaving->coin == market.coin) {
        if (router_.overlay()) router_.setOverlay(std::nullopt);
        return;
    }
    // A placement still being checked is dropped unsent by the switch (one whose order is already
    // being sent keeps its outcome): the new market's draft says so.
    const bool abandoning = placement_.placingOrder() && !services_.execution.busy() && !services_.protection.busy();
    // Comes after the flag above, which has to see the placement before it is cancelled. A busy
    // execution or protection service keeps the flag false, so the user is not told that an order
    // went unsent.
    placement_.cancelOrderPlacement();
    router_.setLeverageAdjustment(std::nullopt);

    const AccountService& account = services_.account;
    std::optional<PositionPresentationSnapshot> snapshot;
    if (leaving) {
        for (const Position& position : account.positions()) {
            if (position.coin != leaving->coin) continue;
            const auto& marks = market_.directory().freshMarks();
            const auto mark = marks.find(position.coin);
            // The mark is looked up for the market being left and stored as empty if there is no
            // fresh one, so a reader can tell an unknown price from a real one.
            snapshot = PositionPresentationSnapshot{
                position, account.address(), mark != marks.end() ? std::optional<double>(mark->second) : std::nullopt,
                account.state().has_value() && account.positionDataFresh()};
            break;
        }
    }
    // Called without a position too, which clears the snapshot of the previous switch.
    setPreviousPositionPresentation(std::move(snapshot));

    agent_.cancel(true);
    market_.select(market, receiptClock_());

    // A new market starts a new order; the side, the size unit and the slippage stay.
    draft_.setEntryTPSLEnabled(false);
    draft_.setEntryProtectionUnit(EntryProtectionUnit::percent);
    draft_.setEntryTakeProfit({});
    draft_.setEntryStopLoss({});
    // Asked a second time, now after the switch, so that an overlay opened for the old market does
    // not stay over the new one.
    if (router_.overlay()) router_.setOverlay(std::nullopt);
    placement_.setPreview(std::nullopt);
    draft_.setModifyOID(std::nullopt);
    draft_.setModificationGuard(std::nullopt);
    draft_.setPrice({});
    draft_.setTrigger({});
    draft_.setSize({});
    draft_.setReduceOnly(false);
    if (draft_.leverage() != 1) draft_.setLeverage(1);
    draft_.setKind(OrderKind::market);
    draft_.setTriggerExecution(TriggerExecution::market);
    draft_.setTimeInForce(TimeInForce::gtc);
    draft_.setPositionGuard(std::nullopt);
    draft_.assignProtectionSizing(ProtectionSizing::fixed);
    // Written last among the draft changes, so the resets cannot disturb it.
    if (abandoning) draft_.setDraftError(L10n::Workspace::orderNotSentTheMarketChangedPlaceTheOrderAgain());

    std::vector<std::string> recent{market.coin};
    // Copies the old list behind the new coin without its earlier entry, so a coin appears once at
    // most if the stored list had no repeats.
    std::copy_if(marketLists_.recent().begin(), marketLists_.recent().end(), std::back_inserter(recent),
                 [&](const std::string& coin) { return coin != market.coin; });
    // Eight stored coins plus a new one make nine; the last is cut. Selecting one already stored
    // leaves the count at eight.
    if (recent.size() > kRecentMarkets) recent.resize(kRecentMarkets);
    marketLists_.setRecent(std::move(recent));

    WorkspacePreferences(preferences_, environment_).setText("selectedCoin", market.coin);
}

// The market data changes first, then the raw text of the timeframe is saved under this
// environment's keys.
void WorkspaceSelectionCommands::setTimeframe(Timeframe timeframe) {
    market_.changeTimeframe(timeframe, receiptClock_());
    WorkspacePreferences(preferences_, environment_).setText("timeframe", std::string(rawValue(timeframe)));
}

bool WorkspaceSelectionCommands::openDroppedMarket(const std::vector<MarketReference>& references) {
    const auto markets = MarketReference::resolve(references, *market_.directory().markets(), environment_);
    // Exactly one market must result. True also covers a drop of the market already selected,
    // where select merely closes an overlay.
    if (!markets || markets->size() != 1) return false;
    select(markets->front());
    return true;
}

} // namespace veltrane
