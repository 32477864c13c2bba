/*
 * Maps each timeframe to its catalog text, once in short form for display and once in spoken form.
 * The two switches are independent, so a new timeframe needs a case in both.
 */
#include "VeltraneCore/design/TimeframeTitles.h"

#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {

std::string localizedTitle(Timeframe timeframe) {
    // There is no default label, which lets a compiler that checks enum switches point out a
    // timeframe without a case.
    switch (timeframe) {
    case Timeframe::m1: return L10n::Labels::timeframeM1();
    case Timeframe::m3: return L10n::Labels::timeframeM3();
    case Timeframe::m5: return L10n::Labels::timeframeM5();
    case Timeframe::m15: return L10n::Labels::timeframeM15();
    case Timeframe::m30: return L10n::Labels::timeframeM30();
    case Timeframe::h1: return L10n::Labels::timeframeH1();
    case Timeframe::h4: return L10n::Labels::timeframeH4();
    case Timeframe::d1: return L10n::Labels::timeframeD1();
    }
    // Reached only by a value that matches no case; it then reads as one minute instead of running
    // off the end of the function.
    return L10n::Labels::timeframeM1();
}

std::string accessibilityTitle(Timeframe timeframe) {
    switch (timeframe) {
    case Timeframe::m1: return L10n::Common::value1Minute();
    case Timeframe::m3: return L10n::Common::value3Minutes();
    case Timeframe::m5: return L10n::Common::value5Minutes();
    case Timeframe::m15: return L10n::Common::value15Minutes();
    case Timeframe::m30: return L10n::Common::value30Minutes();
    case Timeframe::h1: return L10n::Common::value1Hour();
    case Timeframe::h4: return L10n::Common::value4Hours();
    case Timeframe::d1: return L10n::Common::value1Day();
    }
    // The same one-minute fallback as the short title, so both texts agree for such a value.
    return L10n::Common::value1Minute();
}

} // namespace veltrane
