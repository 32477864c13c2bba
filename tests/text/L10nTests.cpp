/*
 * Checks the English side of the text layer from three directions: the `L10n` accessors, the entry
 * list behind `allEntries()` and `findEntry()`, and `TextCatalog`, which turns an entry into text.
 * Expected wording, keys and per-namespace counts are written out here by hand, so a change to a
 * text, a key or the number of entries has to be repeated in these tables. Some tests sample
 * chosen accessors, while others walk the whole entry list and so also reach texts that no table
 * names. The tests pass nothing to each other, but the threaded one depends on its text not having
 * been read earlier in the same process.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/AccountMenu.h"
#include "VeltraneCore/text/l10n/AccountService.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/AgentPresentation.h"
#include "VeltraneCore/text/l10n/AgentService.h"
#include "VeltraneCore/text/l10n/BalanceTable.h"
#include "VeltraneCore/text/l10n/BalanceTransferPanel.h"
#include "VeltraneCore/text/l10n/BalanceTransferService.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "VeltraneCore/text/l10n/ChartAccessibility.h"
#include "VeltraneCore/text/l10n/ChartLegend.h"
#include "VeltraneCore/text/l10n/ChartPlot.h"
#include "VeltraneCore/text/l10n/ChartView.h"
#include "VeltraneCore/text/l10n/CommandPanels.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/DepthPresentation.h"
#include "VeltraneCore/text/l10n/EntryProtectionEditor.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/FundingPanel.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneCore/text/l10n/InlineBook.h"
#include "VeltraneCore/text/l10n/IsolatedMarginPanel.h"
#include "VeltraneCore/text/l10n/IsolatedMarginService.h"
#include "VeltraneCore/text/l10n/L4Failure.h"
#include "VeltraneCore/text/l10n/L4Presentation.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/LeverageAdjustment.h"
#include "VeltraneCore/text/l10n/LeverageAdjustmentPanel.h"
#include "VeltraneCore/text/l10n/LocalNotifications.h"
#include "VeltraneCore/text/l10n/MarketData.h"
#include "VeltraneCore/text/l10n/MarketDataSettings.h"
#include "VeltraneCore/text/l10n/MarketViews.h"
#include "VeltraneCore/text/l10n/NativeWalletConnect.h"
#include "VeltraneCore/text/l10n/NotificationViews.h"
#include "VeltraneCore/text/l10n/OpenInterestStatusView.h"
#include "VeltraneCore/text/l10n/OpenOrderReadout.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneCore/text/l10n/OrderInspection.h"
#include "VeltraneCore/text/l10n/OrderModificationSummaryView.h"
#include "VeltraneCore/text/l10n/OrderReviewService.h"
#include "VeltraneCore/text/l10n/PositionCard.h"
#include "VeltraneCore/text/l10n/Privacy.h"
#include "VeltraneCore/text/l10n/ProtectionPanel.h"
#include "VeltraneCore/text/l10n/ProtectionService.h"
#include "VeltraneCore/text/l10n/ProtectionSizingView.h"
#include "VeltraneCore/text/l10n/Services.h"
#include "VeltraneCore/text/l10n/Settings.h"
#include "VeltraneCore/text/l10n/Sidebar.h"
#include "VeltraneCore/text/l10n/TradingSessionPanel.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"
#include "VeltraneCore/text/l10n/TradingSetup.h"
#include "VeltraneCore/text/l10n/UnifiedAccount.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"
#include "VeltraneCore/text/l10n/WalletConnectSocket.h"
#include "VeltraneCore/text/l10n/WalletConnectionPanel.h"
#include "VeltraneCore/text/l10n/WalletPage.h"
#include "VeltraneCore/text/l10n/WatchWallet.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneCore/text/l10n/WorkspaceProtection.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {
namespace {

// Representative static texts: the first of every namespace, then the ones whose exact characters
// matter (percent signs, fragments with leading or trailing blanks, line feeds, ellipses, quotes,
// collision suffixes, keyword members, the one key that breaks the key rule).
struct StaticCase {
    // A plain function pointer, so only accessors without arguments fit in this table; plural and
    // formatted ones are called directly in their own tests. The accessor hands out a reference,
    // which lets the test compare addresses between two reads as well as characters.
    const std::string& (*read)();
    // The key is spelled out because it cannot be derived mechanically from the accessor's name:
    // `Common::auto_` carries an underscore to avoid the C++ keyword while its key is
    // "common.auto", and `Common::na` belongs to "common.nA". Nested scopes add a segment, as in
    // `MarketData::Budget::rateLimit` under "marketData.budget.rateLimit".
    std::string_view key;
    // The finished text as a reader sees it, with a percent sign written once ("Reduce 25%"), not
    // the doubled form an entry may store. Blanks at either end count: `close` expects "Close" and
    // `close2` expects "Close ", and a trimmed value would run into whatever is joined to it.
    std::string_view text;
};

// Supplies the rows for the static text test. A key is an identifier and not a paraphrase, so the
// text may be worded quite differently from it; when wording changes, the third column changes and
// the key stays. Numbered keys keep near-identical texts apart, for example `buy`, `buy2` and
// `buy3` for "Buy", "BUY" and "buy", so the rows must not be merged because they look like
// duplicates.
const std::vector<StaticCase>& staticCases() {
    // Built once on the first call and then returned by reference. The string views in the rows
    // point at string literals, which live as long as the program, so nothing dangles. A row built
    // from a temporary `std::string` would break that and leave a view of freed memory.
    static const std::vector<StaticCase> cases{
        {&L10n::AccountMenu::disconnectWalletTradingAuthorizationStaysSavedRevokeItInManage, "accountMenu.disconnectWalletTradingAuthorizationStaysSavedRevokeItInManage", "Disconnect wallet. Trading authorization stays saved; revoke it in Manage Session authorization to remove it."},
        {&L10n::AccountService::enterA42CharacterEthereumAddress, "accountService.enterA42CharacterEthereumAddress", "Enter a 42-character Ethereum address"},
        {&L10n::ActivityView::accountDataIsStaleValuesBelowAreTheLastReceived, "activityView.accountDataIsStaleValuesBelowAreTheLastReceived", "Account data is stale. Values below are the last received snapshot."},
        {&L10n::AgentPresentation::positionQuantityOrLeverageIsUnavailable, "agentPresentation.positionQuantityOrLeverageIsUnavailable", "Position quantity or leverage is unavailable."},
        {&L10n::AgentService::calculatedFromTheCurrentQuantityAndEntryPriceExcludesFuture, "agentService.calculatedFromTheCurrentQuantityAndEntryPriceExcludesFuture", "Calculated from the current quantity and entry price. Excludes future funding, fees, slippage and subsequent position changes."},
        {&L10n::BalanceTable::availableBalance, "balanceTable.availableBalance", "Available Balance"},
        {&L10n::BalanceTransferPanel::balancesAreCheckedBeforePreviewAndSubmissionYourMainWallet, "balanceTransferPanel.balancesAreCheckedBeforePreviewAndSubmissionYourMainWallet", "Balances are checked before preview and submission. Your main wallet approves this transfer."},
        {&L10n::BalanceTransferService::accountLogReviewedANewTransferRequiresAFreshPreview, "balanceTransferService.accountLogReviewedANewTransferRequiresAFreshPreview", "Account log reviewed. A new transfer requires a fresh preview and wallet approval."},
        {&L10n::BuilderFees::approvalRejected, "builderFees.approvalRejected", "Fee authorization was not completed. Your trading session remains saved."},
        {&L10n::ChartAccessibility::candleHistoryIsNotInChronologicalOrderExplorationUnavailable, "chartAccessibility.candleHistoryIsNotInChronologicalOrderExplorationUnavailable", "Candle history is not in chronological order. Exploration unavailable."},
        {&L10n::ChartLegend::close, "chartLegend.close", "C"},
        {&L10n::ChartPlot::selectedCandleUnavailableChooseAnotherCandle, "chartPlot.selectedCandleUnavailableChooseAnotherCandle", "Selected candle unavailable · Choose another candle"},
        {&L10n::ChartView::expandChart, "chartView.expandChart", "Expand chart"},
        {&L10n::CommandPanels::askAboutPositionsRiskOrPrepareAnAction, "commandPanels.askAboutPositionsRiskOrPrepareAnAction", "Ask about positions, risk, or prepare an action…"},
        {&L10n::Common::account, "common.account", "Account"},
        {&L10n::DepthPresentation::crossedOrInvalidOrderBook, "depthPresentation.crossedOrInvalidOrderBook", "Crossed or invalid order book"},
        {&L10n::EntryProtectionEditor::estimatedPLBeforeFeesIncludesLeverageTriggersUseMark, "entryProtectionEditor.estimatedPLBeforeFeesIncludesLeverageTriggersUseMark", "Estimated P/L before fees. % includes leverage. Triggers use mark price."},
        {&L10n::ExecutionService::approveInYourWallet, "executionService.approveInYourWallet", "Approve in your wallet"},
        {&L10n::FundingPanel::addressPlaceholder, "fundingPanel.addressPlaceholder", "0x…"},
        {&L10n::FundingService::approveTheReviewedCctpDepositTransactionInYourWallet, "fundingService.approveTheReviewedCctpDepositTransactionInYourWallet", "Approve the reviewed CCTP deposit transaction in your wallet."},
        {&L10n::VeltraneApp::largerTextAlsoIncreasesRowHeightsAndPanelWidthsScroll, "veltraneApp.largerTextAlsoIncreasesRowHeightsAndPanelWidthsScroll", "Larger text also increases row heights and panel widths. Scroll to reach content when the window is too small."},
        {&L10n::InlineBook::empty, "inlineBook.empty", "No resting orders in the current book."},
        {&L10n::IsolatedMarginPanel::confirmInMainWallet, "isolatedMarginPanel.confirmInMainWallet", "Confirm in main wallet"},
        {&L10n::IsolatedMarginService::marginAdjustmentAcknowledgedCheckTheRefreshedPosition, "isolatedMarginService.marginAdjustmentAcknowledgedCheckTheRefreshedPosition", "Margin adjustment acknowledged. Check the refreshed position."},
        {&L10n::L4Failure::arithmeticOverflow, "l4Failure.arithmeticOverflow", "An L4 quantity exceeded supported decimal precision. Rebuilding the book."},
        {&L10n::L4Presentation::accountOrder, "l4Presentation.accountOrder", "Order in the selected account's open orders."},
        {&L10n::Labels::accountHistoryPeriodAvailable, "labels.accountHistoryPeriodAvailable", "All available"},
        {&L10n::LeverageAdjustment::leverageIsUnavailableForThisMarket, "leverageAdjustment.leverageIsUnavailableForThisMarket", "Leverage is unavailable for this market."},
        {&L10n::LeverageAdjustmentPanel::approveTheSignatureInYourConnectedWalletOrCancelTo, "leverageAdjustmentPanel.approveTheSignatureInYourConnectedWalletOrCancelTo", "Approve the signature in your connected wallet, or cancel to stop this update."},
        {&L10n::LocalNotifications::disabledInSystemSettings, "localNotifications.disabledInSystemSettings", "Disabled in system settings"},
        {&L10n::MarketData::renewingSnapshot, "marketData.renewingSnapshot", "Refreshing the order book baseline…"},
        {&L10n::MarketData::Budget::connectionCapacity, "marketData.budget.connectionCapacity", "Market data connection limit reached. Close another workspace or wait to reconnect."},
        {&L10n::MarketData::SnapshotIssue::detail, "marketData.snapshotIssue.detail", "No valid L4 snapshot arrived within 15 seconds. Reconnecting to request a new snapshot."},
        {&L10n::MarketData::Source::incrementalL2, "marketData.source.incrementalL2", "Incremental L2"},
        {&L10n::MarketDataSettings::addL4Source, "marketDataSettings.addL4Source", "Add L4 source"},
        {&L10n::MarketViews::differenceBetweenTheBestAskAndBid, "marketViews.differenceBetweenTheBestAskAndBid", "Difference between the best ask and bid"},
        {&L10n::NativeWalletConnect::anotherWalletRequestIsPending, "nativeWalletConnect.anotherWalletRequestIsPending", "Another wallet request is pending"},
        {&L10n::NotificationViews::orderSubmissionsExecutionsAndLiquidationsAppearInMacosNotificationCenter, "notificationViews.orderSubmissionsExecutionsAndLiquidationsAppearInMacosNotificationCenter", "Order submissions, executions and liquidations appear in desktop notifications."},
        {&L10n::OpenInterestStatusView::checkedForThisPreviewMarketCapacityCanChangeBeforeSubmission, "openInterestStatusView.checkedForThisPreviewMarketCapacityCanChangeBeforeSubmission", "Checked for this preview. Market capacity can change before submission or execution."},
        {&L10n::OrderEntryView::accountOrOrderChangedCloseThisReviewAndOpenIt, "orderEntryView.accountOrOrderChangedCloseThisReviewAndOpenIt", "Account or order changed. Close this review and open it again."},
        {&L10n::OrderInspection::changedContext, "orderInspection.changedContext", "The market or connection changed. Close and reopen this view for the current book."},
        {&L10n::OrderModificationSummaryView::currentSizeEntirePositionAtTrigger, "orderModificationSummaryView.currentSizeEntirePositionAtTrigger", "Current size · Entire position at trigger"},
        {&L10n::OrderReviewService::theOrderBeingModifiedIsNoLongerOpen, "orderReviewService.theOrderBeingModifiedIsNoLongerOpen", "The order being modified is no longer open"},
        {&L10n::PositionCard::chooseAFractionToPrepareAnEditableOrder, "positionCard.chooseAFractionToPrepareAnEditableOrder", "Choose a fraction to prepare an editable order."},
        {&L10n::Privacy::crashReports, "privacy.crashReports", "Crash Reports"},
        {&L10n::ProtectionPanel::aNewTriggerOrderMayBePlacedEvenIfIts, "protectionPanel.aNewTriggerOrderMayBePlacedEvenIfIts", "A new trigger order may be placed even if its original fills or is canceled before replacement. Check both originals and replacements after partial failure."},
        {&L10n::ProtectionService::tpSlResultsCouldNotBeSavedOnThisComputerSoNothingWasSent, "protectionService.tpSlResultsCouldNotBeSavedOnThisComputerSoNothingWasSent", "TP/SL results could not be saved on this computer, so nothing was sent."},
        {&L10n::ProtectionService::allOrdersWereRejectedReviewTheReasonsBelowBeforePreparing, "protectionService.allOrdersWereRejectedReviewTheReasonsBelowBeforePreparing", "All orders were rejected. Review the reasons below before preparing another batch."},
        {&L10n::ProtectionSizingView::attemptsToCloseTheEntirePositionAtTriggerQuantityAnd, "protectionSizingView.attemptsToCloseTheEntirePositionAtTriggerQuantityAnd", "Attempts to close the entire position at trigger. Quantity and estimated fees can change with your position."},
        {&L10n::Services::invalidOrderBookReceiptClock, "services.invalidOrderBookReceiptClock", "Invalid order book receipt clock"},
        {&L10n::Settings::mainnetOnly, "settings.mainnetOnly", "VeltraneX uses Mainnet."},
        {&L10n::Sidebar::hide, "sidebar.hide", "Hide Sidebar"},
        {&L10n::TradingSessionPanel::approveOnceInYourWalletThisMacSecurelySavesThe, "tradingSessionPanel.approveOnceInYourWalletThisMacSecurelySavesThe", "Approve once in your wallet. This computer securely saves the authorization and restores it after unlocking. This replaces the existing VeltraneX authorization for this wallet."},
        {&L10n::TradingSessionPersistence::invalidSavedTradingKey, "tradingSessionPersistence.invalidSavedTradingKey", "Invalid saved trading key."},
        {&L10n::TradingSessionService::approveInYourWallet, "tradingSessionService.approveInYourWallet", "Approve in your wallet."},
        {&L10n::TradingSetup::alreadyAuthorized, "tradingSetup.alreadyAuthorized", "Already authorized"},
        {&L10n::UnifiedAccount::leverage, "unifiedAccount.leverage", "Unified Account Leverage"},
        {&L10n::WalletConnectSocket::invalidWalletconnectRelayMessage, "walletConnectSocket.invalidWalletconnectRelayMessage", "Invalid WalletConnect relay message"},
        {&L10n::WalletConnectionPanel::theWalletConnectionLibraryDoesNotYetRegisterOriginProofs, "walletConnectionPanel.theWalletConnectionLibraryDoesNotYetRegisterOriginProofs", "The WalletConnect client does not yet register origin proofs for native apps. "},
        {&L10n::WalletPage::anActionIsAwaitingYourWalletApproval, "walletPage.anActionIsAwaitingYourWalletApproval", "An action is awaiting your wallet approval."},
        {&L10n::WatchWallet::add, "watchWallet.add", "Add Wallet"},
        {&L10n::Workspace::aFreshMarkPriceIsRequiredToPlaceAnOrder, "workspace.aFreshMarkPriceIsRequiredToPlaceAnOrder", "A fresh mark price is required to place an order"},
        {&L10n::WorkspaceProtection::enterAnOrderQuantityGreaterThan0BeforeAddingTp, "workspaceProtection.enterAnOrderQuantityGreaterThan0BeforeAddingTp", "Enter an order quantity greater than 0 before adding TP / SL (for example, 0.01)."},
        {&L10n::Common::na, "common.nA", "N/A"},
        {&L10n::VeltraneApp::positionsWithin5OfLiquidation, "veltraneApp.positionsWithin5OfLiquidation", "Positions within 5% of liquidation"},
        {&L10n::MarketData::Budget::rateLimit, "marketData.budget.rateLimit", "Market data rate limit reached. Waiting before reconnecting…"},
        {&L10n::ActivityView::allReturnedPagesLoaded, "activityView.allReturnedPagesLoaded", " · All returned pages loaded"},
        {&L10n::ExecutionService::replacementPlacementIsAuthorizedEvenIfTheOriginalOrderFills, "executionService.replacementPlacementIsAuthorizedEvenIfTheOriginalOrderFills", "\nReplacement placement is authorized even if the original order fills or is canceled before the exchange processes this change."},
        {&L10n::AgentService::theCurrentLiquidationDistanceIsBelow5, "agentService.theCurrentLiquidationDistanceIsBelow5", "The current liquidation distance is below 5%."},
        {&L10n::CommandPanels::reduceMyEthPositionBy25, "commandPanels.reduceMyEthPositionBy25", "Reduce my ETH position by 25%."},
        {&L10n::AgentService::noNonzeroSpotBalancesWereReturned, "agentService.noNonzeroSpotBalancesWereReturned", " No nonzero spot balances were returned."},
        {&L10n::AgentService::noCandleGapsObserved, "agentService.noCandleGapsObserved", "no candle gaps observed"},
        {&L10n::Common::close, "common.close", "Close"},
        {&L10n::Common::close2, "common.close2", "Close "},
        {&L10n::Common::buy, "common.buy", "Buy"},
        {&L10n::Common::buy2, "common.buy2", "BUY"},
        {&L10n::Common::buy3, "common.buy3", "buy"},
        {&L10n::Common::auto_, "common.auto", "Auto"},
        {&L10n::Common::long_, "common.long", "LONG"},
        {&L10n::Common::short_, "common.short", "SHORT"},
        {&L10n::Common::awaitingApproval, "common.awaitingApproval", "Awaiting approve in wallet..."},
        {&L10n::Common::canceled2, "common.canceled2", "Canceled: "},
        {&L10n::Common::currentWallet, "common.currentWallet", ", current wallet"},
        {&L10n::Common::reduce25, "common.reduce25", "Reduce 25%"},
        {&L10n::UnifiedAccount::ratioHelp, "unifiedAccount.ratioHelp", "Represents the risk of portfolio liquidation. When the value is greater than 95%, your portfolio may be liquidated."},
        {&L10n::WalletPage::heading, "walletPage.heading", "Your wallet.\nYour approval."},
        {&L10n::WalletConnectionPanel::whyDoesMyWalletSayUnverified, "walletConnectionPanel.whyDoesMyWalletSayUnverified", "Why does my wallet say ‘Unverified’?"},
        {&L10n::MarketDataSettings::providerCapacity, "marketDataSettings.providerCapacity", "The L4 provider’s capacity or account limit was reached. Retrying shortly."},
        {&L10n::MarketDataSettings::connectionCapacity, "marketDataSettings.connectionCapacity", "The local L4 connection limit has been reached."},
        {&L10n::Labels::timeframeM15, "labels.timeframeM15", "15m"},
        {&L10n::TradingSessionPersistence::value1Month30Days, "tradingSessionPersistence.value1Month30Days", "1 month (30 days)"},
        {&L10n::Common::placingOrder, "common.placingOrder", "Placing Order…"},
        {&L10n::FundingService::usdcApprovalSubmittedChooseCheckUsdcApprovalBelowThenReview, "fundingService.usdcApprovalSubmittedChooseCheckUsdcApprovalBelowThenReview", "USDC approval submitted. Waiting for confirmation."},
        {&L10n::FundingService::fundingActionCouldNotBeSavedOnThisComputerSoNothingWasSent, "fundingService.fundingActionCouldNotBeSavedOnThisComputerSoNothingWasSent", "Funding action could not be saved on this computer, so nothing was sent."},
        {&L10n::FundingService::aPreviousFundingActionCouldNotBeReadReviewYourWallet, "fundingService.aPreviousFundingActionCouldNotBeReadReviewYourWallet", "A previous funding action could not be read. Review your wallet and account history before another funding action."},
        {&L10n::Common::openSettings, "common.openSettings", "Open Settings (Ctrl+,)"},
        {&L10n::TradingSessionService::unlockTradingWithTouchIdOrYourMacPassword, "tradingSessionService.unlockTradingWithTouchIdOrYourMacPassword", "Unlock trading with system authentication or your computer password."},
    };
    return cases;
}

// Each row is checked along two routes that must agree: through the accessor, and through the key
// to an entry that a catalog then renders. An accessor wired to the wrong key would therefore fail
// even if both texts exist. Reading `buy` through the entry of `buy2`, for instance, gives "BUY"
// where the row says "Buy".
TEST(L10nTests, RepresentativeStaticTextsReadTheirEnglishTextUnderTheirKey) {
    // A default-constructed catalog, separate from `TextCatalog::shared()`, and expected to
    // produce the English texts without any setup.
    const TextCatalog english;
    for (const StaticCase& c : staticCases()) {
        // Adds the key to every failure reported inside this iteration. Without it a failure would
        // show only the two values and the line in the loop, which is the same for all rows.
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(c.read(), c.text);
        const TextEntry* entry = L10n::findEntry(c.key);
        // The fatal form is needed because the next lines dereference `entry`. It also ends the
        // whole test, so after one missing key the remaining rows are not checked in that run.
        ASSERT_NE(entry, nullptr);
        // The kind matters as well as the text: an entry registered as formatted or plural could
        // hold the same characters, yet it would be counted and rendered differently by the tests
        // that branch on `kind`.
        EXPECT_EQ(entry->kind, TextKind::staticText);
        EXPECT_EQ(english.staticText(*entry), c.text);
        // The same stored value on every read.
        EXPECT_EQ(&c.read(), &c.read());
    }
}

// Pins how many entries of each kind every key prefix has. Adding, removing or moving a text, or
// turning a static text into a formatted one, must be matched in its row. Moving one static text
// from "common" to "sidebar" would change two rows, 493 to 492 and 4 to 5, while the overall total
// stays the same, which is why the counts are compared per prefix.
TEST(L10nTests, EveryNamespaceHoldsItsNumberOfEntries) {
    // Key prefix of the namespace, then its static, formatted and plural entries.
    const std::vector<std::tuple<std::string_view, int, int, int>> expected{
        {"%lld", 0, 1, 0},  // the integer format, keyed by itself
        {"accountMenu", 2, 5, 0},
        {"accountService", 1, 1, 0},
        {"activityView", 23, 5, 1},
        {"agentPresentation", 7, 1, 0},
        {"agentService", 34, 26, 1},
        {"balanceTable", 7, 0, 0},
        {"balanceTransferPanel", 4, 0, 0},
        {"balanceTransferService", 6, 2, 0},
        {"builderFees", 12, 2, 0},
        {"chartAccessibility", 3, 2, 0},
        {"chartLegend", 4, 1, 0},
        {"chartPlot", 1, 1, 0},
        {"chartView", 5, 1, 0},
        {"commandPanels", 17, 0, 1},
        {"common", 493, 0, 0},
        {"dashboardRecovery", 0, 1, 0},
        {"depthPresentation", 4, 0, 0},
        {"designSystem", 0, 1, 0},
        {"deviceAuthentication", 6, 0, 0},
        {"entryProtectionEditor", 2, 0, 0},
        {"executionService", 36, 11, 0},
        {"fundingCore", 0, 3, 0},
        {"fundingPanel", 18, 11, 0},
        {"fundingService", 34, 21, 0},
        {"veltraneApp", 10, 6, 0},
        {"inlineBook", 4, 2, 0},
        {"isolatedMarginPanel", 8, 0, 0},
        {"isolatedMarginService", 10, 1, 0},
        {"l4Failure", 10, 0, 0},
        {"l4Presentation", 11, 6, 0},
        {"labels", 66, 1, 0},
        {"leverageAdjustment", 3, 1, 0},
        {"leverageAdjustmentPanel", 2, 3, 0},
        {"localNotifications", 5, 1, 0},
        {"marketData", 3, 1, 0},
        {"marketData.budget", 5, 0, 0},
        {"marketData.snapshotIssue", 1, 0, 0},
        {"marketData.source", 5, 0, 0},
        {"marketDataSettings", 36, 0, 0},
        {"marketViews", 14, 9, 0},
        {"nativeWalletConnect", 16, 3, 0},
        {"notificationViews", 1, 0, 0},
        {"openInterestStatusView", 3, 0, 0},
        {"openOrderReadout", 0, 1, 0},
        {"orderEntryView", 33, 19, 0},
        {"orderInspection", 12, 3, 0},
        {"orderModificationSummaryView", 2, 4, 0},
        {"orderNotificationReadout", 0, 1, 0},
        {"orderReviewService", 1, 0, 0},
        {"positionCard", 4, 2, 0},
        {"privacy", 5, 0, 0},
        {"protectionPanel", 12, 8, 0},
        {"protectionService", 17, 8, 0},
        {"protectionSizingView", 2, 0, 0},
        {"services", 7, 14, 3},
        {"settings", 7, 0, 0},
        {"sidebar", 4, 0, 0},
        {"tradingSessionPanel", 9, 1, 0},
        {"tradingSessionPersistence", 10, 4, 0},
        {"tradingSessionService", 22, 7, 0},
        {"tradingSetup", 13, 1, 0},
        {"unifiedAccount", 9, 0, 0},
        {"walletConnectSocket", 2, 0, 0},
        {"walletConnectionPanel", 13, 2, 0},
        {"walletPage", 42, 0, 0},
        {"watchWallet", 5, 0, 0},
        {"workspace", 23, 1, 0},
        {"workspaceProtection", 2, 0, 0},
        // Keys that are the text itself: the tape's direction arrows.
        {"\u2191", 1, 0, 0},
        {"\u2193", 1, 0, 0},
    };
    // The map owns its keys as `std::string`, and `std::less<>` makes the comparison transparent,
    // so the later `find(prefix)` can take a `std::string_view` directly. With the default
    // comparator that call would not compile, since a view does not convert implicitly to a
    // string.
    std::map<std::string, std::tuple<int, int, int>, std::less<>> actual;
    for (const TextEntry& entry : L10n::allEntries()) {
        const std::string_view key = entry.key;
        // Cuts the key at its last dot, so "marketData.budget.rateLimit" counts under
        // "marketData.budget" and "marketData.renewingSnapshot" under "marketData". A key without
        // a dot gives `npos`, and `substr(0, npos)` keeps it whole; that is how "%lld" and the
        // arrows get rows of their own. `operator[]` starts a new prefix at three zeros, and the
        // bound names are references, so the increment lands in the map. A kind that is neither
        // static nor formatted is counted as plural.
        auto& [statics, formatted, plurals] = actual[std::string(key.substr(0, key.rfind('.')))];
        (entry.kind == TextKind::staticText ? statics : entry.kind == TextKind::formatted ? formatted : plurals) += 1;
    }
    // Summed from the expected rows, not from `actual`, so that the comparison with the entry list
    // at the end tests the table itself.
    std::size_t total = 0;
    for (const auto& [prefix, statics, formatted, plurals] : expected) {
        SCOPED_TRACE(std::string(prefix));
        const auto it = actual.find(prefix);
        // Stops the test before `it` is dereferenced when a listed prefix has no entries at all. A
        // namespace that has been emptied must lose its row, because a row of three zeros would
        // still fail here.
        ASSERT_NE(it, actual.end());
        EXPECT_EQ(it->second, std::make_tuple(statics, formatted, plurals));
        total += static_cast<std::size_t>(statics + formatted + plurals);
    }
    // The loop only shows that each listed prefix exists with the right counts. Equal sizes add
    // the other direction: an entry under a prefix that has no row makes `actual` larger and fails
    // here, although the message gives the sizes and not the new prefix.
    EXPECT_EQ(expected.size(), actual.size());
    // Catches a slip in the table that the size check can miss. If one row were listed twice while
    // another namespace had none, the sizes would still agree, but the sum would count the doubled
    // namespace twice and leave out the other, and so differ from the entry list unless both
    // happen to hold equally many.
    EXPECT_EQ(total, L10n::allEntries().size());
}

// Runs over the complete entry list, so a new entry is covered without touching this test. For
// static texts it recomputes the expected value from `englishDefault` with its own small
// unescaping loop, so the catalog's result is compared with something it did not produce.
TEST(L10nTests, KeysAreUniqueAndFoundAndStaticTextsOnlyTurnDoublePercentIntoPercent) {
    // Holds views into the entries' own keys and copies no characters, so the set is only
    // meaningful while those entries exist.
    std::set<std::string_view> keys;
    const TextCatalog english;
    for (const TextEntry& entry : L10n::allEntries()) {
        // `insert` reports false in `.second` when the key is already present, so the second entry
        // with a repeated key is the one named in the failure.
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        // Compares addresses and not contents: the lookup must return the very element that the
        // list holds. This also relies on the loop variable being a reference; with a copy,
        // `&entry` would be the address of a local and the check would always fail.
        EXPECT_EQ(L10n::findEntry(entry.key), &entry) << entry.key;
        if (entry.kind == TextKind::staticText) {
            std::string expected(entry.englishDefault);
            // Drops one sign of each pair and resumes behind the sign that is kept, so pairs are
            // consumed from left to right. "5%%" becomes "5%", and "%%%%" becomes "%%". Resuming
            // at `at` instead of `at + 1` would pair the kept sign with the next one and shrink
            // "%%%%" to a single "%". A single "%" is left alone, and so is any other
            // placeholder-like sequence.
            for (std::size_t at = expected.find("%%"); at != std::string::npos; at = expected.find("%%", at + 1)) {
                expected.erase(at, 1);
            }
            EXPECT_EQ(english.staticText(entry), expected) << entry.key;
        }
    }
    // Lookup is case-sensitive: the entry read by `Common::na` is stored as "common.nA", so the
    // spelling with a small "a" must find nothing. An unknown key and the empty key give a null
    // pointer too, which is why callers have to test the result before using it.
    EXPECT_EQ(L10n::findEntry("common.na"), nullptr);
    EXPECT_EQ(L10n::findEntry("common.nonexistent"), nullptr);
    EXPECT_EQ(L10n::findEntry(""), nullptr);
}

// Covers the choice between the singular and the general form. In English only 1 takes the
// singular, so 0 and 21 are tried next to 2: zero could be mistaken for a special case, and 21
// ends in 1, which some other languages do treat as singular.
TEST(L10nTests, PluralEntriesInEnglish) {
    // The two texts are not built alike. `one` is the complete result for a count of 1, such as "1
    // record", while `other` is only the noun, and the loop puts the number and a blank in front
    // of it: 21 with "records" gives "21 records". Accessors whose text has anything before the
    // number do not fit this shape.
    struct Case {
        std::string (*read)(std::int64_t);
        std::string_view one;
        std::string_view other;
    };
    const std::vector<Case> cases{
        {&L10n::ActivityView::records, "1 record", "records"},
        {&L10n::AgentService::trades, "1 trade", "trades"},
        {&L10n::CommandPanels::markets, "1 market", "markets"},
        {&L10n::Services::buys, "1 buy", "buys"},
        {&L10n::Services::sells, "1 sell", "sells"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(1), c.one);
        for (std::int64_t n : {0, 2, 21}) {
            EXPECT_EQ(c.read(n), std::to_string(n) + " " + std::string(c.other));
        }
    }
    // Inside its " · " format.
    EXPECT_EQ(L10n::Services::trades(0), " · 0 trades");
    EXPECT_EQ(L10n::Services::trades(1), " · 1 trade");
    EXPECT_EQ(L10n::Services::trades(2), " · 2 trades");
    EXPECT_EQ(L10n::Services::trades(21), " · 21 trades");
    // The smallest 64-bit value has no positive counterpart in the same type, so code that negates
    // the count to print its digits would overflow. It also shows that a negative count takes the
    // general form.
    EXPECT_EQ(L10n::Services::trades(INT64_MIN), " · -9223372036854775808 trades");
    // A broad pass over every plural entry with one count, 5. It only requires that the phrase
    // "Plural format key" does not show up in the result and does not check the wording, so a new
    // plural entry still needs its own expectations above.
    for (const TextEntry& entry : L10n::allEntries()) {
        if (entry.kind == TextKind::plural) {
            EXPECT_EQ(TextCatalog().plural(entry, 5).find("Plural format key"), std::string::npos) << entry.key;
        }
    }
}

// Exercises substitution through the accessors and, for the integer format, directly through the
// shared catalog. The expectations cover text and number arguments, literal percent signs next to
// a value, as in "Prepare 25% reduction", and blanks kept at the ends, as in "Mark 3.5 ".
TEST(L10nTests, FormattedTextsInsertArgumentsAsTheyStand) {
    const TextEntry* integer = L10n::findEntry("%lld");
    // Must be fatal, since the entry is dereferenced in the call to `formatted` below.
    ASSERT_NE(integer, nullptr);
    // The argument is given as `std::int64_t` to match the 64-bit "%lld" it fills. Arguments are
    // passed as an array, here with one element for the one placeholder.
    const std::array<TextArgument, 1> count{TextArgument(std::int64_t{42})};
    EXPECT_EQ(TextCatalog::shared().formatted(*integer, count), "42");
    // An argument holding placeholders is never read as a format.
    EXPECT_EQ(L10n::AccountMenu::copy("%1$@ %d %% %#@count@"), "Copy %1$@ %d %% %#@count@");
    EXPECT_EQ(L10n::AgentPresentation::prepareReduction(25), "Prepare 25% reduction");
    EXPECT_EQ(L10n::Services::fromLiquidation("4.2"), "4.2% from liquidation");
    EXPECT_EQ(L10n::L4Presentation::levelShare("12.5"), "12.5% of this price level's total quantity.");
    EXPECT_EQ(L10n::L4Presentation::viewAllOrders(12), "View all 12 orders");
    // The next two calls pin both ends of the id's range, signed and unsigned. -7 has to keep its
    // sign, and `UINT64_MAX` has to print as 18446744073709551615; pushed through a signed 64-bit
    // conversion it would come out as -1.
    EXPECT_EQ(L10n::ExecutionService::orderIsOpen(std::int64_t{-7}), "Order -7 is open.");
    EXPECT_EQ(L10n::ExecutionService::orderIsOpen(UINT64_MAX), "Order 18446744073709551615 is open.");
    // Numbers that arrive as text are inserted unchanged: the grouping comma and both decimals of
    // "1,250.00" survive, and only the leading blank and the dollar sign come from the format.
    // Rounding and grouping therefore have to be done before the call.
    EXPECT_EQ(L10n::Services::at("1,250.00"), " at $1,250.00");
    EXPECT_EQ(L10n::OpenOrderReadout::mark(std::string("3.5")), "Mark 3.5 ");
    EXPECT_EQ(L10n::TradingSessionPersistence::expiresInD(3), "Expires in 3d");
    EXPECT_EQ(L10n::OrderEntryView::capacityAt(5), "Capacity at 5×");
}

// Checks that the first, concurrent read of a static text yields one object for all threads.
// Adding `WatchWallet::explanation` to `staticCases()` would let that test perform the first read
// when both run in one process, and this one would still pass without exercising the race.
TEST(L10nTests, ReadingOneStaticTextFromEightThreadsGivesOneValue) {
    // Not read anywhere else in this program, so the threads race on the first read.
    constexpr int kThreads = 8;
    constexpr int kReads = 20000;
    // Sized before any thread starts, with one slot per thread in each vector. Every thread writes
    // only to its own index and the vectors never grow, so no lock is needed; using `push_back`
    // from the threads instead would be a data race.
    std::vector<const std::string*> seen(kThreads, nullptr);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while earlier threads are already
        // running; by reference, threads could use each other's slot or an index past the end. The
        // vectors are captured by reference, which holds because all threads are joined before the
        // vectors go out of scope.
        threads.emplace_back([t, &seen, &mismatches] {
            for (int i = 0; i < kReads; ++i) {
                const std::string& text = L10n::WatchWallet::explanation();
                // The first address a thread receives becomes its reference for its remaining
                // reads. Differences between threads cannot be seen from here and are left to the
                // comparison after the joins.
                if (seen[t] == nullptr) {
                    seen[t] = &text;
                }
                // Address and characters are both tested, so a value replaced by another object is
                // noticed as well as one seen half built. Failures are counted instead of asserted
                // here, which keeps 8 × 20000 reads from each going through a test assertion and
                // gives one result per thread.
                if (&text != seen[t] || text != "View balances, positions and orders without connecting or signing.") {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        // Joining comes before any result is read: it makes the threads' writes visible to this
        // one, so `seen` and `mismatches` need no atomics. It is also required for cleanup, since
        // destroying a `std::thread` that is still joinable terminates the program.
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0);
        // Compares every thread's address with that of thread 0. If two threads had each created
        // their own copy during the first read, the characters would match and `mismatches` could
        // stay 0, but the addresses would differ here.
        EXPECT_EQ(seen[t], seen[0]);
    }
}

} // namespace
} // namespace veltrane
