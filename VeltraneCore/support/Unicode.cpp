/*
 * Checks, normalizes, upper-cases and splits UTF-8 text, with ICU supplying the Unicode data. Pure
 * ASCII is detected first in several functions and answered without ICU, as normalization leaves
 * it unchanged. The validity checks are hand-written: isValidUTF8 walks the text through
 * utf8SequenceLength, which takes the allowed range of the second byte from utf8Lead. ICU lengths
 * are 32-bit, so sizes are tested against INT32_MAX before they are narrowed.
 */
#include "VeltraneCore/support/Unicode.h"

#include "VeltraneCore/support/ASCII.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace veltrane {

namespace {

// ICU caches the instances for the process lifetime; the lookup only fails when ICU's data is missing,
// which is an installation fault rather than an input problem.
const icu::Normalizer2& nfc() {
    // A throw from the initializer leaves the static uninitialized, so the next call tries the
    // lookup again; once it succeeds, the pointer is reused without another lookup.
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            throw UnicodeError();
        }
        return n;
    }();
    return *instance;
}

const icu::Normalizer2& nfkc() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            throw UnicodeError();
        }
        return n;
    }();
    return *instance;
}

std::string normalizedBy(const icu::Normalizer2& n, std::string_view text) {
    if (isASCII(text)) return std::string(text);
    // ICU measures texts in 32-bit lengths; nothing real comes near that, so longer text is left as is.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (n.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    // The check above may have left a failure code, and ICU functions return at once when handed
    // one, so the status is cleared before the real work.
    status = U_ZERO_ERROR;
    n.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) {
        // Only an allocation failure or an over-long input gets here; fall back to the bytes.
        return std::string(text);
    }
    return out;
}

} // namespace

bool isASCII(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    // Eight bytes at a time: any byte with its high bit set makes the word non-ASCII.
    while (n >= 8) {
        std::uint64_t word;
        // memcpy reads the word without requiring p to be aligned. The mask tests all eight high
        // bits at once, so byte order does not matter.
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) return false;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        if (static_cast<unsigned char>(*p) & 0x80) return false;
        ++p;
        --n;
    }
    return true;
}

UTF8Lead utf8Lead(unsigned char lead) noexcept {
    UTF8Lead out;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and leads
    // above 0xF4 would pass U+10FFFF. Such bytes, like ASCII and stray continuation bytes, match
    // no branch and leave the result at its defaults.
    if (lead >= 0xC2 && lead <= 0xDF) {
        out.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        out.length = 3;
        // Narrowed second bytes shut out bad three-byte forms: E0 80 80 would be an overlong
        // encoding, and ED A0 80 would be the surrogate U+D800.
        if (lead == 0xE0) out.secondLow = 0xA0;
        if (lead == 0xED) out.secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        out.length = 4;
        // The same for four bytes: F0 needs at least 0x90 to reach U+10000, and F4 at most 0x8F to
        // stay within U+10FFFF.
        if (lead == 0xF0) out.secondLow = 0x90;
        if (lead == 0xF4) out.secondHigh = 0x8F;
    }
    return out;
}

// Returns the length of the multi-byte sequence starting at `at`, or 0 when it is malformed or cut
// short. `at` must lie inside the text, since p[0] is read unconditionally. For E2 82 AC the lead
// gives 3, 82 passes the range test and AC the continuation test, so the result is 3.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t available = text.size() - at;
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const UTF8Lead lead = utf8Lead(p[0]);
    // The order matters: the available length is tested before p[1] is read, so a lead byte at the
    // very end of the text does not cause a read past it.
    if (lead.length == 0 || available < lead.length || p[1] < lead.secondLow || p[1] > lead.secondHigh) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
        if (!continuation(p[i])) return 0;
    }
    return lead.length;
}

bool isValidUTF8(std::string_view text) noexcept {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The word loop can consume the text exactly, as with 16 ASCII bytes; without this test
        // data[i] would be read at the end.
        if (i == size) break;
        if (!(static_cast<unsigned char>(data[i]) & 0x80)) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool isValidUTF8(std::span<const std::uint8_t> bytes) noexcept {
    return isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string normalizedNFC(std::string_view text) { return normalizedBy(nfc(), text); }

std::string normalizedNFKC(std::string_view text) { return normalizedBy(nfkc(), text); }

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both must be ASCII for this shortcut: the Kelvin sign U+212A normalizes to a plain "K", so
    // an ASCII text can equal a non-ASCII one.
    if (isASCII(a) && isASCII(b)) return false;
    return normalizedNFC(a) == normalizedNFC(b);
}

} // namespace veltrane

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace veltrane {

std::string uppercasedFull(std::string_view text) {
    if (isASCII(text)) return asciiUppercased(text);
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language, so "i" gives "I" even
    // on a Turkish system. Full mapping may lengthen the text: "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string removingWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT has already moved i past the character and makes c negative for ill-formed
        // bytes, which are therefore copied unchanged. The property also covers spaces beyond
        // ASCII, such as U+00A0 and U+3000.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

// Gives the byte offset just past each user-perceived character. For "e", U+0301 (two bytes) and
// "a" the result is {3, 4}, as the accent joins its base letter. If ICU fails, the whole text
// counts as one cluster.
std::vector<std::uint32_t> graphemeClusterEnds(std::string_view text) {
    std::vector<std::uint32_t> ends;
    if (text.empty()) return ends;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return {static_cast<std::uint32_t>(INT32_MAX)};
    // One character iterator per thread, made once: making one costs far more than a whole search of
    // a short name. It reads the UTF-8 bytes in place and answers in byte offsets.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        // A failure here leaves a null iterator for the rest of the thread's life, because the
        // initializer runs once; later calls then take the single-cluster fallback.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator) iterator->setText(&utext, status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(&utext);
        return {static_cast<std::uint32_t>(text.size())};
    }
    // A cluster takes at least one byte, so the byte count bounds the number of ends.
    ends.reserve(text.size());
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        ends.push_back(static_cast<std::uint32_t>(end));
    }
    // The iterator keeps a shallow copy of the UText; point it at nothing before the text goes away.
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    iterator->setText(&empty, status);
    utext_close(&empty);
    utext_close(&utext);
    return ends;
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> clusters;
    if (text.empty()) return clusters;
    // In ASCII only CR followed by LF forms a cluster of two characters, so text without CR can be
    // split byte by byte.
    if (isASCII(text) && text.find('\r') == std::string_view::npos) {
        clusters.reserve(text.size());
        for (char c : text) clusters.emplace_back(1, c);
        return clusters;
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return {std::string(text)};
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return {std::string(text)};
    it->setText(u);
    int32_t start = it->first();
    // These offsets count UTF-16 units of u, not bytes of text, so each piece is cut from u and
    // converted back. The step moves start to the old end before fetching the next boundary, which
    // makes the pieces adjoin without gaps.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        clusters.push_back(std::move(piece));
    }
    return clusters;
}

} // namespace veltrane
