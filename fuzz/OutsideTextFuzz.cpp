// The bound of outside text (venue error texts, node messages, peer and market names) before it is
// kept and shown: whatever arrives, the result is well-formed UTF-8 without control characters but the
// line feed, holds at most the bound's characters and a closing ellipsis, and a short printable text
// passes unchanged.

#include "FuzzSupport.h"
#include "support/OutsideText.h"
#include "support/Unicode.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    // Small bounds as well, so that cuts inside clusters are reached with short inputs.
    for (const std::size_t characters :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, OutsideText::kNameCharacters,
          OutsideText::kMessageCharacters}) {
        const std::string bounded = OutsideText::bounded(input, characters);
        fuzz::check(isValidUTF8(bounded), "bounded text is not well-formed UTF-8");
        fuzz::check(std::none_of(bounded.begin(), bounded.end(),
                                 [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F; }),
                    "bounded text keeps a control character");
        fuzz::check(graphemeClusterEnds(bounded).size() <= characters + 1, "bounded text exceeds its bound");
        const bool printable = std::all_of(input.begin(), input.end(),
                                           [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n'; });
        if (input.size() <= characters && printable) {
            fuzz::check(bounded == input, "a short printable text was changed");
        }
    }
    return 0;
}
