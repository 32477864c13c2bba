#include "chart/ChartPlotView.h"

#include <QLocale>
#include <QPainter>
#include <QTimeZone>

#include "design/ChartDateFormat.h"
#include "chart/ChartPlotPainter.h"
#include "design/NumberFormattingPreferences.h"

namespace veltrane {

ChartPlotView::ChartPlotView(NumberFormattingPreferences* numbers, ColorScheme scheme, ColorSchemeContrast contrast,
                             double scale, QWidget* parent)
    : QWidget(parent), numbers_(numbers), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ChartPlotView::setState(State state) {
    state_ = std::move(state);
    update();
}

void ChartPlotView::setAppearance(ColorScheme scheme, ColorSchemeContrast contrast, double scale) {
    scheme_ = scheme;
    contrast_ = contrast;
    scale_ = scale;
    update();
}

NumberDisplay ChartPlotView::numberDisplay() const {
    return numbers_ ? NumberDisplay{numbers_->selection()} : NumberDisplay{};
}

ChartPlotPlan::Inputs ChartPlotView::inputs(double width, double height) const {
    // The user's locale and zone at each drawing; the formatter set of a pair is made once.
    dates_ = ChartDateFormat::shared(QLocale::system().name().toStdString(),
                                     QTimeZone::systemTimeZoneId().toStdString());
    ChartPlotPlan::Inputs in;
    in.series = &state_.series;
    in.window = state_.window;
    in.timeframe = state_.timeframe;
    in.hover = state_.hover;
    in.inspection = state_.inspection;
    in.width = width;
    in.height = height;
    in.textScale = scale_;
    in.numbers = numbers_;
    in.dates = dates_.get();
    in.metrics = &metrics_;
    return in;
}

std::optional<ChartPlotPlan> ChartPlotView::plan() const { return ChartPlotPlan::make(inputs(width(), height())); }

std::optional<ChartGeometry> ChartPlotView::geometry(double width, double height) const {
    return ChartPlotPlan::geometryFor(width, height, state_.series, state_.window, scale_, numberDisplay(), metrics_);
}

void ChartPlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (const auto planned = plan()) {
        ChartPlotPainter::paint(painter, *planned, scheme_, contrast_, devicePixelRatioF());
    } else if (state_.inspection) {
        ChartPlotPainter::paintUnavailableInspection(painter, scale_, scheme_, contrast_);
    }
}

} // namespace veltrane
