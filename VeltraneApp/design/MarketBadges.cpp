#include "design/MarketBadges.h"

namespace veltrane {

MarketBadges::MarketBadges(const Market& market, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                           QWidget* parent)
    : QWidget(parent), market_(market), colors_{scheme, contrast}, scale_(scale) {}
std::vector<std::string> MarketBadges::badges(const Market&) { return {}; }
void MarketBadges::setMarket(const Market& market) { market_ = market; }
void MarketBadges::applyWorkspaceTextScale(double scale) { scale_ = scale; }
QSize MarketBadges::sizeHint() const { return {}; }
QSize MarketBadges::minimumSizeHint() const { return {}; }
int MarketBadges::heightForWidth(int) const { return 0; }
void MarketBadges::resizeEvent(QResizeEvent*) {}
void MarketBadges::paintEvent(QPaintEvent*) {}
void MarketBadges::rebuild() {}
void MarketBadges::arrange() {}
QSize MarketBadges::rowSize() const { return {}; }
QSize MarketBadges::stackSize() const { return {}; }

} // namespace veltrane
