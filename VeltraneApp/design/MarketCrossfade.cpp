#include "design/MarketCrossfade.h"

namespace veltrane {

MarketCrossfadeLayers MarketCrossfadeSurface::layers(const MarketCrossfadeInputs&, bool) { return {}; }

MarketCrossfade::MarketCrossfade(QWidget* parent) : QWidget(parent) {}
MarketCrossfade::~MarketCrossfade() = default;
void MarketCrossfade::setIncoming(QWidget* incoming) { incoming_ = incoming; }
void MarketCrossfade::setOutgoing(QWidget* outgoing) { outgoing_ = outgoing; }
void MarketCrossfade::setInputs(const MarketCrossfadeInputs& inputs) { inputs_ = inputs; }
void MarketCrossfade::setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
void MarketCrossfade::setSceneActive(bool active) { sceneActive_ = active; }
bool MarketCrossfade::showsOutgoingNow() const { return false; }
QSize MarketCrossfade::sizeHint() const { return {}; }
QSize MarketCrossfade::minimumSizeHint() const { return {}; }
void MarketCrossfade::resizeEvent(QResizeEvent*) {}
void MarketCrossfade::apply() {}

} // namespace veltrane
