#pragma once

#include <QEasingCurve>

namespace veltrane {

// One shared animation: how long it runs and how its progress is eased. Feed both to a
// QVariantAnimation / QPropertyAnimation (setDuration, setEasingCurve).
struct Animation {
    int durationMs;
    QEasingCurve curve;
};

// The workstation's three shared animations, each made once on first use and then shared.
struct Motion {
    // Ease-out over 0.12 s: hover and press feedback.
    static const Animation& fast();
    // Ease-in-out over 0.22 s: rows and selections.
    static const Animation& normal();
    // A spring (response 0.35 s, damping fraction 0.88, no blending) for panels; it runs until the
    // spring has settled to within a thousandth of its travel.
    static const Animation& panel();

    static constexpr double panelResponse = 0.35;
    static constexpr double panelDampingFraction = 0.88;
};

} // namespace veltrane
