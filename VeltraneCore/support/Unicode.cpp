#include "support/Unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace veltrane {

namespace {

const icu::Normalizer2& nfc() {
    // ICU caches the instance for the process lifetime; the lookup only fails when ICU's data is
    // missing, which is an installation fault rather than an input problem.
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            throw std::runtime_error("Unicode normalisation data is unavailable");
        }
        return n;
    }();
    return *instance;
}

} // namespace

bool isASCII(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    // Eight bytes at a time: any byte with its high bit set makes the word non-ASCII.
    while (n >= 8) {
        std::uint64_t word;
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

std::string normalizedNFC(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    // ICU measures texts in 32-bit lengths; nothing real comes near that, so longer text is left as is.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    const icu::Normalizer2& n = nfc();
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (n.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    status = U_ZERO_ERROR;
    n.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) {
        // Only an allocation failure or an over-long input gets here; fall back to the bytes.
        return std::string(text);
    }
    return out;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    return normalizedNFC(a) == normalizedNFC(b);
}

} // namespace veltrane
