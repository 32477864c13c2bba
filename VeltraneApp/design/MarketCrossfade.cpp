/*
 * Maps two progress values to opacities and horizontal shifts with a pure function, and applies
 * the result to two child widgets that the view owns. Each setter returns early when nothing
 * changes and otherwise ends in apply(), which computes the layers afresh from the current inputs,
 * so no drawn state can go stale. Only the incoming widget determines the size hints.
 */
#include "VeltraneApp/design/MarketCrossfade.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsOpacityEffect>

namespace veltrane {
namespace {

// Clamped to 0...1; a value that is not finite counts as finished.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0; }

// Draws `widget` at `opacity` without paying for an effect while it is fully opaque.
void setOpacity(QWidget* widget, double opacity) {
    // The effect belongs to the widget once set. It is switched off at full opacity and kept, so
    // the next fade reuses it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect) effect->setEnabled(false);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    effect->setEnabled(true);
}

} // namespace

MarketCrossfadeLayers MarketCrossfadeSurface::layers(const MarketCrossfadeInputs& inputs, bool moves) {
    const double t = unit(inputs.outgoingProgress);
    const double u = unit(inputs.incomingProgress);
    MarketCrossfadeLayers layers;
    if (!moves) return layers;  // the new content at once, nothing moving
    layers.outgoingOffset = -4 * t;
    // At t = 0.25 the outgoing content has opacity 0.5 and offset -1 while the incoming stays at
    // 0. From t = 0.5 on, the outgoing opacity keeps its default of 0 and the branches below
    // decide the incoming one, so the two are never visible together.
    if (inputs.showsOutgoing && t < 0.5) {
        layers.incomingOpacity = 0;
        layers.outgoingOpacity = 1 - 2 * t;
    } else if (!inputs.incomingReady) {
        // Content that is not ready is shown opaque and, as the shift below is skipped, in its
        // final place.
        layers.incomingOpacity = 1;
    } else {
        // A staged part waits out the first half of its own reveal.
        layers.incomingOpacity = inputs.stagesIncoming ? std::max(0.0, 2 * (u - 0.5)) : u;
    }
    // At u = 0.75 the shift is 1 point, with an opacity of 0.75, or 0.5 for a staged part.
    if (inputs.incomingReady) layers.incomingOffset = 4 * (1 - u);
    return layers;
}

MarketCrossfade::MarketCrossfade(QWidget* parent) : QWidget(parent) {}

MarketCrossfade::~MarketCrossfade() = default;

void MarketCrossfade::setIncoming(QWidget* incoming) {
    if (incoming == incoming_) return;
    // If the old widget was already destroyed elsewhere, the QPointer is null and the delete does
    // nothing.
    delete incoming_;
    incoming_ = incoming;
    // setParent() hides the widget; apply() makes it visible again if its opacity is above 0.
    if (incoming_) incoming_->setParent(this);
    updateGeometry();
    apply();
}

void MarketCrossfade::setOutgoing(QWidget* outgoing) {
    if (outgoing == outgoing_) return;
    delete outgoing_;
    outgoing_ = outgoing;
    if (outgoing_) {
        outgoing_->setParent(this);
        // The frozen copy never takes a click.
        outgoing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    apply();
}

void MarketCrossfade::setInputs(const MarketCrossfadeInputs& inputs) {
    if (inputs == inputs_) return;
    inputs_ = inputs;
    apply();
}

void MarketCrossfade::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == reduceMotion_) return;
    reduceMotion_ = reduceMotion;
    apply();
}

void MarketCrossfade::setSceneActive(bool active) {
    if (active == sceneActive_) return;
    sceneActive_ = active;
    apply();
}

bool MarketCrossfade::showsOutgoingNow() const { return outgoing_ && layers().outgoingOpacity > 0; }

QSize MarketCrossfade::sizeHint() const { return incoming_ ? incoming_->sizeHint() : QSize(0, 0); }

QSize MarketCrossfade::minimumSizeHint() const { return incoming_ ? incoming_->minimumSizeHint() : QSize(0, 0); }

void MarketCrossfade::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The children are in no layout, so they get their new size only here.
    apply();
}

void MarketCrossfade::apply() {
    const MarketCrossfadeLayers now = layers();
    if (incoming_) {
        // Shifts are rounded to whole pixels, halves away from zero: 1.5 moves by 2.
        incoming_->setGeometry(rect().translated(static_cast<int>(std::lround(now.incomingOffset)), 0));
        // Invisible content takes no clicks and is out of the accessibility tree.
        incoming_->setVisible(now.incomingOpacity > 0);
        setOpacity(incoming_, now.incomingOpacity);
    }
    if (outgoing_) {
        const bool drawn = now.outgoingOpacity > 0;
        outgoing_->setVisible(drawn);
        if (drawn) {
            outgoing_->setGeometry(rect().translated(static_cast<int>(std::lround(now.outgoingOffset)), 0));
            setOpacity(outgoing_, now.outgoingOpacity);
            // Siblings stack in the order they were added, so an incoming widget set during the
            // fade would otherwise cover the outgoing one.
            outgoing_->raise();
        }
    }
}

} // namespace veltrane
