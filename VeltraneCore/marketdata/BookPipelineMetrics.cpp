/*
 * Accepts a publication only with finite times in order, then keeps its book time, receipt and
 * running number, against which view updates are matched and timed.
 */
#include "VeltraneCore/marketdata/BookPipelineMetrics.h"

#include <cmath>

namespace veltrane {

void BookPipelineMetrics::publish(std::int64_t time, double receipt, double now) noexcept {
    if (!std::isfinite(receipt) || !std::isfinite(now) || now < receipt) return;
    bookTime = time;
    receivedAt = receipt;
    ++published;
    const double delay = now - receipt;
    lastPublishDelay = delay;
    if (delay >= maximumPublishDelay) maximumPublishDelay = delay;
}

void BookPipelineMetrics::recordViewUpdate(std::int64_t time, double now) noexcept {
    if (!bookTime || *bookTime != time) return;
    // Compares the publication number, not the book time, so a book published again with the same
    // time can be counted once more.
    if (viewedPublication == published) return;
    if (!receivedAt || !std::isfinite(now) || now < *receivedAt) return;
    viewedPublication = published;
    ++viewUpdates;
    const double delay = now - *receivedAt;
    lastViewUpdateDelay = delay;
    if (delay >= maximumViewUpdateDelay) maximumViewUpdateDelay = delay;
}

} // namespace veltrane
