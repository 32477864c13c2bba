#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace veltrane {

// Dates of candle open times and trade times in one locale and time zone, each built from an ICU
// skeleton (the locale picks order, separators and, unless the skeleton fixes it, the 12- or 24-hour
// clock). The chart formats in the user's locale and zone at each drawing, the trade tape in "en_GB"
// and the user's zone; `shared` keeps one formatter set per pair so that a drawing builds none.
class ChartDateFormat {
public:
    // Abbreviated month and day: "Mar 5".
    static constexpr std::string_view kDay = "MMMd";
    // "Mar 5, 3:30 PM".
    static constexpr std::string_view kDayAndTime = "MMMdjmm";
    // "3:30 PM".
    static constexpr std::string_view kTime = "jmm";
    // "Mar 5, 2024, 3:30 PM".
    static constexpr std::string_view kFull = "yMMMdjmm";
    // "Mar 5, 2024, 3:30:00 PM GMT+1": the spoken description of a candle.
    static constexpr std::string_view kSpoken = "yMMMdjmmssO";
    // Two-digit hour of a 24-hour clock, minute and second: "21:40:17" in "en_GB".
    static constexpr std::string_view kClockTime = "HHmmss";

    // `locale` is an ICU or BCP 47 locale name ("en_US", "de-DE"); `zone` a time-zone database name
    // ("Europe/Paris"); an unknown zone formats in GMT.
    ChartDateFormat(std::string_view locale, std::string_view zone);
    ~ChartDateFormat();
    ChartDateFormat(const ChartDateFormat&) = delete;
    ChartDateFormat& operator=(const ChartDateFormat&) = delete;

    // The formatter set of this pair, made on first use and kept (main thread).
    static std::shared_ptr<const ChartDateFormat> shared(std::string_view locale, std::string_view zone);

    // The open time `milliseconds` since 1970 in one of the skeletons above; empty for another text.
    std::string format(std::int64_t milliseconds, std::string_view skeleton) const;
    // The zone's database name as given.
    const std::string& zone() const noexcept { return zone_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string zone_;
};

} // namespace veltrane
