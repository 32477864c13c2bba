/*
 * Keeps what a market header is given (market, context, open callback, number preferences, colour
 * scheme, contrast and text scale) and answers three colours from a scheme. The setters replace
 * stored values and do nothing further.
 */
#include "workspace/MarketHeaderSurface.h"

#include "design/NumberFormattingPreferences.h"

namespace veltrane {

MarketHeaderSurface::Figures MarketHeaderSurface::figures(const std::optional<Market>&,
                                                          const std::optional<AssetContext>&, NumberFormattingStyle) {
    return {};
}
// This colour and the two below depend on the scheme argument alone, with a Palette built for each
// call, so they can be asked without a widget.
QColor MarketHeaderSurface::background(ColorScheme scheme) { return Palette{scheme}.background(); }
QColor MarketHeaderSurface::rising(ColorScheme scheme) { return Palette{scheme}.positive(); }
QColor MarketHeaderSurface::falling(ColorScheme scheme) { return Palette{scheme}.negative(); }

MarketHeaderSurface::MarketHeaderSurface(std::optional<Market> market, std::optional<AssetContext> context,
                                         std::function<void()> onOpen, NumberFormattingPreferences& numbers,
                                         ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                         QWidget* parent)
    : QWidget(parent), numbers_(numbers), market_(std::move(market)), context_(std::move(context)),
      onOpen_(std::move(onOpen)), scheme_(scheme), contrast_(contrast), scale_(scale) {}
MarketHeaderSurface::~MarketHeaderSurface() = default;
// Both values are replaced together: passing nullopt for either one clears it and does not keep
// the earlier value.
void MarketHeaderSurface::setValues(std::optional<Market> market, std::optional<AssetContext> context) {
    market_ = std::move(market);
    context_ = std::move(context);
}
void MarketHeaderSurface::applyWorkspaceTextScale(double scale) { scale_ = scale; }
// A default QSize is invalid (-1 by -1), which tells a layout that the widget has no preferred
// size; the minimum below likewise recommends none.
QSize MarketHeaderSurface::sizeHint() const { return {}; }
QSize MarketHeaderSurface::minimumSizeHint() const { return {}; }
void MarketHeaderSurface::paintEvent(QPaintEvent*) {}
void MarketHeaderSurface::resizeEvent(QResizeEvent*) {}
void MarketHeaderSurface::refresh() {}
void MarketHeaderSurface::arrangeStatistics() {}
void MarketHeaderSurface::applyScale() {}

} // namespace veltrane
