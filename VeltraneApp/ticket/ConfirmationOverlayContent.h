#pragma once

// What the order confirmation shows for one previewed intent, decided from a plain reading of the
// workspace's services: the header, the order's rows, costs, capacity, open-interest status, risk,
// review problem, execution status, readiness notices, the confirm button and the bottom button. The
// overlay reads its state (ConfirmationOverlayState::read) and applies the content whenever anything
// it reads changes; the tests and the benchmark build states by hand. QtCore only.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/ticket/OrderRiskFigures.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class NumberFormattingPreferences;

// Everything the confirmation reads, at one moment.
struct ConfirmationOverlayState {
    struct Capacity {
        Decimal availableMargin;
        Decimal maximumSize;
        std::int64_t leverage = 0;
        bool operator==(const Capacity&) const = default;
    };

    OrderIntent intent;

    // The workspace.
    std::optional<std::string> previewAddress;
    std::optional<std::uint64_t> previewModifyOID;

    // The review (of whichever intent it last loaded).
    std::optional<boost::uuids::uuid> reviewIntentID;
    std::optional<OrderFeeEstimate> estimate;
    std::optional<Leverage> activeAssetLeverage;
    std::optional<Capacity> capacity;
    std::optional<std::string> riskError;
    // Present when the review holds an open-interest snapshot: whether the market is at its cap.
    std::optional<bool> openInterestAtCap;
    bool openInterestExpired = false;
    bool loading = false;
    std::optional<std::string> reviewError;

    // The execution service.
    bool executionBusy = false;
    std::optional<boost::uuids::uuid> activePreviewID;
    std::optional<std::string> unresolvedClientID;

    // The estimate the panel shows: the execution's once this intent was submitted, else the review's
    // while it belongs to this intent.
    std::optional<OrderRiskFigures> risk;

    // The trading session and the wallet.
    bool sessionActive = false;
    bool sessionBusy = false;
    // Active, and the builder fee (when the session has a builder-fee service) is approved.
    bool sessionReady = false;
    bool walletConnected = false;

    // The overlay's own.
    bool requireHold = true;
    bool holding = false;
    bool reviewReady = false;

    // The review belongs to this intent.
    bool reviewMatches() const { return reviewIntentID == intent.id; }
    // This intent is the one the execution service runs or ran.
    bool executing() const { return activePreviewID == intent.id; }

    bool operator==(const ConfirmationOverlayState&) const = default;
};

struct ConfirmationOverlayContent {
    // What sits above the bottom button.
    enum class Readiness {
        // An earlier order's outcome is unknown: the details say why, nothing here.
        none,
        // The preview was made without a signing wallet.
        connectWallet,
        // The session notice (when `sessionNotice`) and the confirm group (when `confirmGroup`).
        confirm,
    };
    // The execution status at the end of the details.
    enum class Status { none, status, statusAndResolve };

    struct CapacityGroup {
        std::string available;
        std::string title;
        std::string value;
        bool refreshNote = false;
        bool conditionalNote = false;
        bool operator==(const CapacityGroup&) const = default;
    };

    std::string title;
    std::string sideLine;
    std::string value;
    std::string accessibleName;
    bool closeEnabled = true;

    // Details, top to bottom.
    bool modificationSummary = false;
    std::string orderTitle;
    std::string size;
    std::string leverage;
    bool protectionSizing = false;
    std::optional<std::string> slippage;
    std::string priceBound;
    std::string reduceOnly;
    std::string fee;
    std::optional<std::string> valueOverLeverage;
    std::optional<std::string> builderFeeCaption;
    std::optional<std::string> configuredLeverage;
    std::string timingTitle;
    std::string timingValue;
    // The open-interest status (at cap, expired) when shown.
    std::optional<std::pair<bool, bool>> openInterest;
    std::optional<std::string> leverageChangeNotice;
    std::optional<CapacityGroup> capacity;
    // The risk metrics are shown; otherwise `riskNote` when there is one.
    bool riskMetrics = false;
    std::optional<std::string> riskNote;
    // The review's problem, followed by "Refresh preview".
    std::optional<std::string> reviewProblem;
    std::optional<std::string> reverseWarning;
    Status status = Status::none;

    Readiness readiness = Readiness::confirm;
    bool sessionNotice = false;
    bool sessionButtonEnabled = false;
    bool confirmGroup = false;
    bool confirmEnabled = false;
    std::string confirmText;
    // The hold ring in place of the arrow.
    bool holdRing = false;
    std::string hint;

    std::string bottomTitle;
    bool bottomEnabled = true;

    bool operator==(const ConfirmationOverlayContent&) const = default;
};

// Numbers in the user's style.
ConfirmationOverlayContent confirmationOverlayContent(const ConfirmationOverlayState& state,
                                                      const NumberFormattingPreferences& numbers);

// The details area's height in points: the last measured height of the details, at most 240 points at
// the text scale.
double confirmationDetailsAreaHeight(double measured, double scale);
// A measured height replaces the last one only when finite and above 0.
double acceptedDetailsHeight(double current, double reported);

} // namespace veltrane
