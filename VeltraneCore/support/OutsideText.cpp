#include "VeltraneCore/support/OutsideText.h"

#include "VeltraneCore/support/Unicode.h"

#include <algorithm>

namespace veltrane::OutsideText {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
// A user-perceived character rarely needs more bytes than this; the input is read only this far.
constexpr std::size_t kBytesPerCharacter = 32;
// How much further than its reach a reply is read before its invisible characters are left out.
constexpr std::size_t kCleanedReadFactor = 4;

bool isPrintableASCII(char c) { return c >= 0x20 && c < 0x7F; }

// What a well-formed sequence of two or three bytes at `at` becomes: itself, a space (C1 controls and
// the line and paragraph separators) or nothing (bidirectional formatting characters).
enum class Keep { itself, space, nothing };

Keep judged(std::string_view text, std::size_t at, std::size_t length) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    const auto b1 = static_cast<unsigned char>(text[at + 1]);
    if (length == 2) {
        // C1 controls (U+0080 to U+009F) are encoded as C2 80 to C2 9F; U+061C as D8 9C.
        if (b0 == 0xC2 && b1 < 0xA0) return Keep::space;
        if (b0 == 0xD8 && b1 == 0x9C) return Keep::nothing;
        return Keep::itself;
    }
    if (length == 3 && b0 == 0xE2) {
        const auto b2 = static_cast<unsigned char>(text[at + 2]);
        if (b1 == 0x80) {
            if (b2 == 0x8E || b2 == 0x8F) return Keep::nothing;  // U+200E, U+200F
            if (b2 == 0xA8 || b2 == 0xA9) return Keep::space;    // U+2028, U+2029
            if (b2 >= 0xAA && b2 <= 0xAE) return Keep::nothing;  // U+202A to U+202E
        } else if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) {
            return Keep::nothing;                                 // U+2066 to U+2069
        }
    }
    return Keep::itself;
}

// The text with ill-formed sequences replaced, controls and line breaks made spaces and the
// bidirectional formatting characters left out. `cutShort`: the text was cut from a longer one, so a
// sequence cut at its end is dropped rather than taken for the sender's fault.
std::string cleaned(std::string_view text, bool cutShort) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            clean += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            // A sequence cut by the byte limit is not the sender's fault; anything else is.
            if (!(cutShort && text.size() - at < 4)) clean += kReplacement;
            ++at;
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
            continue;
        }
        switch (judged(text, at, length)) {
        case Keep::itself: clean.append(text.substr(at, length)); break;
        case Keep::space: clean += ' '; break;
        case Keep::nothing: break;
        }
        at += length;
    }
    return clean;
}

} // namespace

std::string bounded(std::string_view text, std::size_t characters) {
    // Most texts are short printable ASCII, where every byte is one character: kept as they are
    // without the grapheme walk, since order texts are bounded on every fill of a burst.
    if (text.size() <= characters && std::all_of(text.begin(), text.end(), isPrintableASCII)) {
        return std::string(text);
    }
    const std::size_t byteLimit = characters * kBytesPerCharacter;
    const bool longInput = text.size() > byteLimit;
    if (longInput) text = text.substr(0, byteLimit);

    const std::string clean = cleaned(text, longInput);
    const auto ends = graphemeClusterEnds(clean);
    if (ends.size() <= characters && !longInput) return clean;
    const std::size_t kept = std::min(characters, ends.size());
    const std::size_t keep = kept == 0 ? 0 : ends[kept - 1];
    std::string out = clean.substr(0, keep);
    out += kEllipsis;
    return out;
}

namespace {

bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool endsAddress(char c) {
    return c == ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || static_cast<unsigned char>(c) < 0x21;
}

void replaceAll(std::string& text, std::string_view needle, std::string_view replacement) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + replacement.size())) {
        text.replace(at, needle.size(), replacement);
    }
}

} // namespace

std::string replyMessage(std::string_view text, std::initializer_list<std::string_view> withheld) {
    // Read only as far as the message bound can reach, and a withheld text's length beyond, so that one
    // cut there is still found whole.
    std::size_t longest = 0;
    for (const std::string_view secret : withheld) longest = std::max(longest, secret.size());
    const std::size_t reach = kMessageCharacters * kBytesPerCharacter + longest;
    // The invisible characters go first: a mark inside a token or a "://" would otherwise hide it from
    // the search and then vanish from what is shown, leaving the token whole on screen. A mark after
    // every byte makes a text four times as long, so it is read that much further before they go.
    const std::size_t readLimit = reach * kCleanedReadFactor;
    bool cut = text.size() > readLimit;
    std::string scrubbed = cleaned(text.substr(0, readLimit), cut);
    if (scrubbed.size() > reach) {
        std::size_t end = reach;
        while (end > 0 && (static_cast<unsigned char>(scrubbed[end]) & 0xC0) == 0x80) --end;
        scrubbed.resize(end);
        cut = true;
    }
    for (const std::string_view secret : withheld) {
        const std::string needle = cleaned(secret, false);
        if (needle.size() >= 4) replaceAll(scrubbed, needle, "[withheld]");
    }
    std::string out;
    out.reserve(scrubbed.size());
    for (std::size_t at = 0; at < scrubbed.size();) {
        const std::size_t mark = scrubbed.find("://", at);
        if (mark == std::string::npos) {
            out.append(scrubbed, at, std::string::npos);
            break;
        }
        std::size_t start = mark;
        while (start > at && isSchemeCharacter(scrubbed[start - 1])) --start;
        if (start == mark) {
            // "://" with no scheme before it is no address.
            out.append(scrubbed, at, mark + 3 - at);
            at = mark + 3;
            continue;
        }
        std::size_t end = mark + 3;
        while (end < scrubbed.size() && !endsAddress(scrubbed[end])) ++end;
        out.append(scrubbed, at, start - at);
        out += "[address]";
        at = end;
    }
    std::string shown = bounded(out, kMessageCharacters);
    // A text cut short still shows that it was.
    if (cut && !shown.ends_with(kEllipsis)) shown += kEllipsis;
    return shown;
}

} // namespace veltrane::OutsideText
