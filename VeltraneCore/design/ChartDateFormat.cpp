/*
 * The constructor builds one ICU formatter per skeleton for a locale and zone, and format looks
 * the skeleton up and runs its formatter under a lock. Failures never throw here: a formatter that
 * could not be built stays null and its texts come out empty. Callers of shared get the same
 * instance for the same pair, which is why formatting must be serialised.
 */
#include "VeltraneCore/design/ChartDateFormat.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace veltrane {

namespace {

// The position here is also the slot in Impl::formats, and a skeleton missing from this list
// formats as empty text.
constexpr std::array<std::string_view, 6> kSkeletons = {ChartDateFormat::kDay,    ChartDateFormat::kDayAndTime,
                                                        ChartDateFormat::kTime,   ChartDateFormat::kFull,
                                                        ChartDateFormat::kSpoken, ChartDateFormat::kClockTime};

} // namespace

struct ChartDateFormat::Impl {
    std::array<std::unique_ptr<icu::SimpleDateFormat>, kSkeletons.size()> formats;
    mutable std::mutex lock;  // ICU formatters are not safe for concurrent use
};

ChartDateFormat::ChartDateFormat(std::string_view locale, std::string_view zone)
    : impl_(std::make_unique<Impl>()), zone_(zone) {
    const icu::Locale icuLocale = icu::Locale::createCanonical(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    std::unique_ptr<icu::TimeZone> timeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(zone))));
    for (std::size_t k = 0; k < kSkeletons.size(); ++k) {
        // Without a pattern generator every slot stays null, so each format call returns an empty
        // string.
        if (U_FAILURE(status) || !generator) break;
        // A fresh status for each skeleton: ICU calls do nothing when handed a failed status, so a
        // reused one would let one bad pattern disable all later ones.
        UErrorCode patternStatus = U_ZERO_ERROR;
        const icu::UnicodeString pattern = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(icu::StringPiece(kSkeletons[k].data(),
                                                          static_cast<std::int32_t>(kSkeletons[k].size()))),
            patternStatus);
        if (U_FAILURE(patternStatus)) continue;
        UErrorCode formatStatus = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, formatStatus);
        if (U_FAILURE(formatStatus)) continue;
        // setTimeZone copies the zone, so the local object can serve every formatter and be freed
        // on return.
        if (timeZone) format->setTimeZone(*timeZone);
        impl_->formats[k] = std::move(format);
    }
}

// Defined here because destroying the unique_ptr needs the complete Impl.
ChartDateFormat::~ChartDateFormat() = default;

std::shared_ptr<const ChartDateFormat> ChartDateFormat::shared(std::string_view locale, std::string_view zone) {
    static std::mutex cacheLock;
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<const ChartDateFormat>, std::less<>> cache;
    // Held through construction as well, so two callers asking for the same new pair cannot build
    // it twice.
    std::lock_guard guard(cacheLock);
    auto key = std::make_pair(std::string(locale), std::string(zone));
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    // A handful of pairs over a session (the user changes locale or zone rarely); bound it anyway.
    if (cache.size() >= 16) cache.clear();
    auto made = std::make_shared<const ChartDateFormat>(locale, zone);
    cache.emplace(std::move(key), made);
    return made;
}

std::string ChartDateFormat::format(std::int64_t milliseconds, std::string_view skeleton) const {
    for (std::size_t k = 0; k < kSkeletons.size(); ++k) {
        if (kSkeletons[k] != skeleton) continue;
        if (!impl_->formats[k]) return {};
        icu::UnicodeString text;
        {
            // Formatting changes the formatter's internal calendar even though this method is
            // const. The lock covers only that call, since the UTF-8 conversion works on local
            // data.
            std::lock_guard guard(impl_->lock);
            impl_->formats[k]->format(static_cast<UDate>(milliseconds), text);
        }
        std::string out;
        text.toUTF8String(out);
        return out;
    }
    return {};
}

} // namespace veltrane
