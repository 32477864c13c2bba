// The strict reader of decimal text from venue data and typed amounts. It refuses only with its
// documented error, and what it accepts the decimal type's own, wider reader reads as the same value,
// exactly (nothing rounded away).

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "fuzz/FuzzSupport.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text = fuzz::text(data, size);
    std::optional<Decimal> strict;
    fuzz::refusedOnlyByDocumentedErrors([&] { strict = ReviewDecimal::parse(text); });
    if (!strict) return 0;
    fuzz::check(!strict->isNaN(), "the strict reader accepted a value beyond the range");
    DecimalStatus status;
    const std::optional<Decimal> wide = Decimal::parse(text, &status);
    fuzz::check(wide.has_value(), "the type's reader refuses text the strict reader accepts");
    fuzz::check(!status.inexact, "the strict reader accepted text it could only hold rounded");
    fuzz::check(*wide == *strict && wide->exponent() == strict->exponent(), "the two readers disagree");
    return 0;
}
