/*
 * Turns two flags of an order preview into the localized title, value, caution mark and detail
 * text that describe the open-interest cap.
 */
#include "VeltraneCore/design/OpenInterestStatus.h"

#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OpenInterestStatusView.h"

namespace veltrane {

OpenInterestStatus OpenInterestStatus::make(bool atCap, bool expired) {
    OpenInterestStatus status;
    status.title = L10n::Common::marketOpenInterest();
    // Expiry is tested first because an old snapshot no longer tells whether the cap is reached:
    // make(true, true) gives State::expired and asks for a refresh, and atCap is not looked at.
    if (expired) {
        status.state = State::expired;
        status.value = L10n::Common::refreshRequired();
        status.caution = true;
        status.detail = L10n::OpenInterestStatusView::refreshThePreviewToCheckCurrentMarketCapacity();
    } else if (atCap) {
        status.state = State::atCap;
        status.value = L10n::Common::atLimit();
        status.caution = true;
        status.detail = L10n::OpenInterestStatusView::reduceAnExistingPositionOrWaitForCapacityClosingOrders();
    } else {
        status.state = State::notAtCap;
        status.value = L10n::Common::notAtLimit();
        status.caution = false;
        status.detail = L10n::OpenInterestStatusView::checkedForThisPreviewMarketCapacityCanChangeBeforeSubmission();
    }
    return status;
}

} // namespace veltrane
