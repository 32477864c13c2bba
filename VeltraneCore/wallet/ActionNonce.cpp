/*
 * Moves one counter forward to the clock or past its last value, whichever is larger, after
 * refusing anything out of range.
 */
#include "VeltraneCore/wallet/ActionNonce.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

#include <algorithm>

namespace veltrane {

std::uint64_t ActionNonce::next(std::int64_t nowMilliseconds) {
    if (nowMilliseconds < 0) {
        throw WalletError::invalid(L10n::ExecutionService::signingClockIsOutsideTheSupportedRange());
    }
    return nextAt(static_cast<std::uint64_t>(nowMilliseconds));
}

std::uint64_t ActionNonce::nextAt(std::uint64_t nowMilliseconds) {
    if (last_ >= kLimit || nowMilliseconds >= kLimit) {
        throw WalletError::invalid(L10n::ExecutionService::signingClockIsOutsideTheSupportedRange());
    }
    // With last_ at 1000, a clock of 990 gives 1001 and a clock of 1500 gives 1500.
    last_ = std::max(nowMilliseconds, last_ + 1);
    return last_;
}

} // namespace veltrane
