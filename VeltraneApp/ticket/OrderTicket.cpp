/*
 * Decides what the order ticket shows and allows, and carries out its actions. Answers are worked
 * out on each call from the shared draft, the selected market, the account and the services behind
 * pieces_, so a caller has to ask again after one of them changes. The central path runs from the
 * selected market and its context price through draftSizing, which has the planner size the draft,
 * to the notionals, the slippage estimate and the signed values. Actions write to the draft, open
 * an overlay or hand over to placement and commands. Submitting goes in stages: connect the
 * wallet, enable trading, then place the order.
 */
#include "VeltraneApp/ticket/OrderTicket.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/OrderLabels.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneCore/orders/BookSlippage.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/PerpTradingCapacity.h"
#include "VeltraneCore/orders/SpotOrderBudget.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/CommandPanels.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"

namespace veltrane {

namespace {

// Stands for a value that can't be worked out, so that it isn't mistaken for zero.
const std::string kDash = "\u2014";

std::optional<double> readDouble(std::string_view text) { return readLocaleFreeDouble(text); }

// The trigger execution counts for conditional kinds alone: a market draft that still holds a
// limit execution is not a limit execution here.
bool isLimitExecution(OrderKind kind, TriggerExecution execution) {
    return kind == OrderKind::limit || (isConditional(kind) && execution == TriggerExecution::limit);
}

// None without a connection. Callers compare this with the account's address, also an optional,
// and two empty optionals are equal; where that matters they test for a connection too.
std::optional<std::string> connectionAddress(const TicketPieces& w) {
    if (const auto& connection = w.services.wallet.connection()) return connection->address();
    return std::nullopt;
}

} // namespace

// The sign doesn't matter: "-0.5" is an open short and gives true, "0.0" gives false. Text that is
// no valid decimal counts as no open size.
bool hasOpenSize(std::string_view szi) {
    const auto value = ReviewDecimal::parseIfValid(std::string(szi));
    return value && !value->isZero();
}

OrderTicket::OrderTicket(const TicketPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock)
    : pieces_(pieces), numbers_(numbers), clock_(std::move(clock)) {}

// Null when the execution service in use is another implementation of its interface, so callers
// must test the result.
ExecutionService* OrderTicket::executionService() const {
    return dynamic_cast<ExecutionService*>(&pieces_.services.execution);
}

// MARK: Sizing

const Market* OrderTicket::selectedMarket() const {
    const auto& selected = pieces_.marketDirectory.selected();
    return selected ? &*selected : nullptr;
}

// 0 stands for no price yet; it goes to the planner like a real price.
double OrderTicket::contextPrice() const {
    const auto context = pieces_.marketDirectory.context();
    return context ? context->price() : 0;
}

// None means the capacity for this address and market isn't known at the present time;
// fillPercentage, capacityCaption and capacityStatus each handle that case.
std::optional<ActiveAssetData> OrderTicket::draftAsset() const {
    return pieces_.tradingLimits.snapshot(pieces_.services.account.address(), pieces_.marketDirectory.selected(),
                                               clock_->wallMilliseconds());
}

// The planner throws on a draft it can't size. While the user is still typing that is an ordinary
// state, so it becomes none here and the dependent texts fall back to a dash or disappear.
std::optional<OrderSizing> OrderTicket::draftSizing() const {
    const Market* market = selectedMarket();
    if (market == nullptr) return std::nullopt;
    try {
        return OrderPlanner::orderSizing(pieces_.draft.plannerDraft(*market, contextPrice()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Tells the user when the order will carry other numbers than those typed. If the size field says
// 0.12345 and the planner makes it 0.123, the text names 0.123 with the symbol, and the price
// along with it. One difference is enough to show both; none returns no text.
std::optional<std::string> OrderTicket::signedValuesText() const {
    const Market* market = selectedMarket();
    const auto sizing = draftSizing();
    if (market == nullptr || !sizing) return std::nullopt;
    const TicketPieces& w = pieces_;
    // Compared as numbers: "2990.50" typed is the 2990.5 signed.
    const auto differs = [](std::string_view typed, const std::string& planned) {
        const auto a = Decimal::parse(typed);
        const auto b = Decimal::parse(planned);
        // A text that can't be parsed counts as different.
        return !a || !b || *a != *b;
    };
    const bool price = showsLimitPrice() && differs(w.draft.price(), sizing->price);
    // In USD mode the typed figure is an amount of money, so comparing it with the planned coin
    // size would report a difference that means nothing.
    const bool size = !w.draft.isUSD() && showsSize() && differs(w.draft.size(), sizing->size);
    if (!price && !size) return std::nullopt;
    return L10n::OrderEntryView::willBeSignedAsAt(sizing->size + " " + market->symbol, sizing->price);
}

// Sets the draft's size to a percentage of what the order can use: the open position for
// reduce-only, the trading capacity for other perpetual orders, the balances for spot. The planner
// and the capacity helpers report problems by throwing, and each failure ends up as the draft's
// error text.
void OrderTicket::fillPercentage(int percentage) {
    const TicketPieces& w = pieces_;
    if (w.draft.protectionSizing() == ProtectionSizing::entirePosition) return;
    const Market* selected = selectedMarket();
    if (selected == nullptr) return;
    // A copy, so the calculation below doesn't depend on the directory's selection staying put.
    const Market market = *selected;
    try {
        std::string size;
        if (market.kind == Market::Kind::perp) {
            if (w.draft.reduceOnly()) {
                // One message serves three cases: no position in this coin, a size that is
                // unreadable or zero, and a draft on the side that would add to the position.
                const auto refuse = [] {
                    return OrderValidationError::invalid(
                        L10n::OrderEntryView::chooseTheClosingSideOfACurrentPositionForReduce());
                };
                const auto positions = w.services.account.positions();
                const auto position = std::find_if(positions.begin(), positions.end(),
                                                   [&](const Position& p) { return p.coin == market.coin; });
                if (position == positions.end()) throw refuse();
                const auto szi = ReviewDecimal::parseIfValid(position->szi);
                if (!szi || szi->isZero()) throw refuse();
                // A positive size is a long, closed by selling; a negative one is a short, closed
                // by buying.
                const OrderSide closing = szi->sign() > 0 ? OrderSide::sell : OrderSide::buy;
                if (w.draft.side() != closing) throw refuse();
                // The sign has done its work in choosing the side, and an order's size is
                // unsigned: 50 percent of "-2.5" gives 1.25, which is then normalised to the
                // market's size decimals.
                const Decimal share = szi->abs() * Decimal(percentage) / Decimal(100);
                size = OrderPlanner::normalizeSize(share.canonicalText(), market.sizeDecimals);
            } else {
                const auto asset = draftAsset();
                const auto& address = w.services.account.address();
                if (!asset || !address) {
                    throw OrderValidationError::invalid(
                        L10n::OrderEntryView::waitingForThisAccountSCurrentTradingCapacity());
                }
                // Stays empty for orders that execute at market. Otherwise the typed price is
                // normalised first, so the capacity is worked out at the price the order would
                // carry; a price that can't be normalised throws and ends the calculation.
                std::optional<std::string> limit;
                if (isLimitExecution(w.draft.kind(), w.draft.triggerExecution())) {
                    limit = OrderPlanner::normalizePrice(w.draft.price(), market,
                                                         OrderPlanner::typedLimitRounding(w.draft.kind(), w.draft.side()));
                }
                const PerpTradingCapacity capacity(*asset, *address, market, w.draft.side(), limit);
                size = capacity.percentageSize(w.draft.leverage(), percentage);
            }
        } else {
            // Spot sizes are worked out against a price bound: for a market order the context
            // price moved by the slippage setting, for a limit order the typed price after
            // rounding for its side.
            const std::string bound =
                w.draft.kind() == OrderKind::market
                    ? OrderPlanner::marketPriceBound(contextPrice(), market, w.draft.side(), w.draft.slippagePercent())
                    : OrderPlanner::normalizePrice(w.draft.price(), market, OrderPlanner::limitRounding(w.draft.side()));
            size = SpotOrderBudget::percentageSize(market, w.draft.side(), w.services.account.balances(), bound, percentage);
        }
        // The draft is written after the last step that can refuse, so a failure leaves the typed
        // size and unit as they were. The result is in coin units, hence USD mode goes off, and an
        // earlier error is cleared.
        w.draft.setSize(std::move(size));
        w.draft.setIsUSD(false);
        w.draft.setDraftError(std::nullopt);
    } catch (const Error& failure) {
        // Error carries its message in description(); other exceptions offer what().
        w.draft.setDraftError(failure.description());
    } catch (const std::exception& failure) {
        w.draft.setDraftError(std::string(failure.what()));
    }
}

// MARK: Header, notices and the whole column

bool OrderTicket::selectedPerp() const {
    const Market* market = selectedMarket();
    return market != nullptr && market->kind == Market::Kind::perp;
}

bool OrderTicket::builderPerpSelected() const {
    const Market* market = selectedMarket();
    return market != nullptr && market->isBuilderPerp();
}

// Locks the column while an order is being placed or either service is at work, so the draft isn't
// edited under a running operation.
bool OrderTicket::columnDisabled() const {
    return pieces_.placement.placingOrder() || pieces_.services.execution.busy() || pieces_.services.protection.busy();
}

std::optional<Leverage> OrderTicket::currentMarketLeverage() const { return pieces_.leverage.currentMarketLeverage(); }

std::string OrderTicket::leverageLabel() const {
    if (const auto leverage = currentMarketLeverage()) return std::to_string(leverage->value) + "\u00D7";
    return kDash + "\u00D7";
}

bool OrderTicket::canAdjustLeverage() const { return pieces_.leverage.canAdjustLeverage(); }

void OrderTicket::prepareLeverageAdjustment() { pieces_.leverage.prepareLeverageAdjustment(); }

bool OrderTicket::sessionReady() const {
    // No builder fee is configured in this build: an active session signs.
    return pieces_.services.session.active();
}

// The setup's own detail comes first; the reason the last session ended is used when there is
// none.
std::optional<std::string> OrderTicket::tradingSetupDetail() const {
    if (sessionReady()) return std::nullopt;
    if (auto detail = pieces_.services.tradingSetup.detail()) return detail;
    return pieces_.services.session.endReason();
}

// A connected wallet that differs from the account shown needs the notice at once, and so does an
// account shown without a wallet. Past the first test the two agree, so a missing connection means
// there is no account address either; then an active session is enough to leave the notice out.
bool OrderTicket::showsSigningNotice() const {
    const TicketPieces& w = pieces_;
    if (connectionAddress(w) != w.services.account.address()) return true;
    // The execution service signs with the workspace's wallet and session.
    return !w.services.wallet.connection() && !w.services.session.active();
}

// Joins the same address and market that watchTradingLimits uses, so a changed key means the watch
// has to be renewed. With address A and coin BTC it is "A:BTC"; with neither it is ":".
std::string OrderTicket::limitWatchKey() const {
    const Market* market = selectedMarket();
    return pieces_.services.account.address().value_or("") + ":" + (market != nullptr ? market->coin : std::string());
}

void OrderTicket::watchTradingLimits() const {
    pieces_.tradingLimits.watch(pieces_.services.account.address(), pieces_.marketDirectory.selected(), false);
}

// Protecting a position starts at the trigger, even if the draft would otherwise ask for a price
// first. Conditional drafts without that purpose start at the size, like market orders.
OrderTicket::FocusTarget OrderTicket::focusTarget() const {
    const auto& guard = pieces_.draft.positionGuard();
    if (guard && guard->purpose == PositionIntentPurpose::protect) return FocusTarget::trigger;
    if (pieces_.draft.kind() == OrderKind::limit) return FocusTarget::price;
    return FocusTarget::size;
}

// MARK: Draft controls

std::string OrderTicket::sideTitle(OrderSide side) const {
    const Market* market = selectedMarket();
    const bool spot = market != nullptr && market->kind == Market::Kind::spot;
    if (side == OrderSide::buy) return spot ? L10n::Common::buy() : L10n::Common::long2();
    return spot ? L10n::Common::sell() : L10n::Common::short2();
}

// Modifying an order or protecting an entire position fixes the side: the current one stays
// enabled, the opposite one is off.
bool OrderTicket::sideEnabled(OrderSide side) const {
    const TicketPieces& w = pieces_;
    const bool pinned = w.draft.modificationGuard() || w.draft.protectionSizing() == ProtectionSizing::entirePosition;
    return !pinned || side == w.draft.side();
}

// Spot markets get no conditional kinds. With no market selected the full list is offered.
std::vector<OrderKind> OrderTicket::offeredKinds() const {
    const Market* market = selectedMarket();
    if (market != nullptr && market->kind == Market::Kind::spot) return {OrderKind::market, OrderKind::limit};
    return {allOrderKinds.begin(), allOrderKinds.end()};
}

// While an order is being modified, its own kind is the one left enabled; with an order id but no
// guard there is nothing to compare with, so each kind is off. Protection of an entire position
// further needs a conditional kind.
bool OrderTicket::kindEnabled(OrderKind kind) const {
    const TicketPieces& w = pieces_;
    if (w.draft.modifyOID() && (!w.draft.modificationGuard() || w.draft.modificationGuard()->kind() != kind)) return false;
    if (w.draft.protectionSizing() == ProtectionSizing::entirePosition && !isConditional(kind)) return false;
    return true;
}

bool OrderTicket::showsTrigger() const { return isConditional(pieces_.draft.kind()); }

bool OrderTicket::showsLimitPrice() const {
    return isLimitExecution(pieces_.draft.kind(), pieces_.draft.triggerExecution());
}

bool OrderTicket::showsTimeInForce() const { return pieces_.draft.kind() == OrderKind::limit; }

bool OrderTicket::showsSize() const { return pieces_.draft.protectionSizing() != ProtectionSizing::entirePosition; }

bool OrderTicket::showsPerpOptions() const { return selectedPerp(); }

bool OrderTicket::showsEntryProtectionToggle() const {
    return showsPerpOptions() && pieces_.protectionCommands.supportsEntryProtection();
}

bool OrderTicket::showsEntryProtectionEditor() const {
    return showsEntryProtectionToggle() && pieces_.draft.entryTPSLEnabled();
}

// Both cases settle the choice elsewhere: a modification keeps what the order had, and protection
// of an entire position isn't free to become an opening order.
bool OrderTicket::reduceOnlyEnabled() const {
    return !pieces_.draft.modificationGuard() && pieces_.draft.protectionSizing() != ProtectionSizing::entirePosition;
}

bool OrderTicket::protectionSizingEnabled() const { return !pieces_.draft.modificationGuard(); }

std::string OrderTicket::sizeUnitToggleTitle() const {
    if (pieces_.draft.isUSD()) return L10n::Common::usdValue();
    const Market* market = selectedMarket();
    return (market != nullptr ? market->symbol : L10n::Common::coin()) + " \u21C4";
}

std::string OrderTicket::sizeUnitText() const {
    if (pieces_.draft.isUSD()) return "USD";
    const Market* market = selectedMarket();
    return market != nullptr ? market->symbol : std::string();
}

std::string OrderTicket::protectionSymbol() const { return sizeUnitText(); }

// The typed number would mean something else in the other unit, as 100 USD is not 100 coins, so
// the size is emptied instead of carried over.
void OrderTicket::toggleSizeUnit() {
    pieces_.draft.setIsUSD(!pieces_.draft.isUSD());
    pieces_.draft.setSize({});
}

// Percentages need known positions, so these stay off until the account has a state and its
// position data is fresh.
bool OrderTicket::quickSizesEnabled() const {
    return pieces_.services.account.state().has_value() && pieces_.services.account.positionDataFresh();
}

// The snapshot holds for the leverage it was taken at. With a snapshot at 10 and the draft at 10
// the caption states a share of current capacity; with the draft at 20 it calls the figure an
// estimate. Reduce-only orders draw on the position instead, so they get no caption.
std::optional<std::string> OrderTicket::capacityCaption() const {
    if (!selectedPerp() || pieces_.draft.reduceOnly()) return std::nullopt;
    const auto asset = draftAsset();
    if (!asset) return std::nullopt;
    if (asset->leverage.value == pieces_.draft.leverage()) {
        return L10n::OrderEntryView::percentOfCurrentTradingCapacity(std::to_string(asset->leverage.value));
    }
    return L10n::OrderEntryView::estimatedFromAvailableMarginCheckedAgainAfterLeverageChanges();
}

// A plain limit order enters at its typed price; the other kinds, conditional ones included, use
// the context price. Entry and quantity stay empty when they can't be read.
EntryProtectionCalculation OrderTicket::entryCalculation() const {
    const TicketPieces& w = pieces_;
    EntryProtectionCalculation calculation;
    if (w.draft.kind() == OrderKind::limit) {
        calculation.entry = readDouble(w.draft.price());
    } else if (const auto context = w.marketDirectory.context()) {
        calculation.entry = context->price();
    }
    if (const auto sizing = draftSizing()) calculation.quantity = readDouble(sizing->size);
    calculation.leverage = static_cast<double>(w.draft.leverage());
    calculation.isBuy = w.draft.side() == OrderSide::buy;
    return calculation;
}

// MARK: Estimates and submit

std::optional<double> OrderTicket::estimatedNotional() const {
    const auto sizing = draftSizing();
    if (!sizing) return std::nullopt;
    const auto size = readDouble(sizing->size);
    const auto reference = readDouble(sizing->referencePrice);
    if (!size || !reference) return std::nullopt;
    return *size * *reference;
}

std::optional<double> OrderTicket::priceLimitNotional() const {
    const auto sizing = draftSizing();
    if (!sizing) return std::nullopt;
    const auto size = readDouble(sizing->size);
    const auto price = readDouble(sizing->price);
    if (!size || !price) return std::nullopt;
    return *size * *price;
}

// Covers orders that execute at market, where the price in the order is a limit the planner set
// and not one the user typed.
bool OrderTicket::showsPriceLimitRow() const {
    const OrderKind kind = pieces_.draft.kind();
    return kind == OrderKind::market || (isConditional(kind) && pieces_.draft.triggerExecution() == TriggerExecution::market);
}

bool OrderTicket::showsLeverageRow() const { return selectedPerp() && !pieces_.draft.reduceOnly(); }

bool OrderTicket::showsSlippageRow() const { return pieces_.draft.kind() == OrderKind::market; }

bool OrderTicket::showsTriggerSlippageRow() const {
    return isConditional(pieces_.draft.kind()) && pieces_.draft.triggerExecution() == TriggerExecution::market;
}

std::string OrderTicket::money(std::optional<double> value) const {
    if (!value) return kDash;
    return NumberDisplay{numbers_.selection()}.money(*value);
}

// The estimated notional divided by the draft's leverage: 200 at leverage 10 gives 20.
std::string OrderTicket::leverageValueText() const {
    const auto notional = estimatedNotional();
    if (!notional) return kDash;
    return money(*notional / static_cast<double>(pieces_.draft.leverage()));
}

// Previews the whole order and estimates the fee from that intent and the account's rates. Missing
// rates, no market or a draft the planner refuses lead to the fallback: "unavailable" if loading
// the fees failed, a dash otherwise.
std::string OrderTicket::draftFeeText() const {
    const TicketPieces& w = pieces_;
    const auto fallback = [&] { return feeFallback(w.services.account.feesError().has_value()); };
    const auto& rates = w.services.account.displayFees();
    const Market* market = selectedMarket();
    if (!rates || market == nullptr) return fallback();
    double mark = 0;
    if (const auto context = w.marketDirectory.context()) {
        // Conditional kinds are previewed against the mark price, the others against the context
        // price. An unreadable mark price becomes 0.
        mark = isConditional(w.draft.kind()) ? readDouble(context->markPx).value_or(0) : context->price();
    }
    try {
        // The planner takes seconds; the cast comes before the division so that the milliseconds
        // survive, 1500 becoming 1.5.
        const OrderIntent intent =
            OrderPlanner::preview(pieces_.draft.plannerDraft(*market, mark), static_cast<double>(clock_->wallMilliseconds()) / 1000);
        // No builder fee is configured in this build; a modification never carries one.
        const OrderFeeEstimate estimate = OrderFeeEstimate::estimate(*rates, intent, std::nullopt);
        return Format::fee(numbers_, estimate);
    } catch (const std::exception&) {
        return fallback();
    }
}

std::string OrderTicket::feeFallback(bool feesFailed) { return feesFailed ? L10n::Common::unavailable() : kDash; }

// True without a connection even if no account address is set, unlike a bare comparison of the two
// optionals.
bool OrderTicket::needsSigningWallet() const {
    const auto connection = connectionAddress(pieces_);
    if (!connection) return true;
    const auto& account = pieces_.services.account.address();
    return !account || *account != *connection;
}

// Testing the connection first keeps two empty addresses from passing as a match.
bool OrderTicket::fundingAvailable() const {
    const TicketPieces& w = pieces_;
    const auto connection = connectionAddress(w);
    return connection && w.services.account.address() == connection && w.walletGate.canStartWalletOperation();
}

// Tests in the same order as submit, so the button names the step that pressing it takes. Change
// both together.
std::string OrderTicket::orderActionTitle() const {
    if (needsSigningWallet()) return L10n::Common::connectWallet();
    if (!sessionReady()) return L10n::Common::enableTrading();
    return pieces_.draft.modifyOID() ? L10n::Common::modifyOrder2() : L10n::Common::placeOrder();
}

// Builds one line from the parts that are filled in. A size of 100 in USD mode on BTC reads as
// side, "100 USD", then "BTC" after a dot; a size in coin already ends with the symbol, so it
// isn't repeated. Without a size the symbol follows the side directly.
std::string OrderTicket::orderDescription() const {
    const TicketPieces& w = pieces_;
    std::string description = w.draft.side() == OrderSide::buy ? L10n::Labels::orderSideBuy() : L10n::Labels::orderSideSell();
    const std::string unit = sizeUnitText();
    if (!w.draft.size().empty()) description += " " + w.draft.size() + (unit.empty() ? "" : " " + unit);
    const Market* market = selectedMarket();
    if (market != nullptr && (w.draft.size().empty() || unit != market->symbol)) {
        description += (w.draft.size().empty() ? " " : " \u00B7 ") + market->symbol;
    }
    description += " \u00B7 " + localizedTitle(w.draft.kind());
    if (showsTrigger() && !w.draft.trigger().empty()) description += " \u00B7 " + L10n::Common::trigger() + " " + w.draft.trigger();
    if (showsLimitPrice() && !w.draft.price().empty()) description += " \u00B7 " + L10n::Common::limitPrice() + " " + w.draft.price();
    return description;
}

// Several outcomes can be unknown at once; the first in this order is named and opened, and the
// next comes up once that one is resolved.
std::optional<OrderTicket::PendingReview> OrderTicket::pendingReview() const {
    const TicketPieces& w = pieces_;
    if (w.services.funds.unknown()) return PendingReview::funding;
    if (w.services.transfers.unknown()) return PendingReview::transfer;
    if (w.services.margins.unknown()) return PendingReview::margin;
    return std::nullopt;
}

std::string OrderTicket::pendingReviewTitle(PendingReview review) {
    switch (review) {
    case PendingReview::funding: return L10n::Common::reviewPendingFunding();
    case PendingReview::transfer: return L10n::Common::reviewPendingTransfer();
    case PendingReview::margin: return L10n::CommandPanels::reviewPendingMarginAdjustment();
    }
    // Reached when the value matches no enumerator.
    return {};
}

void OrderTicket::openPendingReview() {
    const auto review = pendingReview();
    if (!review || !pieces_.walletGate.canStartWalletOperation()) return;
    switch (*review) {
    case PendingReview::funding: pieces_.router.setOverlay(Overlay::funding); break;
    // A pending transfer is reviewed in the account overlay.
    case PendingReview::transfer: pieces_.router.setOverlay(Overlay::account); break;
    case PendingReview::margin: pieces_.router.setOverlay(Overlay::margin); break;
    }
}

bool OrderTicket::showsReviewNotice() const { return pendingReview() || pieces_.services.protection.needsReview(); }

bool OrderTicket::orderActionEnabled() const {
    const TicketPieces& w = pieces_;
    if (!w.walletGate.canStartWalletOperation()) return false;
    // An outcome that waits for review holds back placing orders alone. While the button would
    // connect a wallet or enable trading, it stays enabled.
    if (!needsSigningWallet() && sessionReady()) {
        // Held back, never pressed in vain: the ticket says what waits for review.
        if (w.services.execution.unresolvedClientID() || w.services.protection.needsReview() || pendingReview()) return false;
    }
    return true;
}

// Takes one step per press: connecting the wallet or enabling trading doesn't go on to place the
// order, which needs another press.
Task<void> OrderTicket::submit() {
    const TicketPieces& w = pieces_;
    if (needsSigningWallet()) {
        if (w.walletGate.canStartWalletOperation()) w.router.setOverlay(Overlay::walletConnect);
        // Returns even if the gate is closed and no overlay opened, since nothing further can be
        // done without the right wallet.
        co_return;
    }
    if (sessionReady()) {
        co_await w.placement.placeOrder();
    } else {
        w.commands.enableTrading();
    }
}

// MARK: Slippage

std::string OrderTicket::slippageMaximumText() const {
    const auto value = readDouble(pieces_.draft.slippagePercent());
    if (!value || !std::isfinite(*value)) return kDash;
    return NumberDisplay{numbers_.selection()}.number(*value, {2, 2}) + "%";
}

std::string OrderTicket::slippageEstimateText() const {
    const MarketBookGate& gate = pieces_.bookGate;
    const auto& book = gate.book();
    const Market* selected = selectedMarket();
    // The book may still belong to another market than the one selected, so its coin is compared
    // before its quotes are used.
    if (!gate.canUseBookQuotes() || !book || selected == nullptr || book->coin != selected->coin) return kDash;
    const auto sizing = draftSizing();
    if (!sizing) return kDash;
    const auto size = readDouble(sizing->size);
    if (!size) return kDash;
    const auto estimate = estimatedSlippagePercent(*book, pieces_.draft.side(), *size);
    if (!estimate || !std::isfinite(*estimate)) return kDash;
    return NumberDisplay{numbers_.selection()}.number(*estimate, {1, 1}) + "%";
}

std::string OrderTicket::slippageSummary() const {
    return L10n::OrderEntryView::estMax(slippageEstimateText(), slippageMaximumText());
}

// The fraction itself isn't needed; what counts is whether the planner throws on the text.
bool OrderTicket::slippageAcceptable(std::string_view text) {
    try {
        OrderPlanner::slippageFraction(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A refused value gets the error and nothing else. Among accepted ones, 1 passes without a message
// and 1.5 gets the warning.
std::optional<std::string> OrderTicket::slippageMessage(std::string_view draft) {
    if (!slippageAcceptable(draft)) return L10n::OrderEntryView::enterAValueBetween001And10();
    const auto value = readDouble(draft);
    if (value && *value > 1) return L10n::OrderEntryView::highSlippageAllowsALargerPriceDifferenceFromTheCurrent();
    return std::nullopt;
}

bool OrderTicket::slippageEditable() const {
    return !pieces_.router.presentationShowing() && !pieces_.services.execution.busy();
}

// False means nothing was changed, either because the text was refused or because a panel is
// showing or execution is busy.
bool OrderTicket::applySlippage(const std::string& draft) {
    if (!slippageAcceptable(draft) || !slippageEditable()) return false;
    pieces_.commands.setSlippagePercent(draft);
    return true;
}

// MARK: Account summary

bool OrderTicket::usesUnifiedSummary() const { return usesUnifiedSummary(pieces_.services.account.abstraction()); }

// The names are compared exactly, case included; a missing abstraction means the ordinary summary.
bool OrderTicket::usesUnifiedSummary(const std::optional<std::string>& abstraction) {
    return abstraction && (*abstraction == "unifiedAccount" || *abstraction == "portfolioMargin");
}

// No badge without an account address. With one, a missing connection and a different wallet both
// count as watch-only.
std::optional<OrderTicket::AccountBadge> OrderTicket::accountBadge() const {
    const auto& watched = pieces_.services.account.address();
    if (!watched) return std::nullopt;
    return connectionAddress(pieces_) == watched ? AccountBadge::connected : AccountBadge::watchOnly;
}

// Also true with neither a wallet nor an account address, as two empty optionals are equal; fund
// still does nothing then, because fundingAvailable asks for a connection.
bool OrderTicket::showsFundingRow() const {
    return connectionAddress(pieces_) == pieces_.services.account.address();
}

void OrderTicket::fund(TicketFundingMode mode) {
    if (!fundingAvailable()) return;
    // The sheet opens on the action that was pressed, not on the one it showed last (the service
    // ignores the switch while it is busy or holds an unverified outcome, which the sheet then shows).
    switch (mode) {
    case TicketFundingMode::deposit: pieces_.services.funds.setMode(FundingMode::deposit); break;
    case TicketFundingMode::withdraw: pieces_.services.funds.setMode(FundingMode::withdraw); break;
    case TicketFundingMode::send: pieces_.services.funds.setMode(FundingMode::send); break;
    }
    if (pieces_.walletGate.canStartWalletOperation()) {
        pieces_.router.setOverlay(Overlay::funding);
    }
}

void OrderTicket::watchAddress() {
    // Never over a panel already on show (the ticket lies under it then).
    if (!pieces_.router.presentationShowing()) pieces_.router.setOverlay(Overlay::watchWallet);
}

// Unreadable text is shown as zero here, whereas money shows a dash for a missing value.
std::string OrderTicket::moneyText(std::string_view decimal) const {
    return NumberDisplay{numbers_.selection()}.money(readDouble(decimal).value_or(0));
}

// The list holds the buy side at index 0 and the sell side at 1: for "120.5" and "80" a sell draft
// shows 80. A missing, unreadable, non-finite or negative entry shows as zero.
std::string OrderTicket::availableToTradeText(const ActiveAssetData& asset) const {
    const std::size_t index = pieces_.draft.side() == OrderSide::buy ? 0 : 1;
    double value = 0;
    if (index < asset.availableToTrade.size()) {
        const auto read = readDouble(asset.availableToTrade[index]);
        if (read && std::isfinite(*read) && *read > 0) value = *read;
    }
    return NumberDisplay{numbers_.selection()}.money(value);
}

// The mode is matched whatever its case; one that is neither cross nor isolated is shown as it
// came.
std::string OrderTicket::currentLeverageText(const Leverage& leverage) {
    std::string mode = leverage.type;
    const std::string lower = asciiLowercased(leverage.type);
    if (lower == "cross") mode = L10n::Common::cross();
    if (lower == "isolated") mode = L10n::Common::isolated();
    return std::to_string(leverage.value) + "\u00D7 \u00B7 " + mode;
}

// Explains a missing capacity snapshot, as still loading or as unavailable. Spot and builder
// perpetual markets get no such line.
std::optional<std::string> OrderTicket::capacityStatus() const {
    if (!selectedPerp() || builderPerpSelected() || draftAsset()) return std::nullopt;
    return pieces_.tradingLimits.loading() ? L10n::Common::checkingTradingCapacity()
                                                : L10n::Common::tradingCapacityUnavailable();
}

// MARK: Close cell

bool OrderTicket::positionCloseEnabled(const TicketPieces& pieces, const Position& position) {
    return positionCloseEnabled(pieces.walletGate, pieces.services.account, pieces.marketDirectory, position);
}

// Closing needs a free wallet gate, fresh position data and an open size. The coin must also be
// among the listed markets as a perpetual; a spot market with the same coin doesn't count.
bool OrderTicket::positionCloseEnabled(const WalletOperationGate& gate, const AccountService& account,
                                       const MarketDirectory& directory, const Position& position) {
    if (!gate.canStartWalletOperation()) return false;
    if (!account.state() || !account.positionDataFresh()) return false;
    if (!hasOpenSize(position.szi)) return false;
    const auto& markets = directory.markets();
    return std::any_of(markets.begin(), markets.end(), [&](const Market& candidate) {
        return candidate.coin == position.coin && candidate.kind == Market::Kind::perp;
    });
}

} // namespace veltrane
