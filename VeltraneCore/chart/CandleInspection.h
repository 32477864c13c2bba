#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "VeltraneCore/chart/ChartWindow.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

class CandleChartSeries;

// The keyboard-explored candle, named by coin, interval and open time so that it keeps finding its
// candle after live updates, prepended history, zooming and panning.
struct CandleInspection {
    enum class Movement { previous, next, oldest, newest };

    std::string coin;
    std::string interval;
    std::int64_t time = 0;

    static CandleInspection of(const Candle& candle) { return {candle.s, candle.i, candle.t}; }

    // The index of the inspected candle when it is usable; none otherwise or without strict time order.
    std::optional<std::int64_t> index(const CandleChartSeries& series) const noexcept;

    // The newest usable candle of the coin and interval within the window.
    static std::optional<CandleInspection> latest(const CandleChartSeries& series, const ChartWindow& window,
                                                  std::string_view coin, std::string_view interval);
    // The candle a movement lands on from `from` (or from the newest visible one when `from` is absent
    // or of another coin or interval); none when there is nothing to move to.
    static std::optional<CandleInspection> move(Movement movement, const std::optional<CandleInspection>& from,
                                                const CandleChartSeries& series, const ChartWindow& window,
                                                std::string_view coin, std::string_view interval);

    bool operator==(const CandleInspection&) const = default;

private:
    // The first index whose open time is not before `time`.
    std::int64_t insertionIndex(const CandleChartSeries& series) const noexcept;
};

// What the input surface asks of the pane.
struct ChartInspectionMove {
    CandleInspection::Movement movement;
    bool operator==(const ChartInspectionMove&) const = default;
};
struct ChartInspectionClear {
    bool operator==(const ChartInspectionClear&) const = default;
};
using ChartInspectionCommand = std::variant<ChartInspectionMove, ChartInspectionClear>;

// Whether candle i of the series is usable for the coin and interval (valid sample, same texts).
bool isUsableCandle(const CandleChartSeries& series, std::int64_t i, std::string_view coin,
                    std::string_view interval) noexcept;

} // namespace veltrane
