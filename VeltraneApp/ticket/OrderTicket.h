#pragma once

// What the order ticket shows and does, computed from the shared workspace on every read: the sizing
// behind the quick-size buttons, which controls the draft offers and enables, the estimates, fee text
// and submit button, the slippage limit, the account summary's readouts and the close cell's enabling.
// Both tickets (main window and quick-execution window) read the same workspace, so both show the same
// order. Nothing is cached: a redraw plans the draft again. Main thread only; QtCore only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/design/EntryProtection.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"
#include "VeltraneApp/workspace/TicketPieces.h"

namespace veltrane {

class AccountService;
class Clock;
class ExecutionService;
class MarketDirectory;
class NumberFormattingPreferences;
class WalletOperationGate;

// The three funding actions of the account summary.
enum class TicketFundingMode { deposit, withdraw, send };

class OrderTicket {
public:
    // The quick-size percentages, in button order.
    static constexpr std::array<int, 4> kQuickSizes{25, 50, 75, 100};
    // The slippage presets of the editor, in order.
    static constexpr std::array<std::string_view, 3> kSlippagePresets{"0.1", "0.5", "1"};
    // More than any valid price, size, trigger, gain or slippage needs: a longer paste is cut here, so
    // the ticket never plans a megabyte of text on every redraw.
    static constexpr int kFieldCharacterLimit = 64;

    // `clock` gives the wall time of the trading-limit freshness check.
    OrderTicket(const TicketPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock);

    const TicketPieces& pieces() const { return pieces_; }
    NumberFormattingPreferences& numbers() const { return numbers_; }
    Clock& clock() const { return *clock_; }

    // MARK: Sizing

    // The watched account's fresh trading data for the selected market, or nothing.
    std::optional<ActiveAssetData> draftAsset() const;
    // The planner's reading of the draft (size, price, reference price), or nothing.
    std::optional<OrderSizing> draftSizing() const;
    // "Will be signed as <size> <symbol> at <price>", the planner's size and venue price, whenever they
    // are not the numbers typed: a limit price rounded to the market's increments (a buy's down, a
    // sell's up) or a size cut to the market's decimals. Nothing when both are as typed, when the
    // draft does not plan, or for a size given in USD (the estimates show what it buys).
    std::optional<std::string> signedValuesText() const;
    // Writes `percentage` % of what the account can trade on the draft's side into the size (base
    // units), or the reason into the draft error.
    void fillPercentage(int percentage);

    // MARK: Header, notices and the whole column

    const Market* selectedMarket() const;
    bool selectedPerp() const;
    bool builderPerpSelected() const;
    // Placing, executing or protecting: nothing in the column responds.
    bool columnDisabled() const;
    // The account's current leverage on the selected market (from the fresh trading data).
    std::optional<Leverage> currentMarketLeverage() const;
    // "20×", or "—×" without a leverage.
    std::string leverageLabel() const;
    bool canAdjustLeverage() const;
    // The workspace's leverage gate and editor, which the leverage button shows and opens.
    void prepareLeverageAdjustment();
    // The session can sign orders now.
    bool sessionReady() const;
    // The connected wallet is not the watched account, or neither exists and no session signs.
    bool showsSigningNotice() const;
    // The trading-setup flow's status text, while the session cannot sign orders yet; a leftover text
    // of a finished setup is not shown once the session signs. Without one, why the session that
    // signed ended (the wallet changed), so "Enable trading" never stands without a reason.
    std::optional<std::string> tradingSetupDetail() const;
    // The text that keys the trading-limit watch: address, ":" and coin (each empty when absent).
    std::string limitWatchKey() const;
    // Starts or keeps the trading-limit watch of the account and market.
    void watchTradingLimits() const;

    enum class FocusTarget { size, trigger, price };
    // Where a focus request puts the keyboard: the trigger for a protect draft, the limit price for a
    // limit draft, else the size.
    FocusTarget focusTarget() const;

    // MARK: Draft controls

    std::string sideTitle(OrderSide side) const;
    bool sideEnabled(OrderSide side) const;
    std::vector<OrderKind> offeredKinds() const;
    bool kindEnabled(OrderKind kind) const;
    bool showsTrigger() const;
    bool showsLimitPrice() const;
    bool showsTimeInForce() const;
    bool showsSize() const;
    bool showsPerpOptions() const;
    bool showsEntryProtectionToggle() const;
    bool showsEntryProtectionEditor() const;
    bool reduceOnlyEnabled() const;
    bool protectionSizingEnabled() const;
    // "BTC ⇄", "Coin ⇄" or "USD value ⇄".
    std::string sizeUnitToggleTitle() const;
    // "USD" or the market's symbol.
    std::string sizeUnitText() const;
    // Flips the unit and clears the size.
    void toggleSizeUnit();
    bool quickSizesEnabled() const;
    std::optional<std::string> capacityCaption() const;
    // The entry take-profit/stop-loss arithmetic of the draft.
    EntryProtectionCalculation entryCalculation() const;
    // The unit text of the protection sizing caption.
    std::string protectionSymbol() const;

    // MARK: Estimates and submit

    std::optional<double> estimatedNotional() const;
    std::optional<double> priceLimitNotional() const;
    bool showsPriceLimitRow() const;
    bool showsLeverageRow() const;
    bool showsSlippageRow() const;
    bool showsTriggerSlippageRow() const;
    // Money text of a value, "—" without one.
    std::string money(std::optional<double> value) const;
    std::string estimatedOrderValueText() const { return money(estimatedNotional()); }
    std::string priceLimitValueText() const { return money(priceLimitNotional()); }
    std::string leverageValueText() const;
    std::string draftFeeText() const;
    // The fee text when there is no estimate: "Unavailable" after a failed fee-rate read, else "—".
    static std::string feeFallback(bool feesFailed);
    bool needsSigningWallet() const;
    bool fundingAvailable() const;
    // An unverified outcome of another account operation that holds orders, TP/SL, funding and
    // leverage back until it is reviewed: the first of funding, transfer and margin.
    enum class PendingReview { funding, transfer, margin };
    std::optional<PendingReview> pendingReview() const;
    // "Review pending funding", "Review pending transfer" or "Review pending margin adjustment".
    static std::string pendingReviewTitle(PendingReview review);
    // Opens the panel that holds the review (the account panel for a transfer) while nothing else
    // runs or is presented.
    void openPendingReview();
    // Something the trader must review holds orders back: a pending review above, or TP/SL results.
    bool showsReviewNotice() const;
    std::string orderActionTitle() const;
    // What the order action would send, in words: side, size, market, kind and the prices the kind
    // uses ("Buy 0.05 BTC · Limit · Limit price 3300"), for a screen reader, which cannot see the
    // choices drawn above the button.
    std::string orderDescription() const;
    bool orderActionEnabled() const;
    // The submit button's action, deciding afresh when it runs.
    Task<void> submit();

    // MARK: Slippage

    std::string slippageMaximumText() const;
    std::string slippageEstimateText() const;
    // "Est: <estimate> / Max: <maximum>".
    std::string slippageSummary() const;
    static bool slippageAcceptable(std::string_view text);
    // The editor's message for its draft: the range message, the high-slippage warning, or nothing.
    static std::optional<std::string> slippageMessage(std::string_view draft);
    // Nothing presented and no execution busy.
    bool slippageEditable() const;
    // Writes an acceptable draft as typed; whether it did (the editor then closes).
    bool applySlippage(const std::string& draft);

    // MARK: Account summary

    bool usesUnifiedSummary() const;
    // "unifiedAccount" and "portfolioMargin" exactly (letter case counts).
    static bool usesUnifiedSummary(const std::optional<std::string>& abstraction);
    enum class AccountBadge { connected, watchOnly };
    std::optional<AccountBadge> accountBadge() const;
    bool showsFundingRow() const;
    // Switches the funding service to `mode` and opens the funding sheet, while funding is available.
    void fund(TicketFundingMode mode);
    // Opens the watch-only address entry itself: "Watch an address" is one step, not a detour through the
    // account panel, whose connection panel would offer the same entry again.
    void watchAddress();
    // A decimal text as money; text that is not a number counts as 0.
    std::string moneyText(std::string_view decimal) const;
    // "Available to trade" of the draft's side; negative, unreadable or missing counts as 0.
    std::string availableToTradeText(const ActiveAssetData& asset) const;
    // "20× · Cross".
    static std::string currentLeverageText(const Leverage& leverage);
    // The capacity status line when there is no fresh trading data, or nothing.
    std::optional<std::string> capacityStatus() const;

    // MARK: Close cell

    // Whether the close cell of `position` may prepare a close now: a wallet operation may start and
    // nothing is presented, the account's position data are fresh, and the position is open on a
    // perpetual market of the catalog.
    static bool positionCloseEnabled(const TicketPieces& pieces, const Position& position);
    // The same rule over the pieces of another view (the activity area's positions).
    static bool positionCloseEnabled(const WalletOperationGate& gate, const AccountService& account,
                                     const MarketDirectory& directory, const Position& position);

    // The execution service behind the workspace's execution, when it is the real one.
    ExecutionService* executionService() const;

private:
    double contextPrice() const;

    TicketPieces pieces_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
};

// A position's signed size is not zero (and reads as a decimal).
bool hasOpenSize(std::string_view szi);

} // namespace veltrane
