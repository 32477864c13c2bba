#pragma once

#include <optional>

#include <QWidget>

#include "VeltraneApp/chart/ChartFontMetrics.h"
#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneCore/chart/CandleInspection.h"
#include "VeltraneCore/chart/ChartPlotPlan.h"
#include "VeltraneCore/chart/ChartWindow.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"

namespace veltrane {

class ChartDateFormat;
class NumberFormattingPreferences;

// The candle chart of one market: it plans each drawing from its state, the offered size, the
// appearance and the user's number format, locale and time zone, and paints the plan. It holds no
// chart state of its own and takes no input (the pane lays an input surface over it).
//
// A live chart is given its state at every change of the market, mostly with nothing of the chart
// changed, and otherwise with one candle moved: the plan is made again only when its inputs changed,
// and only the part of the view where the new plan draws differently is drawn again.
class ChartPlotView : public QWidget {
    Q_OBJECT
public:
    struct State {
        CandleChartSeries series;
        ChartWindow window;
        Timeframe timeframe = Timeframe::m15;
        std::optional<ChartPoint> hover;
        std::optional<CandleInspection> inspection;
        bool operator==(const State&) const = default;
    };

    ChartPlotView(NumberFormattingPreferences* numbers, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                  QWidget* parent = nullptr);

    void setState(State state);
    const State& state() const { return state_; }
    void setAppearance(ColorScheme scheme, ColorSchemeContrast contrast, double scale);
    double textScale() const { return scale_; }

    // The inputs of a drawing at the view's size (the caller keeps the view alive while using them).
    ChartPlotPlan::Inputs inputs(double width, double height) const;
    // The plan of a drawing at the view's current size; none when nothing but the unavailable text
    // (or nothing at all) is drawn.
    std::optional<ChartPlotPlan> plan() const { return currentPlan(); }
    // The plot geometry at a size, for laying the input surface over the plot.
    std::optional<ChartGeometry> geometry(double width, double height) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Everything a plan is made from besides the state.
    struct PlanKey {
        double width = 0;
        double height = 0;
        double scale = 1;
        NumberFormattingStyle numbers{};
        const ChartDateFormat* dates = nullptr;
        bool operator==(const PlanKey&) const = default;
    };
    NumberDisplay numberDisplay() const;
    PlanKey planKey() const;
    // The plan for the current state and key, made again only when one of them changed.
    const std::optional<ChartPlotPlan>& currentPlan() const;
    // After a change of the state or key: the plan made again and only where its drawing changed
    // asked to be drawn again.
    void replan();

    NumberFormattingPreferences* numbers_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    State state_;
    ChartFontMetrics metrics_;
    mutable std::shared_ptr<const ChartDateFormat> dates_;
    mutable std::optional<ChartPlotPlan> plan_;
    mutable std::optional<PlanKey> plannedKey_;
};

} // namespace veltrane
