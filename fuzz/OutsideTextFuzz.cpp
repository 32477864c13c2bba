// The bound of outside text (venue error texts, node messages, peer and market names) before it is
// kept and shown: whatever arrives, the result is well-formed UTF-8 without control characters, line
// breaks or bidirectional formatting characters, holds at most the bound's characters and a closing
// ellipsis, and a short printable text passes unchanged. A peer's reply made fit for an error message
// keeps neither a withheld text nor an address, whatever invisible characters are written inside them.

#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/Unicode.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace {

// U+2028, U+2029, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069 and U+061C, as UTF-8.
bool keepsFormatting(std::string_view text) {
    static const std::array<std::string_view, 14> forbidden = {
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA",
        "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6",
        "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xD8\x9C"};
    return std::any_of(forbidden.begin(), forbidden.end(),
                       [&](std::string_view f) { return text.find(f) != std::string_view::npos; });
}

} // namespace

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
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
                    "bounded text keeps a control character or a line feed");
        fuzz::check(!keepsFormatting(bounded), "bounded text keeps a line separator or a bidirectional control");
        fuzz::check(graphemeClusterEnds(bounded).size() <= characters + 1, "bounded text exceeds its bound");
        const bool printable = std::all_of(input.begin(), input.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        if (input.size() <= characters && printable) {
            fuzz::check(bounded == input, "a short printable text was changed");
        }
    }
    // A reply that echoes the withheld text, with the input's own characters around and inside it.
    constexpr std::string_view secret = "Zq7secretTOKEN";
    const std::size_t split = size % secret.size();
    const std::string echoed = std::string(input) + std::string(secret.substr(0, split)) +
                               std::string(input.substr(0, 3)) + std::string(secret.substr(split)) + std::string(input);
    for (const std::string& reply : {std::string(input), echoed}) {
        const std::string shown = OutsideText::replyMessage(reply, {secret});
        fuzz::check(isValidUTF8(shown), "reply text is not well-formed UTF-8");
        fuzz::check(!keepsFormatting(shown), "reply text keeps a line separator or a bidirectional control");
        fuzz::check(shown.find(secret) == std::string::npos, "reply text shows a withheld text");
        for (std::size_t at = shown.find("://"); at != std::string::npos; at = shown.find("://", at + 1)) {
            const char before = at == 0 ? ' ' : shown[at - 1];
            const bool scheme = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                                (before >= '0' && before <= '9') || before == '+' || before == '-' || before == '.';
            fuzz::check(!scheme, "reply text shows an address");
        }
    }
    return 0;
}
