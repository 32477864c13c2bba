/*
 * Derives an order's display figures and texts from its stored fields, and refuses a preview that
 * has become too old.
 */
#include "VeltraneCore/orders/OrderIntent.h"

#include "VeltraneCore/support/OrderValidationError.h"

#include <charconv>
#include <cmath>

namespace veltrane {

namespace {

// Ordinary floating-point reading, independent of the process locale; a text that does not read as a
// whole counts as 0.
double readNumber(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (begin != end && *begin == '+') ++begin;
    const auto result = std::from_chars(begin, end, value);
    // The end check rejects partial reads: "12abc" gives 0, not 12.
    if (result.ec != std::errc() || result.ptr != end) {
        return 0;
    }
    return value;
}

} // namespace

double OrderIntent::notional() const { return readNumber(size) * readNumber(referencePrice); }

double OrderIntent::initialMargin() const { return notional() / static_cast<double>(leverage); }

std::string OrderIntent::executionTitle() const {
    if (!isConditional(kind)) {
        return std::string(rawValue(kind));
    }
    return std::string(rawValue(kind)) + " " + std::string(rawValue(triggerExecution));
}

std::string OrderIntent::sizeSummary() const {
    return protectionSizing == ProtectionSizing::entirePosition ? "Entire position at trigger" : size;
}

void OrderIntent::validateFreshness(double now) const {
    const double age = now - createdAt;
    // For an intent made at 100, a now of 129.9 passes while 130 and 99 both fail. The negated
    // form also catches NaN, for which each comparison is false.
    if (!(age >= 0 && age < 30)) {
        throw OrderValidationError::invalid("Preview expired. Create a fresh preview using current market data.");
    }
}

} // namespace veltrane
