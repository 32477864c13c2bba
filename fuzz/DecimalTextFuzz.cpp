// The decimal type's own text reader. A value it reads must print as canonical text that reads back to
// the same value and prints the same again.

#include "VeltraneCore/support/Decimal.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::optional<Decimal> value = Decimal::parse(fuzz::text(data, size));
    if (!value || value->isNaN()) return 0;
    const std::string canonical = value->canonicalText();
    const std::optional<Decimal> reread = Decimal::parse(canonical);
    fuzz::check(reread.has_value(), "canonical text does not read back");
    fuzz::check(*reread == *value, "canonical text reads back as another value");
    fuzz::check(reread->canonicalText() == canonical, "canonical text is not stable");
    return 0;
}
