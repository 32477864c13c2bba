/*
 * Turns a candle series, a window and the pointer or inspection state into positions and texts
 * ready to draw. make() fixes the geometry and price range first, since each later position
 * depends on them, then settles the followed candle, and then lays out grid, candles, price
 * labels, crosshair, legend and time axis. Labels are first gathered as candidates, and
 * ChartAxisLabel::visible decides which of them become drawn labels. Text widths come from the
 * supplied metrics, so the axis width follows the prices shown.
 */
#include "VeltraneCore/chart/ChartPlotPlan.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/chart/ChartTextMetrics.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/ChartLegend.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {

namespace {

// Ids must not clash among the candidates of one axis. Grid prices use 0 to 4, so the price labels
// start at 100; time ticks use candle indices from 0 up, so the time cursor takes -1.
constexpr std::int64_t kNewestCloseLabel = 100;
constexpr std::int64_t kCursorPriceLabel = 101;
constexpr std::int64_t kCursorTimeLabel = -1;
constexpr double kOneDay = 86'400'000;

bool usableScale(double s) noexcept { return std::isfinite(s) && s >= 1 && s <= 2; }

std::optional<ChartPriceBounds> visibleRange(const CandleChartSeries& series, const ChartWindow& window) {
    // The casts need window bounds that are not negative; a negative one would wrap to a huge
    // index.
    return series.priceRange(static_cast<std::size_t>(window.indices.lower),
                             static_cast<std::size_t>(window.indices.upper));
}

// Returns null both for an index outside the series and for a candle without a valid sample. The
// pointer refers into the series, so it lasts only as long as the samples do.
const CandleChartSeries::Sample* sampleAt(const CandleChartSeries& series, std::int64_t i) noexcept {
    const auto& samples = series.samples();
    if (i < 0 || i >= static_cast<std::int64_t>(samples.size())) return nullptr;
    const auto& sample = samples[static_cast<std::size_t>(i)];
    return sample ? &*sample : nullptr;
}

std::optional<std::int64_t> newestValid(const CandleChartSeries& series, const ChartWindow& window) {
    // The upper bound is exclusive. Signed indices let the loop end when lower is 0.
    for (std::int64_t i = window.indices.upper - 1; i >= window.indices.lower; --i) {
        if (sampleAt(series, i)) return i;
    }
    return std::nullopt;
}

double measured(const ChartTextMetrics& metrics, const std::string& text, double s, bool monospaced) {
    const auto w = metrics.width(text, s, monospaced);
    // A failed, negative or non-finite measurement counts as 0, which keeps layout sums finite. As
    // a label extent, 0 makes ChartAxisLabel::visible drop the label.
    return w && std::isfinite(*w) && *w >= 0 ? *w : 0;
}

ChartPlotPlan::Legend legendOf(const Candle& candle, const CandleChartSeries::Sample& sample, std::int64_t index,
                               double offeredWidth, double s, const NumberFormattingPreferences& preferences,
                               const ChartTextMetrics& metrics) {
    const NumberDisplay numbers{preferences.selection()};
    ChartPlotPlan::Legend legend;
    legend.index = index;
    // axisText holds back 14 × s, which leaves 80 × s for each figure before it turns scientific.
    const double valueWidth = 94 * s;
    legend.open = ChartPlotPlan::axisText(sample.open, valueWidth, s, numbers, metrics);
    legend.high = ChartPlotPlan::axisText(sample.high, valueWidth, s, numbers, metrics);
    legend.low = ChartPlotPlan::axisText(sample.low, valueWidth, s, numbers, metrics);
    legend.close = ChartPlotPlan::axisText(sample.close, valueWidth, s, numbers, metrics);
    legend.volume = L10n::ChartLegend::volume(Format::compact(preferences, sample.volume));
    // The accessibility text takes the candle's own strings, not the legend's possibly shortened
    // figures.
    const std::array<TextArgument, 5> raw = {candle.o, candle.h, candle.l, candle.c, candle.v};
    if (const TextEntry* entry = L10n::findEntry("chartPlot.openHighLowCloseVolume")) {
        legend.accessibilityLabel = TextCatalog::shared().formatted(*entry, raw);
    }
    // The one-row form when it fits the offered width, else open and high over low, close and volume.
    const auto item = [&](const std::string& letter, const std::string& value) {
        return measured(metrics, letter, s, false) + 4 * s + measured(metrics, value, s, false);
    };
    // Five entries have four gaps of 12 × s between them, hence the last term. A row exactly as
    // wide as the offer stays in one row.
    const double oneRow = item(L10n::ChartLegend::open(), legend.open) + item(L10n::ChartLegend::high(), legend.high) +
                          item(L10n::ChartLegend::low(), legend.low) + item(L10n::ChartLegend::close(), legend.close) +
                          measured(metrics, legend.volume, s, false) + 4 * 12 * s;
    legend.twoRows = oneRow > offeredWidth;
    return legend;
}

} // namespace

std::string ChartPlotPlan::axisText(double price, double maximumWidth, double s, const NumberDisplay& numbers,
                                    const ChartTextMetrics& metrics) {
    if (!std::isfinite(price) || !std::isfinite(maximumWidth) || maximumWidth <= 0 || !usableScale(s)) {
        return std::string(kUnavailableFigure);
    }
    std::string text = numbers.price(price);
    const auto width = metrics.width(text, s, true);
    // At scale 1 and width 82, a price may take up to 68. A missing measurement also leads to the
    // scientific form, which is returned without being measured.
    if (width && *width <= maximumWidth - 14 * s) return text;
    return numbers.scientific(price);
}

std::optional<std::string> ChartPlotPlan::cursorTimeText(std::int64_t milliseconds, Timeframe timeframe,
                                                         double maximumWidth, double s, const ChartDateFormat& dates,
                                                         const ChartTextMetrics& metrics) {
    if (!std::isfinite(maximumWidth) || maximumWidth <= 0 || !usableScale(s)) return std::nullopt;
    const std::array<std::string_view, 3> forms = {
        ChartDateFormat::kFull, ChartDateFormat::kDayAndTime,
        timeframe == Timeframe::d1 ? ChartDateFormat::kDay : ChartDateFormat::kTime};
    // The forms are tried in order, and the first that fits wins. When none fits, the caller
    // leaves out the cursor's time label.
    for (const auto form : forms) {
        std::string text = dates.format(milliseconds, form);
        const auto width = metrics.width(text, s, false);
        if (width && std::isfinite(*width) && *width >= 0 && *width <= maximumWidth) return text;
    }
    return std::nullopt;
}

std::optional<ChartGeometry> ChartPlotPlan::geometryFor(double width, double height, const CandleChartSeries& series,
                                                        const ChartWindow& window, double s,
                                                        const NumberDisplay& numbers, const ChartTextMetrics& metrics) {
    // Checks the sizes and scale with the minimum axis before anything is computed from them.
    if (!ChartGeometry::make(width, height, std::nullopt, s)) return std::nullopt;
    // At least 38 × s is left for the plot. For width 150 and s 1, the room is min(112, 120) =
    // 112.
    const double room = std::max(82 * s, std::min(width - 38 * s, 120 * s));
    double axis = 82 * s;
    if (const auto range = visibleRange(series, window)) {
        double widest = 0;
        // Only the two range bounds are measured. A grid price between them that turns out wider
        // becomes scientific when axisText gets the final axis.
        for (const double price : {range->first, range->second}) {
            const auto w = metrics.width(axisText(price, room, s, numbers, metrics), s, true);
            // Unlike measured(), a failed measurement gives up the geometry instead of counting as
            // 0.
            if (!w || !std::isfinite(*w) || *w < 0) return std::nullopt;
            widest = std::max(widest, *w);
        }
        // The 14 × s matches what axisText subtracts, so a measured 71.3 at s 1 gives an axis of
        // 86, with 72 left for the text.
        axis = std::max(82 * s, 14 * s + std::ceil(widest));
    }
    // Validated again because a widened axis can leave less than 38 × s of plot.
    return ChartGeometry::make(width, height, axis, s);
}

bool ChartPlotPlan::showsUnavailableWithoutPlot(const Inputs& in) {
    // When make() returns none there is no plan to carry showsUnavailableInspection, so this
    // answers from the inputs alone.
    return in.inspection.has_value();
}

std::optional<ChartPlotPlan> ChartPlotPlan::make(const Inputs& in) {
    if (in.series == nullptr || in.metrics == nullptr || in.dates == nullptr || in.numbers == nullptr) {
        return std::nullopt;
    }
    const NumberDisplay numbers{in.numbers->selection()};
    const CandleChartSeries& series = *in.series;
    const ChartWindow& window = in.window;
    const ChartTextMetrics& metrics = *in.metrics;
    const double s = in.textScale;
    const auto geometry = geometryFor(in.width, in.height, series, window, s, numbers, metrics);
    const auto range = visibleRange(series, window);
    // Past this point range and geometry are dereferenced freely, also inside the lambdas.
    if (!geometry || !range) return std::nullopt;

    ChartPlotPlan plan;
    const ChartGeometry& g = *geometry;
    plan.geometry = g;
    plan.range = *range;
    plan.textScale = s;
    const double axis = g.width - g.plotWidth;
    // A price that cannot be mapped lands on the band's bottom edge, so drawing code gets a number
    // in each case.
    const auto y = [&](double price) { return g.y(price, *range).value_or(g.priceBottom); };
    const auto x = [&](std::int64_t i) { return window.x(i, g.plotWidth); };

    // Which candle the crosshair and legend follow: the inspected one while set, else the one under
    // the pointer.
    std::optional<std::int64_t> hovered;
    if (in.inspection) {
        // An inspected candle outside the window leaves hovered empty, and the real pointer is
        // still ignored.
        if (const auto i = in.inspection->index(series); i && window.indices.contains(*i)) hovered = i;
    } else if (in.hover && g.containsPlot(in.hover->x, in.hover->y)) {
        if (const auto i = window.index(in.hover->x, g.plotWidth); i && sampleAt(series, *i)) hovered = i;
    }
    plan.hoveredIndex = hovered;
    std::optional<ChartPoint> pointer;
    if (!in.inspection) {
        pointer = in.hover;
    } else if (hovered) {
        // Keyboard inspection has no pointer, so one is placed at the candle's centre and close;
        // the crosshair code below then serves both ways of choosing a candle.
        const auto cx = x(*hovered);
        const auto cy = g.y(sampleAt(series, *hovered)->close, *range);
        if (cx && cy) pointer = ChartPoint{*cx, *cy};
    }

    // Grid lines at the band's bottom, quarters and top.
    for (int i = 0; i <= 4; ++i) {
        // For a range of 100 to 200, i = 2 gives 150. The same i is the candidate's id and later
        // the index into gridLines, so the two must stay in step.
        const double price = range->first + i * (range->second - range->first) / 4;
        plan.gridLines.push_back({price, y(price)});
        plan.priceCandidates.push_back({i, y(price), 14 * s, 0});
    }

    // The maximum is taken over the window, so bar heights rescale as it moves.
    const double maxVolume = series.maximumVolume(static_cast<std::size_t>(window.indices.lower),
                                                  static_cast<std::size_t>(window.indices.upper));
    if (std::isfinite(g.plotWidth) && g.plotWidth > 0) {
        // Bodies take 64% of a candle's slot: 640 points for 100 candles give 4.096. The floor
        // keeps them from vanishing when many candles are shown.
        plan.bodyWidth = std::max(g.plotWidth / window.count * 0.64, 0.8);
        plan.candles.reserve(static_cast<std::size_t>(window.indices.upper - window.indices.lower));
        for (std::int64_t i = window.indices.lower; i < window.indices.upper; ++i) {
            const auto* sample = sampleAt(series, i);
            // Invalid candles leave a gap, so positions in plan.candles need not match series
            // indices; c.index keeps the link.
            if (!sample) continue;
            Candle c;
            c.index = i;
            c.x = *x(i);
            c.wickTop = y(sample->high);
            c.wickBottom = y(sample->low);
            const double yo = y(sample->open);
            const double yc = y(sample->close);
            c.bodyTop = std::min(yo, yc);
            // Equal open and close would give a height of 0, so at least one point is drawn,
            // growing downward from bodyTop.
            c.bodyHeight = std::max(std::abs(yo - yc), 1.0);
            // An unchanged candle counts as up here, while the spoken text has a separate word for
            // it.
            c.up = sample->close >= sample->open;
            // Avoids dividing by a zero maximum. The candle with the largest volume fills the
            // whole volume band.
            if (sample->volume > 0 && maxVolume > 0) {
                c.volumeHeight = sample->volume / maxVolume * (g.volumeBottom - g.volumeTop);
            }
            plan.candles.push_back(c);
        }
    }

    const auto latest = newestValid(series, window);
    if (latest) {
        const auto* sample = sampleAt(series, *latest);
        plan.newestCloseY = y(sample->close);
        plan.newestCloseUp = sample->close >= sample->open;
        // The extent equals the 20 × s box drawn by boxed. Priority 10 beats the grid's 0 and
        // yields to the cursor's 20.
        plan.priceCandidates.push_back({kNewestCloseLabel, *plan.newestCloseY, 20 * s, 10});
    }

    // None when the pointer is in the gap or the volume band; the cursor label and the crosshair's
    // horizontal line are then left out.
    if (hovered && pointer) plan.cursorPrice = g.price(pointer->y, *range);
    if (plan.cursorPrice) plan.priceCandidates.push_back({kCursorPriceLabel, y(*plan.cursorPrice), 20 * s, 20});

    // The bounds reach 10 × s past the band so that a 20 × s box centred on its edge still lies
    // wholly inside.
    const auto visible =
        ChartAxisLabel::visible(plan.priceCandidates, g.priceTop - 10 * s, g.priceBottom + 10 * s, 3 * s);
    const double labelX = g.plotWidth + axis / 2;
    for (int i = 0; i <= 4; ++i) {
        // Only the label is dropped; its grid line stays in the plan.
        if (!visible.contains(i)) continue;
        const auto& line = plan.gridLines[static_cast<std::size_t>(i)];
        plan.priceLabels.push_back(
            {i, LabelKind::grid, axisText(line.price, axis, s, numbers, metrics), labelX, line.y, 0, 0, 0, 0});
    }
    // The box is centred on the given y and inset by 3 × s on both sides of the axis, hence the
    // width of axis - 6 × s.
    const auto boxed = [&](std::int64_t id, LabelKind kind, double price, double at) {
        plan.priceLabels.push_back({id, kind, axisText(price, axis, s, numbers, metrics), labelX, at,
                                    g.plotWidth + 3 * s, at - 10 * s, axis - 6 * s, 20 * s});
    };
    if (latest && visible.contains(kNewestCloseLabel)) {
        boxed(kNewestCloseLabel, LabelKind::newestClose, sampleAt(series, *latest)->close, *plan.newestCloseY);
    }
    if (plan.cursorPrice && visible.contains(kCursorPriceLabel)) {
        boxed(kCursorPriceLabel, LabelKind::cursor, *plan.cursorPrice, y(*plan.cursorPrice));
    }

    if (hovered && pointer && window.indices.contains(*hovered) && std::isfinite(g.plotWidth) && g.plotWidth > 0) {
        Crosshair crosshair;
        crosshair.x = std::clamp(*x(*hovered), 0.0, g.plotWidth);
        if (plan.cursorPrice) crosshair.horizontalY = pointer->y;
        plan.crosshair = crosshair;
    }

    const double offered = std::max(g.plotWidth - 28 * s, 1.0);
    const auto legendFor = [&](std::int64_t i) {
        return legendOf(series.candles()[static_cast<std::size_t>(i)], *sampleAt(series, i), i, offered, s, *in.numbers,
                        metrics);
    };
    // An inspection that cannot be shown sets the flag instead of falling back to the newest
    // candle, whose figures could be mistaken for the inspected one's.
    if (hovered) {
        plan.legend = legendFor(*hovered);
    } else if (in.inspection) {
        plan.showsUnavailableInspection = true;
    } else if (latest) {
        plan.legend = legendFor(*latest);
    }

    // Time axis: every stride-th candle by its index in the series, so ticks stay put while panning.
    const double span = static_cast<double>(milliseconds(in.timeframe)) * window.count;
    // A window of 60 candles gives a tick at each 12th index; the minimum of 1 keeps the loop
    // below advancing.
    plan.tickStride = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(window.count / 5)), 1);
    const std::string_view tickForm = in.timeframe == Timeframe::d1 ? ChartDateFormat::kDay
                                      : span >= kOneDay             ? ChartDateFormat::kDayAndTime
                                                                    : ChartDateFormat::kTime;
    std::vector<Label> timeTexts;
    if (std::isfinite(g.plotWidth) && g.plotWidth > 0) {
        const auto& candles = series.candles();
        // Rounds lower up to a multiple of the stride: 25 with stride 12 gives 36, while 24 stays
        // 24.
        const std::int64_t first =
            (window.indices.lower + plan.tickStride - 1) / plan.tickStride * plan.tickStride;
        for (std::int64_t i = first; i < window.indices.upper; i += plan.tickStride) {
            std::string text = in.dates->format(candles[static_cast<std::size_t>(i)].t, tickForm);
            const double at = *x(i);
            // Each candidate is paired with a text under the same id, which is how the selection
            // below finds its labels.
            plan.timeCandidates.push_back({i, at, measured(metrics, text, s, false), 0});
            timeTexts.push_back({i, LabelKind::grid, std::move(text), at, g.timeY, 0, 0, 0, 0});
        }
        if (hovered) {
            // The 18 × s is the box's 14 × s of padding plus a 2 × s margin at each end, so the
            // clamp below has room for the whole box.
            if (auto text = cursorTimeText(candles[static_cast<std::size_t>(*hovered)].t, in.timeframe,
                                           g.plotWidth - 18 * s, s, *in.dates, metrics)) {
                const double w = measured(metrics, *text, s, false) + 14 * s;
                // Shifts the box inward near the edges: with a plot of 300, s 1 and w 60, the
                // centre stays between 32 and 268.
                const double centre = std::min(g.plotWidth - w / 2 - 2 * s, std::max(2 * s + w / 2, *x(*hovered)));
                plan.timeCandidates.push_back({kCursorTimeLabel, centre, w, 20});
                timeTexts.push_back({kCursorTimeLabel, LabelKind::cursor, std::move(*text), centre, g.timeY,
                                     centre - w / 2, g.timeY - 10 * s, w, 20 * s});
            }
        }
    }
    // The cursor's priority of 20 places it before the ticks, so a tick closer than 8 × s to its
    // box disappears.
    const auto keptTimes = ChartAxisLabel::visible(plan.timeCandidates, 0, g.plotWidth, 8 * s);
    for (auto& label : timeTexts) {
        if (keptTimes.contains(label.id)) plan.timeLabels.push_back(std::move(label));
    }
    return plan;
}

} // namespace veltrane
