/*
 * Turns the chart state into a plan, keeps that plan between paints and hands it to the painter.
 * The plan holds while its key matches the current size, scale, number style and date formatters.
 * State and colours are not in the key, so code that changes them has to drop it. A state change
 * on a visible, already planned view compares the old plan with the new one and repaints just the
 * difference.
 */
#include "VeltraneApp/chart/ChartPlotView.h"

#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QTimeZone>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneApp/chart/ChartPlotPainter.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"

namespace veltrane {

// A null `numbers` is accepted: the key and the display then use default-constructed values.
ChartPlotView::ChartPlotView(NumberFormattingPreferences* numbers, ColorScheme scheme, ColorSchemeContrast contrast,
                             double scale, QWidget* parent)
    : QWidget(parent), numbers_(numbers), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ChartPlotView::setState(State state) {
    // The locale, zone and number format are looked at on every change, as a drawing would.
    if (state == state_ && plannedKey_ == planKey()) return;
    state_ = std::move(state);
    replan();
}

void ChartPlotView::setAppearance(ColorScheme scheme, ColorSchemeContrast contrast, double scale) {
    if (scheme == scheme_ && contrast == contrast_ && scale == scale_) return;
    scheme_ = scheme;
    contrast_ = contrast;
    scale_ = scale;
    // changedRegion compares plans, which carry no colours. With the key gone, a setState before
    // the next paint asks for a full repaint instead of a difference.
    plannedKey_.reset();
    update();
}

ChartPlotView::PlanKey ChartPlotView::planKey() const {
    // The key stores a bare pointer, while `dates_` holds the formatter set itself. A new locale
    // or zone shows up as a different pointer.
    dates_ = ChartDateFormat::shared(QLocale::system().name().toStdString(),
                                     QTimeZone::systemTimeZoneId().toStdString());
    return {static_cast<double>(width()), static_cast<double>(height()), scale_,
            numbers_ ? numbers_->selection() : NumberFormattingStyle{}, dates_.get()};
}

const std::optional<ChartPlotPlan>& ChartPlotView::currentPlan() const {
    const PlanKey key = planKey();
    // An empty key differs from every real one, so a reset forces planning here. A failed plan is
    // cached too, as an empty optional under its key.
    if (plannedKey_ != key) {
        plan_ = ChartPlotPlan::make(inputs(width(), height()));
        plannedKey_ = key;
    }
    return plan_;
}

void ChartPlotView::replan() {
    if (!plannedKey_ || !isVisible()) {
        // Nothing drawn to compare with: the next drawing plans.
        plannedKey_.reset();
        update();
        return;
    }
    // Taken out before the reset, because currentPlan overwrites `plan_`.
    std::optional<ChartPlotPlan> before = std::move(plan_);
    plannedKey_.reset();
    const auto& after = currentPlan();
    if (before && after) {
        const QRegion changed = ChartPlotPainter::changedRegion(*before, *after, size());
        if (!changed.isEmpty()) update(changed);
    } else if (before || after || state_.inspection) {
        update();
    }
}

void ChartPlotView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The old plan has the old size, so the next replan must not diff against it.
    plannedKey_.reset();
}

NumberDisplay ChartPlotView::numberDisplay() const {
    return numbers_ ? NumberDisplay{numbers_->selection()} : NumberDisplay{};
}

ChartPlotPlan::Inputs ChartPlotView::inputs(double width, double height) const {
    // The user's locale and zone at each drawing; the formatter set of a pair is made once.
    dates_ = ChartDateFormat::shared(QLocale::system().name().toStdString(),
                                     QTimeZone::systemTimeZoneId().toStdString());
    ChartPlotPlan::Inputs in;
    // Borrowed from this view: the inputs are valid just while `state_` stays unchanged.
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

std::optional<ChartGeometry> ChartPlotView::geometry(double width, double height) const {
    // The pane lays out at every change: the plan made for the view's size already knows it.
    if (plannedKey_ && plan_ && width == this->width() && height == this->height() && *plannedKey_ == planKey()) {
        return plan_->geometry;
    }
    // Another size, say 300 wide in a 400 wide view, is worked out without replacing the cached
    // plan.
    return ChartPlotPlan::geometryFor(width, height, state_.series, state_.window, scale_, numberDisplay(), metrics_);
}

void ChartPlotView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (const auto& planned = currentPlan()) {
        // A full repaint skips the clipping and extent tests of a partial one.
        if (event->region() == QRegion(rect())) {
            ChartPlotPainter::paint(painter, *planned, scheme_, contrast_, devicePixelRatioF());
        } else {
            ChartPlotPainter::paint(painter, *planned, scheme_, contrast_, devicePixelRatioF(), event->region());
        }
    } else if (state_.inspection) {
        ChartPlotPainter::paintUnavailableInspection(painter, scale_, scheme_, contrast_);
    }
}

} // namespace veltrane
