#pragma once

// The one shape of the fuzz targets over the records kept while an operation's outcome is unknown.
// The input is the text the settings file holds under the record's key, which anything on the computer
// may have written. Whatever it holds, reading through the journal never fails other than by refusing
// (a text beyond the journal's bound is refused unread), a record it keeps obeys its kind's own rules
// (`holds`), and it writes back to a text that reads as the same record. A kept text that is not UTF-8
// cannot be written again, which is no fault: the service then keeps the text stored before.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "fuzz/FuzzSupport.h"

namespace veltrane::fuzz {

template <class Parse, class Holds>
void checkPendingOutcome(const std::uint8_t* data, std::size_t size, Parse parse, Holds holds) {
    const std::string_view stored = text(data, size);
    const auto record = PendingOutcomeJournal::readText(stored, parse);
    if (!record) return;
    check(PendingOutcomeJournal::withinBound(stored), "a text beyond the journal's bound was read");
    holds(*record);
    const auto written = PendingOutcomeJournal::encode(*record);
    if (!written) return;
    check(PendingOutcomeJournal::readText(*written, parse) == record,
          "a kept record does not survive writing and reading back");
}

} // namespace veltrane::fuzz
