// The bound of outside text (venue error texts and reply bodies before they are kept and shown): the
// result is well-formed UTF-8 within the bound, a short well-formed text passes unchanged, and bounding
// again changes nothing.

#include "FuzzSupport.h"
#include "support/OutsideText.h"
#include "support/Unicode.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    // A small bound as well, so that cuts inside multi-byte characters are reached with short inputs.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{2}, std::size_t{7}, kOutsideTextLimit}) {
        const std::string bounded = boundedOutsideText(input, limit);
        fuzz::check(bounded.size() <= limit, "bounded text exceeds its limit");
        fuzz::check(isValidUTF8(bounded), "bounded text is not well-formed UTF-8");
        if (input.size() <= limit && isValidUTF8(input)) {
            fuzz::check(bounded == input, "a short well-formed text was changed");
        }
        fuzz::check(boundedOutsideText(bounded, limit) == bounded, "bounding twice changes the text");
    }
    return 0;
}
