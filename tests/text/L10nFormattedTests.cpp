// Every formatted entry of the catalog, called through its accessor with distinct arguments: values
// "A", "B", "C" in argument order (one integer), counts 3 then 12. The expected texts are written out,
// so a swapped argument, a lost blank or line feed, or a "%" left unformatted shows up here. The few
// entries without an accessor are read by their key.
#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/AccountMenu.h"
#include "VeltraneCore/text/l10n/AccountService.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/AgentPresentation.h"
#include "VeltraneCore/text/l10n/AgentService.h"
#include "VeltraneCore/text/l10n/BalanceTransferService.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "VeltraneCore/text/l10n/ChartAccessibility.h"
#include "VeltraneCore/text/l10n/ChartLegend.h"
#include "VeltraneCore/text/l10n/ChartView.h"
#include "VeltraneCore/text/l10n/DashboardRecovery.h"
#include "VeltraneCore/text/l10n/DesignSystem.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/FundingCore.h"
#include "VeltraneCore/text/l10n/FundingPanel.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneCore/text/l10n/InlineBook.h"
#include "VeltraneCore/text/l10n/L4Presentation.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/LeverageAdjustment.h"
#include "VeltraneCore/text/l10n/LeverageAdjustmentPanel.h"
#include "VeltraneCore/text/l10n/LocalNotifications.h"
#include "VeltraneCore/text/l10n/MarketData.h"
#include "VeltraneCore/text/l10n/MarketViews.h"
#include "VeltraneCore/text/l10n/NativeWalletConnect.h"
#include "VeltraneCore/text/l10n/OpenOrderReadout.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneCore/text/l10n/OrderInspection.h"
#include "VeltraneCore/text/l10n/OrderModificationSummaryView.h"
#include "VeltraneCore/text/l10n/PositionCard.h"
#include "VeltraneCore/text/l10n/ProtectionPanel.h"
#include "VeltraneCore/text/l10n/ProtectionService.h"
#include "VeltraneCore/text/l10n/Services.h"
#include "VeltraneCore/text/l10n/TradingSessionPanel.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"
#include "VeltraneCore/text/l10n/TradingSetup.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"
#include "VeltraneCore/text/l10n/WalletConnectionPanel.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {
namespace {

// The test works in three stages: it builds both tables, which already calls the accessors and the
// lookups, then compares the number of rows with the number of formatted entries in the catalog,
// and only then compares the texts. An exception thrown by an accessor would therefore end the
// test before any text is compared. A new formatted entry needs a row in the first table if it has
// an accessor, or in the second if it can only be reached by its key; without one the count no
// longer agrees.
TEST(L10nFormattedTests, EveryFormattedEntryFillsItsArguments) {
    // In each row the first string is what the accessor returned and the second what it must
    // equal. Letters follow the argument order, not the order in the text: the reduce-only row
    // passes "A", "B", "C" and expects "C for B at A". Blanks and line feeds at either end belong
    // to the text, as in "Mark A " or "Time in force: A\n", so don't trim them. Where letters
    // adjoin, as in "A. BC", the text has no separator between them. Some counts differ from the
    // usual 3 and 12: bookDetails takes 20 and max takes 40.
    const std::vector<std::pair<std::string, std::string>> cases{
        {L10n::AccountMenu::copy("A"), "Copy A"},
        {L10n::FundingCore::usdcDepositsAreUnavailableTheCctpAddressForIsNotConfigured("A", "B"),
         "USDC deposits are unavailable: the CCTP A address for B is not configured."},
        {L10n::FundingCore::depositAddressesForAreUnavailableInThisBuild("A"),
         "Deposit addresses for A are unavailable in this build."},
        {L10n::FundingCore::sourceBalancesForAreUnavailableInThisBuild("A"),
         "Source balances for A are unavailable in this build."},
        {L10n::AccountMenu::disconnect("A"), "Disconnect A"},
        {L10n::AccountMenu::tradingAuthorizationExpires("A"), "Trading authorization expires A."},
        {L10n::AccountMenu::use("A"), "Use A"},
        {L10n::AccountMenu::viewReconnectThisWalletToTrade("A"), "View A. Reconnect this wallet to trade."},
        {L10n::ActivityView::availableHistoryThrough("A"), "Available history through A"},
        {L10n::ActivityView::cancelOrder("A"), "Cancel order #A"},
        {L10n::ActivityView::fee("A", "B"), "Fee: A B"},
        {L10n::ActivityView::recordLimitReachedSelectAShorterRange("A"), " · A record limit reached; select a shorter range"},
        {L10n::ActivityView::theExchangePageCannotAdvanceBeyondCoverageIsIncomplete("A"), " · The exchange page cannot advance beyond A; coverage is incomplete"},
        {L10n::AgentPresentation::prepareReduction("A"), "Prepare A% reduction"},
        {L10n::AgentService::accountBalanceMode("A", "B", "C"), "Account balance mode: A. BC"},
        {L10n::AgentService::candleGapsExcluded("A"), "A candle gaps excluded"},
        {L10n::AgentService::connectedForMinutesOfThePastHour("A"), "Connected for A minutes of the past hour"},
        {L10n::AgentService::currentOpenInterestForValuedAtTheMarkPriceIs("A"), "Current open interest for A, valued at the mark price, is shown below. One snapshot cannot establish an open-interest trend or indicate net long or short exposure."},
        {L10n::AgentService::fee("A"), "Fee · A"},
        {L10n::AgentService::filteredTo("A"), " filtered to A"},
        {L10n::AgentService::largestTrades("A"), " Largest trades: A."},
        {L10n::AgentService::noTradesHaveBeenObservedForOpenThisMarketAnd("A"), "No trades have been observed for A. Open this market and stay connected; the public API cannot retrieve a complete arbitrary hour of trade history."},
        {L10n::AgentService::numberHasTooManyDigits("A"), "数字 A 的有效数字超过 38 位，无法精确读取，请检查输入的数字。"},
        {L10n::AgentService::numberNotReadableInYourStyle("A", "B"), "无法按所选的数字格式完整读取 A，请按该格式输入数字，例如 B。"},
        {L10n::AgentService::oneMinuteVolatilityIsTemporarilyUnavailable("A"), " One-minute volatility is temporarily unavailable: A"},
        {L10n::AgentService::prepareAFixedQuantityReduceOnlyForAtCheckThe("A", "B", "C"), "Prepare a fixed-quantity, reduce-only C for B at A. Check the trigger price and quantity in the order panel."},
        {L10n::AgentService::prepareToReduceThePositionByNextReviewAndEdit("A", "B"), "Prepare to reduce the A position by B%. Next, review and edit the order, then preview and confirm it."},
        {L10n::AgentService::recentFills("A"), "\nRecent fills:\nA"},
        {L10n::AgentService::returnedFundingRateRecordsOverThePast24HoursPositive("A", "B"), "A returned B funding-rate records over the past 24 hours. Positive rates usually mean longs pay shorts. The total sums historical records and does not predict future rates."},
        {L10n::AgentService::theObservedAccountHasNoPosition("A"), "The observed account has no A position."},
        {L10n::AgentService::thisQueryCoversUpToTheLatest2000Account("A", "B", "C"), "This query covers up to the latest 2,000 account fillsA, rather than the complete history. B fills were returned. Fees are totaled by asset; negative fees are rebates.C"},
        {L10n::AgentService::volatilityUsesConsecutiveOneMinuteReturnsHistoricalVolatilityDoesNot("A", "B"), " Volatility uses A consecutive one-minute returns; B. Historical volatility does not bound future prices."},
        {L10n::AgentService::unreadableBecause("A", "B"), "A could not be read: B."},
        {L10n::AgentService::theVenueAnsweredWithStatusAndNoMessage("A"), "the venue answered with status A and no message"},
        {L10n::AgentService::theVenueAnsweredWithStatusSaying("A", "B"), "the venue answered with status A, saying \u201cB\u201d"},
        {L10n::BalanceTransferService::transferResultForIsUnverifiedReviewThatAccountSLog("A"), "Transfer result for A is unverified. Review that account's log and balances."},
        {L10n::BuilderFees::explanation("A"), "A on perpetual trades and spot sells, added to Veltrane fees. Spot buys are excluded."},
        {L10n::BuilderFees::included("A", "B"), "Includes A VeltraneX fee (B)."},
        {L10n::ChartAccessibility::candlestickChart("A", "B"), "A candlestick chart, B"},
        {L10n::ChartLegend::volume("A"), "V A"},
        {L10n::ChartView::showCandles("A"), "Show A candles"},
        {L10n::DashboardRecovery::savedAccountKeychain("A", "B"), "Saved account keyring: A (B)."},
        {L10n::DesignSystem::valueIn("A"), "Value in A"},
        {L10n::ExecutionService::currentPositionSnapshotActualTriggerQuantityAndFeesCanChange("A"), "\nCurrent position snapshot: A. Actual trigger quantity and fees can change with the position."},
        {L10n::ExecutionService::filledAt("A", "B"), "A filled at B."},
        {L10n::ExecutionService::filledAtRemainingIocQuantityWasCanceled("A", "B"), "A filled at B. Remaining IOC quantity was canceled."},
        {L10n::ExecutionService::orderFilledSeeAccountFillsForExecutionPricesAndFees("A"), "Order A filled. See account fills for execution prices and fees."},
        {L10n::ExecutionService::orderIsOpen("A"), "Order A is open."},
        {L10n::ExecutionService::orderIsRestingOnTheBook("A"), "Order A is resting on the book."},
        {L10n::ExecutionService::setLeverageTo("A", "B", "C"), "Set A leverage to B× · C"},
        {L10n::ExecutionService::timeInForce("A"), "Time in force: A\n"},
        {L10n::ExecutionService::triggerUsdc("A"), "Trigger: A USDC\n"},
        {L10n::ExecutionService::unrecognizedExchangeStatusCheckAgainBeforeRetrying("A"), "Unrecognized exchange status: A. Check again before retrying."},
        {L10n::FundingPanel::assetDepositHint("A", "B"), "Send A on B only. Arrives in Spot; fees apply."},
        {L10n::FundingPanel::availableOn("A"), "Available on A"},
        {L10n::FundingPanel::depositAddressOn("A"), "Deposit address on A"},
        {L10n::FundingPanel::gasHint("A"), "Keep A in your wallet for network fees."},
        {L10n::FundingPanel::pendingRecordSummary("A", "B", "C", "D", "E"), "A of B C from D to E"},
        {L10n::FundingPanel::previewMode("A"), "Preview A"},
        {L10n::FundingPanel::refreshBalance("A"), "Refresh A balance"},
        {L10n::FundingPanel::sourceWalletAddressOn("A"), "Source wallet address on A"},
        {L10n::FundingPanel::sourceWalletOn("A"), "Source wallet on A"},
        {L10n::FundingPanel::veltrane("A"), "A → Veltrane"},
        {L10n::FundingPanel::viewTransaction("A"), "View A transaction"},
        {L10n::FundingService::approveExactlyUsdcInYourWalletAfterConfirmationReviewThe("A"), "Approve exactly A USDC in your wallet. After confirmation, review the deposit."},
        {L10n::FundingService::approveTheSwitchToInYourWalletYourDepositDetails("A"), "Approve the switch to A in your wallet. Your deposit details will be kept."},
        {L10n::FundingService::depositsAreNotConfiguredInThisBuildSetIn("A", "B", "C"),
         "A deposits are not configured in this build: set B in C and rebuild."},
        {L10n::FundingService::cctpDepositSubmittedCheckCircleAndTheOriginalVeltraneAccount("A"), "CCTP deposit submitted. Check A, Circle and the original Veltrane account before depositing again."},
        {L10n::FundingService::chainStatusIsUnavailable("A"), "Chain status is unavailable. A"},
        {L10n::FundingService::connectedToEnterAUsdcAmountToPreviewTheDeposit("A"), "Connected to A. Enter a USDC amount to preview the deposit."},
        {L10n::FundingService::fromToNetworkEstimatedFeeEstimatedReceived("A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"),
         "A\nB C\nFrom: D (E)\nTo: F\nNetwork: G\nEstimated fee: H I\nEstimated received: J K"},
        {L10n::FundingService::cctpDepositAuthorizationUsdcFromNetworkReceivingVeltraneAccountMaximum("A", "B", "C", "D", "E", "F"),
         "CCTP deposit authorization\nA USDC from B\nNetwork: C\nReceiving Veltrane account: D, E\nMaximum CCTP fee: F USDC\n"
         "Authorization expires in five minutes. The next wallet request sends the actual deposit transaction."},
        {L10n::FundingService::approveUsdcForCctpFromNetworkSpenderApprovalIsLimited("A", "B", "C", "D"),
         "Approve A USDC for CCTP\nFrom: B\nNetwork: C\nSpender: D\nApproval is limited to this amount. No deposit is sent in this step."},
        {L10n::FundingService::depositUsdcUsingCctpFromReceivingAccountNetworkMaximumCctp("A", "B", "C", "D", "E", "F", "G"),
         "Deposit A USDC using CCTP\nFrom: B\nReceiving account: C, D\nNetwork: E\nMaximum CCTP fee: F USDC\nEstimated received: G USDC"},
        {L10n::FundingService::depositUsdcUsingCctpVeltraneReceivingAccountMaximumCctpFee("A", "B", "C", "D", "E", "F", "G", "H", "I"),
         "Deposit A USDC using CCTP\nVeltrane B, C\nReceiving account: D\nMaximum CCTP fee: E USDC\nEstimated received: F USDC\n"
         "G gas estimate: H I\nBurn, attestation, forwarding and account credit are separate stages."},
        {L10n::FundingService::depositConfirmedUSDC("A"), "Deposited A USDC."},
        {L10n::FundingService::enterYourSourceWalletAddressToSeeItsBalance("A", "B"), "Enter your A source wallet address to see its B balance."},
        {L10n::FundingService::error("A", "B"), "A\nError: B"},
        {L10n::FundingService::reviewTheFundingResultForOn("A", "B"), "Review the funding result for A on B."},
        {L10n::FundingService::reviewThePreviousFundingActionForItsFinalResultHas("A", "B", "C"), "Review the previous A B funding action for C. Its final result has not been verified."},
        {L10n::FundingService::step1Of2AuthorizeUsdcInYourWalletThe("A"), "Step 1 of 2: authorize A USDC in your wallet. The deposit transaction follows this signature."},
        {L10n::FundingService::unsupportedAccountMode("A"), "Transfers are not supported for account mode: A."},
        {L10n::FundingService::usdcApprovalFailedOnNoDepositWasSentTheWallet("A"), "USDC approval failed on A. No deposit was sent; the wallet may have paid network fees."},
        {L10n::FundingService::usdcApprovalIsStillPendingOnTheDepositHasNot("A"), "USDC approval is still pending on A. The deposit has not been sent."},
        {L10n::FundingService::useSwitchToBelowThenApproveTheNetworkChangeIn("A"), "Use Switch to A below, then approve the network change in your wallet."},
        {L10n::VeltraneApp::settingsCouldNotBeReadAndWereReset("A"), "Settings could not be read, so VeltraneX started with its defaults. The unreadable file was kept as A."},
        {L10n::VeltraneApp::account("A"), "· Account A"},
        {L10n::AccountService::anAccountUpdateOverTheLimitWasRefused("A"),
         "An account update over A was refused. The last received account stays on show; the stream connects again "
         "after a growing wait."},
        {L10n::VeltraneApp::positionsOpenOrders("A", "B"), "A positions · B open orders"},
        {L10n::VeltraneApp::prices("A"), "· Prices A"},
        {L10n::VeltraneApp::risk("A"), "Risk · A"},
        {L10n::VeltraneApp::validPositionDataAndFreshAccountMarkSnapshotsAreRequired("A"), "Valid position data and fresh account/mark snapshots are required for A"},
        {L10n::InlineBook::orderDetails("A", "B"), "Order A · Wallet B"},
        {L10n::InlineBook::summary(3, "A"), "Top 3 per side · Block A"},
        {L10n::L4Presentation::block("A"), "Block A"},
        {L10n::L4Presentation::highlightWalletAddress("A"), "Highlight wallet A"},
        {L10n::L4Presentation::levelShare("A"), "A% of this price level's total quantity."},
        {L10n::L4Presentation::priceLevel("A", 3), "Price A, 3 orders"},
        {L10n::L4Presentation::usePrice("A"), "Use limit price A"},
        {L10n::L4Presentation::viewAllOrders(3), "View all 3 orders"},
        {L10n::MarketData::bookDetails("A", "B", 20, "C"), "A · B · Up to 20 levels per side · C"},
        {L10n::Labels::conditionalExecution("A", "B"), "A B"},
        {L10n::LeverageAdjustment::chooseLeverageBetween1And("A"), "Choose leverage between 1× and A×."},
        {L10n::LeverageAdjustmentPanel::margin("A"), "A margin"},
        {L10n::LeverageAdjustmentPanel::max(40), "Max 40×"},
        {L10n::LeverageAdjustmentPanel::times("A"), "A times"},
        {L10n::LocalNotifications::macosNotificationFailed("A"), "Desktop notification failed. A"},
        {L10n::MarketViews::cumulative("A", "B"), "Cumulative A B"},
        {L10n::MarketViews::filterScope("A"), "Filter A"},
        {L10n::MarketViews::priceSizeClickAValueToPrepareAnOrder("A", "B"), "Price A · Size B · Click a value to prepare an order"},
        {L10n::MarketViews::size("A"), "Size (A)"},
        {L10n::MarketViews::total("A"), "Total (A)"},
        {L10n::MarketViews::useLimitPrice("A", "B"), "Use A limit price B"},
        {L10n::MarketViews::useQuantity("A"), "Use quantity A"},
        {L10n::NativeWalletConnect::thisWalletSessionDoesNotAllowOnTheSelectedChain("A"), "This wallet session does not allow A on the selected chain. Reconnect to approve it."},
        {L10n::NativeWalletConnect::walletconnectKeychainIsUnavailableInThisSignedBuild("A"), "WalletConnect keyring is unavailable in this build (A)."},
        {L10n::NativeWalletConnect::walletRejectedTheConnection("A"), "Wallet rejected the connection: A"},
        {L10n::WalletConnectionPanel::walletconnectIsOffSetTheProjectID("A"),
         "WalletConnect is off: set “VTWalletConnectProjectID” to your WalletConnect project id (32 hexadecimal digits) in A."},
        {L10n::WalletConnectionPanel::walletconnectIsOffTheRelayAddressIsInvalid("A"),
         "WalletConnect is off: “VTWalletConnectRelayURL” in A must be a wss:// address without a query."},
        {L10n::OpenOrderReadout::mark("A"), "Mark A "},
        {L10n::OrderEntryView::accountAwaitingOrderConfirmation("A", "B"), "A, account B, awaiting order confirmation"},
        {L10n::OrderEntryView::accountOrder("A", "B", "C"), "A, account B, order C"},
        {L10n::OrderEntryView::assumesAFullFillAtWithOtherMarketsFixedAnd("A", "B"), "Assumes a full fill at A, with other markets fixed and the upper fee estimate deducted. Funding and future account changes are excluded. Resulting tier: B× maximum."},
        {L10n::OrderEntryView::atOrder("A", "B", "C"), "A at B · Order C"},
        {L10n::OrderEntryView::capacityAt("A"), "Capacity at A×"},
        {L10n::OrderEntryView::confirmationAlsoAuthorizesChangingThisMarketSLeverageTo("A"), "Confirmation also authorizes changing this market's leverage to A×."},
        {L10n::OrderEntryView::enterToConfirm("A", "B"), "A Enter to confirm · B"},
        {L10n::OrderEntryView::estimatedLiquidationDistancePercent("A"), "Estimated liquidation distance A percent"},
        {L10n::OrderEntryView::estMax("A", "B"), "Est: A / Max: B"},
        {L10n::OrderEntryView::latestObservedFillAt("A", "B"), "Latest observed fill · A at B"},
        {L10n::OrderEntryView::liquidationEstimateUnavailable("A"), "Liquidation estimate unavailable: A"},
        {L10n::OrderEntryView::modifyOrder("A"), "Modify order #A"},
        {L10n::OrderEntryView::orderPreview("A", "B"), "A B order preview"},
        {L10n::OrderEntryView::percentOfCurrentTradingCapacity("A"), "Percent of current A× trading capacity"},
        {L10n::OrderEntryView::prepareAMarketOrLimitCloseForTheEntirePosition("A"), "Prepare a market or limit close for the entire A position"},
        {L10n::OrderEntryView::scenarioMarginShortfallTradingCapacityIsCheckedSeparately("A"), "Scenario margin shortfall: A. Trading capacity is checked separately."},
        {L10n::OrderEntryView::updated("A"), "Updated A"},
        {L10n::OrderEntryView::willBeSignedAsAt("A", "B"), "Will be signed as A at B"},
        {L10n::OrderInspection::levelSummary(3, "A", "B"), "3 orders · A B"},
        {L10n::OrderInspection::pageSummary(3, 12), "Page 3 · 12 shown"},
        {L10n::OrderInspection::snapshotBlock("A"), "Snapshot at block A"},
        {L10n::OrderModificationSummaryView::currentPriceBoundUsdc("A"), "Current price bound A USDC"},
        {L10n::OrderModificationSummaryView::currentSize("A"), "Current size A"},
        {L10n::OrderModificationSummaryView::currentTriggerUsdc("A", "B"), "Current trigger A USDC · B"},
        {L10n::OrderModificationSummaryView::replacingOrder("A"), "Replacing order #A"},
        {L10n::PositionCard::closePercent("A", "B"), "A close B percent"},
        {L10n::PositionCard::preparePreviewAndConfirmationFollow("A", "B"), "Prepare A B; preview and confirmation follow"},
        {L10n::ProtectionPanel::acceptedOrder("A"), "Accepted · order #A"},
        {L10n::ProtectionPanel::entryAt("A", "B", "C"), "Entry: A B at C"},
        {L10n::ProtectionPanel::filledAt("A", "B", "C"), "Filled A at B · #C"},
        {L10n::ProtectionPanel::linkedToParent("A"), "Linked to parent #A"},
        {L10n::ProtectionPanel::markTriggerUsdc("A"), "Mark trigger: A USDC"},
        {L10n::ProtectionPanel::original("A"), "Original #A: "},
        {L10n::ProtectionPanel::priceBoundUsdcFeeEstimate("A", "B"), "Price bound: A USDC · Fee estimate: B"},
        {L10n::ProtectionPanel::replacing("A"), " · replacing #A"},
        {L10n::ProtectionService::lastTpSlSubmissionForCheckEachOrderSCurrent("A"), "Last TP/SL submission for A. Check each order's current status before placing a replacement."},
        {L10n::ProtectionService::oneSignatureEachOrderHasItsOwnResultPartialSuccess("A", "B", "C"), "A · B\nC\nOne signature; each order has its own result. Partial success is possible."},
        {L10n::ProtectionService::orderResultSRemainUnverifiedCheckEachOrderBeforeRetrying("A"), "A order result(s) remain unverified. Check each order before retrying."},
        {L10n::ProtectionService::originalOrderSStillRequireReviewTheyMayRemainActive("A"), " A original order(s) still require review; they may remain active."},
        {L10n::ProtectionService::partialFailureOfOrdersWereRejectedSuccessfulOrdersRemainIn("A", "B"), "Partial failure: A of B orders were rejected. Successful orders remain in effect; no automatic rollback or retry was sent."},
        {L10n::ProtectionService::partialFailureOrderSRejected("A"), "Partial failure: A order(s) rejected. "},
        {L10n::ProtectionService::reviewTheTpSlResultsForTheOriginalAccount("A"), "Review the TP/SL results for the original account: A."},
        {L10n::Services::account("A"), "Account A"},
        {L10n::Services::at("A"), " at $A"},
        {L10n::Services::balanceChanged("A"), "A balance changed"},
        {L10n::Services::fromLiquidation("A"), "A% from liquidation"},
        {L10n::Services::fundingSettled("A"), "A funding settled"},
        {L10n::Services::large("A"), "Large A"},
        {L10n::Services::leverageChanged("A"), "A leverage changed"},
        {L10n::Services::liquidationRisk("A"), "A liquidation risk"},
        {L10n::Services::order("A"), "A order"},
        {L10n::Services::orderAccepted("A"), "A order accepted"},
        {L10n::Services::orderNeedsVerification("A"), "A order needs verification"},
        {L10n::Services::orderRejected("A"), "A order rejected"},
        {L10n::Services::positionChanged("A"), "A position changed"},
        {L10n::Services::triggerActivated("A"), "A trigger activated"},
        {L10n::TradingSessionPanel::expiresAt("A"), "Expires A."},
        {L10n::TradingSessionPersistence::expiresInD("A"), "Expires in Ad"},
        {L10n::TradingSessionPersistence::expiresInH("A"), "Expires in Ah"},
        {L10n::TradingSessionPersistence::expiresInM("A"), "Expires in Am"},
        {L10n::TradingSessionPersistence::tradingAuthorizationKeychain("A", "B"), "Trading authorization keyring: A (B)."},
        {L10n::TradingSessionService::authorizationResultIsUnverifiedCheckRegistrationBeforeRetrying("A"), "Authorization result is unverified. A Check registration before retrying."},
        {L10n::TradingSessionService::authorizationRevokedButLocalCleanupFailed("A"), "Authorization revoked, but local cleanup failed. A"},
        {L10n::TradingSessionService::authorizeVeltranexTradingSessionAccountNetworkSessionAddressExpiresAllows("A", "B", "C", "D"), "Authorize VeltraneX trading session\nAccount: A\nNetwork: B\nSession address: C\nExpires: D\nAllows trading and order management. Every trade still requires native confirmation.\nReplaces any existing API wallet named VeltraneX."},
        {L10n::TradingSessionService::renewAuthorizationForToKeepTrading("A"), "Renew authorization for A to keep trading."},
        {L10n::TradingSessionService::revokeTheVeltranexTradingSessionAccountNetwork("A", "B"), "Revoke the VeltraneX trading session\nAccount: A\nNetwork: B"},
        {L10n::TradingSessionService::savedAuthorizationCouldNotBeRead("A"), "Saved authorization could not be read. A"},
        {L10n::TradingSessionService::tradingRemainsLocked("A"), "Trading remains locked. A"},
        {L10n::TradingSetup::sessionManagementHelp("A"), "You can renew or revoke your trading session at any time. Open the wallet menu in the top-right corner and select A."},
        {L10n::Workspace::to("A", "B"), "A to B"},
    };
    // The entries without an accessor, read by key as their callers do.
    const TextCatalog english;
    // The initializer list lets a row pass a different number of arguments, and of different
    // kinds, without naming a container: each element is converted to a TextArgument on its own,
    // so letters and an std::int64_t go through the same helper. The array behind the list lives
    // until the call returns, which is long enough because the result is a string of its own. The
    // catalog is captured by reference, which holds because the helper is only called inside this
    // test, while english still exists. Anything that kept the list for later would be left with
    // dangling elements.
    const auto byKey = [&](std::string_view key, std::initializer_list<TextArgument> arguments) {
        // The lookup goes by the complete key, namespace part included, so "marketViews.at" and
        // "orderEntryView.order" have to be written exactly as the catalog has them. A key is
        // plain text here: unlike a call to an accessor, a renamed or removed entry still compiles
        // and only shows up when the test runs, as a null pointer. The key "%lld" is looked up in
        // the same way, although it looks like a placeholder, because for such an entry the format
        // text itself is the key. The pointer is only used within this call.
        const TextEntry* entry = L10n::findEntry(key);
        // This has to be EXPECT and not ASSERT: the ASSERT macros leave the function with a bare
        // return, which does not compile in a lambda that returns a string. The test therefore
        // goes on after a failed lookup, and the next statement has to deal with the null pointer
        // itself. Printing the key matters, because the comparison further down only shows the two
        // texts and could not tell which lookup had failed. Since the tables are filled first,
        // these messages come before those about the count and the texts.
        EXPECT_NE(entry, nullptr) << key;
        // The span is built from a pointer and a size, because a direct conversion from an
        // initializer list is not available in every language version that has std::span. It
        // copies nothing and only refers to the elements of the list, which are still alive here.
        // An entry that was not found gives an empty string instead of a null dereference. No
        // expected text in the table below is empty, so such a row also fails its comparison, and
        // a wrong key is reported twice: once with the key, once with the text it should have
        // produced.
        return entry ? english.formatted(*entry, std::span<const TextArgument>(arguments.begin(), arguments.size()))
                     : std::string();
    };
    // These rows give the arguments in the order the entry numbers them. Several use readable
    // values instead of letters: "Add", "5", "ETH-USD", "0xA" and "Mainnet" become "Add 5 USDC
    // isolated margin", then the market, account and network on lines of their own. The candle row
    // has the longest list of this table, ten arguments, and pins each to its place from "Candle 1
    // of 2" to "volume V". The "%lld" row passes an explicit std::int64_t, since that placeholder
    // takes a count and not a text, and expects "1234" without a grouping separator.
    const std::vector<std::pair<std::string, std::string>> keyOnly{
        {byKey("executionService.cancelOrderAtNetwork", {"A", "B", "C", "D", "E"}),
         "Cancel order A\nB \u00b7 C at D\nNetwork: E"},
        {byKey("orderEntryView.order", {"A", "B", "C", "D"}), "A \u00b7 B\u2026C \u00b7 Order D"},
        {byKey("protectionService.triggerPriceBound", {"A", "B", "C", "D", "E"}), "A: B C, trigger D, price bound E"},
        {byKey("balanceTransferService.transferUsdcAccountNetwork", {"A", "B", "C", "D"}),
         "Transfer A USDC\nB\nAccount: C\nNetwork: D"},
        {byKey("isolatedMarginService.usdcIsolatedMarginAccountNetwork", {"Add", "5", "ETH-USD", "0xA", "Mainnet"}),
         "Add 5 USDC isolated margin\nETH-USD\nAccount: 0xA\nNetwork: Mainnet"},
        {byKey("orderNotificationReadout.trade", {"A", "B", "C", "D"}), "A B C at D"},
        {byKey("agentService.hasOpenOrders", {"A", "B", "C", "D"}), "A has B open orders. C\nD"},
        {byKey("agentService.quantityUnrealizedPnl", {"A", "B", "C", "D", "E"}),
         "A \u00b7 B C\u00d7 \u00b7 Quantity D \u00b7 Unrealized PnL E"},
        {byKey("agentService.retainedTradesOverThePastHourWereAtLeast10", {"A", "B", "C", "D", "E", "F", "G", "H"}),
         "A retained B trades over the past hour; C were at least $10,000. D. EFGH"},
        {byKey("agentService.returnedCompletedOneMinuteCandlesSpanningMinutesVolatilityIsThe", {"A", "B", "C", "D"}),
         "A returned B completed one-minute candles spanning C minutes. Volatility is the square root of the sum of "
         "squared consecutive log returns; incomplete candles and D time gaps are excluded."},
        {byKey("agentService.totalOnHold", {"A", "B", "C", "D"}), "A #B \u00b7 Total C \u00b7 On hold D"},
        {byKey("chartAccessibility.candleOfOpenHighLowCloseVolume", {"1", "2", "D", "Z", "Up candle", "O", "H", "L", "C", "V"}),
         "Candle 1 of 2. D, Z. Up candle. Open O, high H, low L, close C, volume V."},
        {byKey("chartPlot.openHighLowCloseVolume", {"O", "H", "L", "C", "V"}), "Open O, high H, low L, close C, volume V"},
        {byKey("%lld", {std::int64_t{1234}}), "1234"},
        {byKey("marketViews.at", {"Sell", "1.5", "100.5", "$150.75"}), "Sell \u00b7 1.5 at 100.5 \u00b7 $150.75"},
        {byKey("marketViews.tradePriceQuantityAt", {"Buy", "100.5", "2", "09:05:03"}),
         "Buy trade, price 100.5, quantity 2, at 09:05:03"},
    };
    // The expected number of rows comes from the catalog itself and not from a constant, so nobody
    // has to adjust a figure when a text is added; only the missing row has to be written. The
    // type matches that of the two size() calls it is compared with, which avoids a comparison
    // between signed and unsigned values. It starts at zero, so a catalog that yielded no entries
    // would give 0 and fail against the filled tables, rather than let the test pass without
    // having checked that the tables are complete.
    std::size_t formattedEntries = 0;
    // The walk covers the whole catalog, whether or not an entry has an accessor, which is why the
    // rows of both tables are added up for the comparison. Take the nine entries of the good
    // catalog in GeneratorTests.cpp: four are static, one is plural, and four are formatted,
    // namely "at", "summary", "line" and "integer". The count would be 4. Two of these have
    // accessors and would stand in the first table; the other two are marked as having none and
    // would stand in the second, so 2 + 2 agrees.
    for (const TextEntry& entry : L10n::allEntries()) {
        // Only the formatted kind counts. A static text takes no arguments, so there is nothing to
        // fill in, and a plural text picks one of several forms by its count, which a single row
        // could not cover; neither belongs in these tables. A row for a plural accessor would
        // raise the number of rows without raising this count, and the comparison below would
        // fail. The same happens when an entry changes its kind in the catalog: its row then has
        // to move out of this test along with it.
        formattedEntries += entry.kind == TextKind::formatted ? 1 : 0;
    }
    // This is what makes the tables complete: an entry added to the catalog without a row here
    // leaves the left side one short. It compares numbers and not keys, so it relies on each entry
    // having exactly one row; a second row for an entry that is already listed makes the left side
    // one too large. Being an EXPECT, it does not stop the test, so the texts are still compared
    // and a run with a missing row also shows which of the existing ones are wrong.
    EXPECT_EQ(cases.size() + keyOnly.size(), formattedEntries);
    // This loop needs no index, since a lookup that failed has already printed its key and
    // otherwise the expected text is enough to find the row. The binding is by const reference, so
    // the strings are not copied. The order of the two loops has no effect on the result: the
    // tables are complete by now, and no accessor or lookup is called from here on. Adding a row
    // to this table therefore takes no change here, only the key, its arguments and the text
    // written out.
    for (const auto& [actual, expected] : keyOnly) {
        EXPECT_EQ(actual, expected);
    }
    // The first table is long and many of its texts resemble each other, such as the "A order
    // accepted" and "A order rejected" rows, so this loop runs by index to have a number for the
    // message. The index counts rows from zero and not source lines, and some rows span two or
    // more lines. Case 0 is AccountMenu::copy, and case 4 is AccountMenu::disconnect, after the
    // three FundingCore rows. Inserting a row shifts the numbers of all rows after it, so a number
    // only holds for the table it was printed from.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A mismatch is recorded and the loop goes on, so one run lists all the texts that differ,
        // which helps after a change that touches many entries at once. The message shows both
        // strings. A letter missing from the first one points to an argument that was not filled
        // in, letters in a different order to a swap, and a doubled percent sign, as in "A%% from
        // liquidation", to a text that was returned without being formatted. When a text is
        // reworded on purpose, only the second string of its row changes.
        EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
    }
}

} // namespace
} // namespace veltrane
