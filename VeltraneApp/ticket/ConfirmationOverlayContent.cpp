/*
 * Turns one reading of the confirmation's state into the texts, flags and optional rows the
 * overlay displays, without calling a service or touching a widget. The order's own figures come
 * from the intent; fee, builder fee, configured leverage, capacity, open interest and review
 * problem also need the review to belong to that intent, since it may have been loaded for
 * another. Execution state then decides the status, what sits above the bottom button, and the
 * bottom button itself. Optional fields left empty mean the row is absent. Two small helpers below
 * limit the details area's height and filter its measurements.
 */
#include "VeltraneApp/ticket/ConfirmationOverlayContent.h"

#include <algorithm>
#include <cmath>

#include "VeltraneApp/execution/BuilderFeeEstimateCaption.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/OrderLabels.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"

namespace veltrane {
namespace {

// The details area grows with its content up to this height (points at the standard text size).
constexpr double kDetailsAreaMaximum = 240;

// A purpose outside the three cases falls through to the ordinary preview title, so the header is
// not left blank.
std::string positionTitle(PositionIntentPurpose purpose) {
    switch (purpose) {
    case PositionIntentPurpose::close: return L10n::Labels::positionIntentPurposeClose();
    case PositionIntentPurpose::protect: return L10n::Labels::positionIntentPurposeProtect();
    case PositionIntentPurpose::reverse: return L10n::Labels::positionIntentPurposeReverse();
    }
    return L10n::Common::orderPreview();
}

std::string timeInForceTitle(TimeInForce timeInForce) {
    switch (timeInForce) {
    case TimeInForce::gtc: return L10n::Labels::timeInForceGtc();
    case TimeInForce::ioc: return L10n::Labels::timeInForceIoc();
    case TimeInForce::postOnly: return L10n::Labels::timeInForcePostOnly();
    }
    return {};
}

// Matching ignores ASCII case, so "Cross" and "cross" give the same localized word. An unknown
// type is shown exactly as received, not in its lowercased form.
std::string leverageTypeTitle(const std::string& type) {
    const std::string lower = asciiLowercased(type);
    if (lower == "cross") return L10n::Common::cross();
    if (lower == "isolated") return L10n::Common::isolated();
    return type;
}

} // namespace

ConfirmationOverlayContent confirmationOverlayContent(const ConfirmationOverlayState& state,
                                                      const NumberFormattingPreferences& numbers) {
    const OrderIntent& intent = state.intent;
    const NumberDisplay display{numbers.selection()};
    const std::string none(kUnavailableFigure);
    const bool perp = intent.market.kind != Market::Kind::spot;
    // False also when no review has loaded, because an empty optional never equals an id.
    const bool matches = state.reviewMatches();
    // Stays true after the run ends, for as long as the service keeps this intent's id;
    // executionBusy is what tells whether work is still going on.
    const bool executing = state.executing();
    const bool buy = intent.side == OrderSide::buy;

    ConfirmationOverlayContent content;
    if (intent.positionGuard) {
        content.title = positionTitle(intent.positionGuard->purpose);
    } else {
        content.title = state.previewModifyOID ? L10n::Common::modifyPreview() : L10n::Common::orderPreview();
    }
    content.sideLine = (buy ? L10n::Common::buy2() : L10n::Common::sell2()) + " " + intent.market.title();
    content.value = display.money(intent.notional());
    content.accessibleName =
        L10n::OrderEntryView::orderPreview(buy ? L10n::Common::buy() : L10n::Common::sell(), intent.market.title());
    content.closeEnabled = !state.executionBusy;

    // Details.
    content.modificationSummary = intent.modificationGuard.has_value();
    content.orderTitle = localizedExecutionTitle(intent);
    // With this sizing the row names the whole position in words and intent.size is not shown.
    const bool entirePosition = intent.protectionSizing == ProtectionSizing::entirePosition;
    content.size = entirePosition ? L10n::Common::entirePosition() : intent.size;
    if (!perp) {
        content.leverage = none;
    } else {
        std::int64_t leverage = intent.leverage;
        // A reduce-only order changes no leverage: the account's own applies, whichever intent the
        // trading data was read for.
        if (intent.reduceOnly && state.activeAssetLeverage) leverage = state.activeAssetLeverage->value;
        content.leverage = std::to_string(leverage) + "\u00d7";
    }
    content.protectionSizing = entirePosition;
    // Slippage matters where the order executes at market: directly, or once its trigger fires. A
    // conditional order with another trigger execution gets no slippage row.
    if (intent.kind == OrderKind::market ||
        (isConditional(intent.kind) && intent.triggerExecution == TriggerExecution::market)) {
        content.slippage = intent.slippagePercent + "%";
    }
    content.priceBound = Format::number(numbers, intent.price);
    content.reduceOnly = intent.reduceOnly ? L10n::Common::yes() : L10n::Common::no();
    // The order of these checks matters. A review of another intent shows no figure even while
    // loading, and an existing estimate wins over the loading text, so a reload does not blank a
    // known fee.
    if (!matches) {
        content.fee = none;
    } else if (state.estimate) {
        content.fee = Format::fee(numbers, *state.estimate);
    } else {
        content.fee = state.loading ? L10n::Common::checking() : none;
    }
    // The divisor is at least 1, which avoids dividing by zero: a notional of 1000 at leverage 5
    // gives 200, and at leverage 0 gives 1000. Spot and reduce-only orders leave the row out.
    if (perp && !intent.reduceOnly) {
        content.valueOverLeverage = display.money(intent.notional() / std::max(intent.leverage, 1));
    }
    if (matches && state.estimate) {
        content.builderFeeCaption = BuilderFeeEstimateCaption::text(*state.estimate, numbers.selection());
    }
    // A value of 20 with type "cross" reads as 20×, a middle dot and the localized word for cross.
    if (matches && state.activeAssetLeverage) {
        content.configuredLeverage = std::to_string(state.activeAssetLeverage->value) + "\u00d7 \u00b7 " +
                                     leverageTypeTitle(state.activeAssetLeverage->type);
    }
    if (intent.trigger) {
        content.timingTitle = L10n::Common::trigger();
        content.timingValue = Format::number(numbers, *intent.trigger);
    } else {
        content.timingTitle = L10n::Common::timeInForce();
        content.timingValue = timeInForceTitle(intent.timeInForce);
    }
    // The pair holds at-cap first and expired second; both are booleans, so swapping them would
    // still compile.
    if (matches && state.openInterestAtCap) {
        content.openInterest = std::pair(*state.openInterestAtCap, state.openInterestExpired);
    }
    // The leverage notice follows the trading data whichever intent it was read for: the change it
    // announces happens on confirming.
    if (state.activeAssetLeverage && !intent.reduceOnly && state.activeAssetLeverage->value != intent.leverage) {
        content.leverageChangeNotice =
            L10n::OrderEntryView::confirmationAlsoAuthorizesChangingThisMarketSLeverageTo(std::to_string(intent.leverage));
    }
    if (state.capacity && matches && !intent.reduceOnly) {
        ConfirmationOverlayContent::CapacityGroup group;
        group.available = display.money(state.capacity->availableMargin.toDouble());
        group.title = L10n::OrderEntryView::capacityAt(std::to_string(state.capacity->leverage));
        group.value = state.capacity->maximumSize.canonicalText() + " " + intent.market.symbol;
        // The capacity keeps the leverage it was computed for. If that was 10 and the intent now
        // says 20, the title still says 10 and this flag asks for the refresh note.
        group.refreshNote = state.capacity->leverage != intent.leverage;
        group.conditionalNote = isConditional(intent.kind);
        content.capacity = std::move(group);
    }
    // Metrics win over any note. Without them, loading comes before riskError, so an earlier error
    // is not shown during a reload; a spot order gets neither metrics nor note.
    if (state.risk) {
        content.riskMetrics = true;
    } else if (perp) {
        if (state.loading) {
            content.riskNote = L10n::Common::checkingLiquidationScenario();
        } else {
            content.riskNote = L10n::OrderEntryView::liquidationEstimateUnavailable(
                state.riskError.value_or(L10n::OrderEntryView::connectAnAccountToEstimateItsMargin()));
        }
    }
    // A review error takes precedence over an expired capacity check, because only one problem is
    // shown. Either is dropped when the review is for another intent.
    std::optional<std::string> problem = state.reviewError;
    if (!problem && state.openInterestExpired) {
        problem = L10n::OrderEntryView::marketCapacityCheckExpiredRefreshThePreview();
    }
    if (problem && matches) content.reviewProblem = std::move(problem);
    if (intent.positionGuard && intent.positionGuard->purpose == PositionIntentPurpose::reverse) {
        content.reverseWarning = L10n::OrderEntryView::thisOrderIsLargerThanTheCurrentPositionAndCan();
    }
    // An unresolved order comes first, even while this intent is executing, because only this
    // status offers the resolve step.
    if (state.unresolvedClientID) {
        content.status = ConfirmationOverlayContent::Status::statusAndResolve;
    } else if (executing) {
        content.status = ConfirmationOverlayContent::Status::status;
    }

    // Readiness and confirmation.
    if (state.unresolvedClientID) {
        content.readiness = ConfirmationOverlayContent::Readiness::none;
    } else if (!state.previewAddress) {
        content.readiness = ConfirmationOverlayContent::Readiness::connectWallet;
    } else {
        content.readiness = ConfirmationOverlayContent::Readiness::confirm;
        content.sessionNotice = !state.sessionReady && !state.executionBusy;
        content.sessionButtonEnabled = state.walletConnected && !state.sessionBusy;
        // Once this intent has been submitted the confirm group goes, and the bottom button
        // changes from edit to done.
        content.confirmGroup = !executing;
    }
    // Set whatever the readiness is; confirmGroup decides whether the confirm button is there at
    // all.
    content.confirmEnabled = state.reviewReady;
    content.holdRing = state.holding;
    content.confirmText = state.holding ? L10n::Common::holdToConfirm() : L10n::Common::confirmOrder();
    content.hint = L10n::OrderEntryView::enterToConfirm(
        state.requireHold ? L10n::Common::hold() : L10n::Common::press(),
        state.sessionReady ? L10n::Common::authorizedTradingSession()
                           : L10n::OrderEntryView::manageSessionAuthorizationRequired());
    content.bottomTitle = executing ? L10n::Common::done() : L10n::Common::editOrder();
    content.bottomEnabled = !state.executionBusy;
    return content;
}

// At scale 1.5 the limit is 360: details measured at 300 get 300, and at 500 they get 360.
double confirmationDetailsAreaHeight(double measured, double scale) {
    return std::min(kDetailsAreaMaximum * scale, measured);
}

// NaN, infinity, zero and negative reports keep the current height, so one bad layout pass cannot
// collapse the details.
double acceptedDetailsHeight(double current, double reported) {
    return std::isfinite(reported) && reported > 0 ? reported : current;
}

} // namespace veltrane
