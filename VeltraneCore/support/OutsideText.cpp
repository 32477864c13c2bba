#include "support/OutsideText.h"

#include "support/Unicode.h"

#include <algorithm>

namespace veltrane::OutsideText {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
// A user-perceived character rarely needs more bytes than this; the input is read only this far.
constexpr std::size_t kBytesPerCharacter = 32;

} // namespace

std::string bounded(std::string_view text, std::size_t characters) {
    // Most texts are short printable ASCII, where every byte is one character: kept as they are
    // without the grapheme walk, since order texts are bounded on every fill of a burst.
    if (text.size() <= characters &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n'; })) {
        return std::string(text);
    }
    const std::size_t byteLimit = characters * kBytesPerCharacter;
    const bool longInput = text.size() > byteLimit;
    if (longInput) text = text.substr(0, byteLimit);

    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            clean += (byte < 0x20 && byte != '\n') || byte == 0x7F ? ' ' : static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            // A sequence cut by the byte limit is not the sender's fault; anything else is.
            if (!(longInput && text.size() - at < 4)) clean += kReplacement;
            ++at;
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
            continue;
        }
        // C1 controls (U+0080 to U+009F) are encoded as C2 80 to C2 9F.
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            clean += ' ';
        } else {
            clean.append(text.substr(at, length));
        }
        at += length;
    }

    const auto ends = graphemeClusterEnds(clean);
    if (ends.size() <= characters && !longInput) return clean;
    const std::size_t kept = std::min(characters, ends.size());
    const std::size_t keep = kept == 0 ? 0 : ends[kept - 1];
    std::string out = clean.substr(0, keep);
    out += kEllipsis;
    return out;
}

} // namespace veltrane::OutsideText
