#include "VeltraneApp/design/Motion.h"

#include <QPointF>

#include <cmath>
#include <numbers>

namespace veltrane {
namespace {

// The standard cubic Bézier timing curves (control points of ease-out and ease-in-out).
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

double angularFrequency() {
    return 2 * std::numbers::pi / Motion::panelResponse;
}

// Time for the envelope of the damped spring to fall below 1/1000 of its travel.
double panelSettleSeconds() {
    return std::log(1000.0) / (Motion::panelDampingFraction * angularFrequency());
}

// An under-damped spring released from rest one unit away from its target, over the settle time.
qreal springProgress(qreal progress) {
    if (progress >= 1) {
        return 1;
    }
    const double omega = angularFrequency();
    const double zeta = Motion::panelDampingFraction;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double t = progress * panelSettleSeconds();
    const double envelope = std::exp(-zeta * omega * t);
    return 1 - envelope * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

} // namespace

const Animation& Motion::fast() {
    static const Animation animation{120, bezier(0, 0, 0.58, 1)};
    return animation;
}

const Animation& Motion::normal() {
    static const Animation animation{220, bezier(0.42, 0, 0.58, 1)};
    return animation;
}

const Animation& Motion::panel() {
    static const Animation animation = [] {
        QEasingCurve curve;
        curve.setCustomType(springProgress);
        return Animation{static_cast<int>(std::lround(panelSettleSeconds() * 1000)), curve};
    }();
    return animation;
}

} // namespace veltrane
