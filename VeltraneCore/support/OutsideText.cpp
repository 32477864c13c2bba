#include "support/OutsideText.h"

#include <algorithm>

#include "support/Unicode.h"

namespace veltrane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

} // namespace

std::string boundedOutsideText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit && isValidUTF8(text)) {
        return std::string(text);
    }
    // The well-formed form, read only as far as the bound can use it.
    std::string clean;
    clean.reserve(std::min(text.size(), limit + 4));
    std::size_t at = 0;
    while (at < text.size() && clean.size() <= limit) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            clean.push_back(static_cast<char>(byte));
            ++at;
        } else if (const std::size_t length = utf8SequenceLength(text, at); length > 0) {
            clean.append(text.substr(at, length));
            at += length;
        } else {
            clean.append(kReplacement);
            ++at;
        }
    }
    if (at == text.size() && clean.size() <= limit) {
        return clean;
    }
    if (limit < kEllipsis.size()) {
        return std::string();
    }
    // Back to the start of a character, so the cut never splits one.
    std::size_t cut = limit - kEllipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    clean.resize(cut);
    clean.append(kEllipsis);
    return clean;
}

} // namespace veltrane
