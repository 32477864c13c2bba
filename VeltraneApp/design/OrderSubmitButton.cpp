/*
 * Draws a submit button whose look is computed from its state rather than stored piece by piece.
 * Setters and Qt events change a flag and call stateChanged(), directly or through refresh() when
 * the label may change as well. stateChanged() compares the new target look with to_ and starts
 * the feedback animation if the overlay or scale differs; paintEvent() then asks look() for the
 * blend of from_ and to_ at that moment. A second, endless animation turns the busy indicator and
 * runs only while it is shown.
 */
#include "VeltraneApp/design/OrderSubmitButton.h"

#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneCore/text/l10n/Common.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace veltrane {
namespace {

constexpr double horizontalPadding = 16;
constexpr double minimumHeightPoints = 46;
constexpr double rowSpacing = 8;
// The small control size of a progress indicator.
constexpr double indicatorPoints = 16;
constexpr double radius = 8;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The label and indicator colour of an active button: dark on light fills in the dark scheme.
QColor activeForeground(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.08f, 0.08f, 0.08f) : QColor(Qt::white);
}

QColor mix(const QColor& a, const QColor& b, double t) {
    const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    // Premultiplied, so a fade from clear keeps the target's hue.
    const float alpha = lerp(a.alphaF(), b.alphaF());
    // Two clear colours would otherwise lead to a division by zero below.
    if (alpha <= 0) {
        return QColor(Qt::transparent);
    }
    const auto channel = [&](float ca, float cb) {
        return std::clamp(lerp(ca * a.alphaF(), cb * b.alphaF()) / alpha, 0.0f, 1.0f);
    };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                            channel(a.blueF(), b.blueF()), alpha);
}

} // namespace

OrderSubmitButton::OrderSubmitButton(const QString& title, const QColor& color, ColorScheme scheme,
                                     ColorSchemeContrast contrast, double scale, std::function<void()> action,
                                     QWidget* parent)
    : StyledButton(title, scheme, contrast, scale, parent), title_(title), color_(color),
      feedback_(new QVariantAnimation(this)), spinner_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    // Calling an empty std::function throws, so without an action nothing is connected.
    if (action) {
        connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    }
    feedback_->setDuration(Motion::fast().durationMs);
    feedback_->setEasingCurve(Motion::fast().curve);
    feedback_->setStartValue(0.0);
    feedback_->setEndValue(1.0);
    connect(feedback_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(360.0);
    spinner_->setDuration(1000);
    // -1 loops without end, until refresh() stops it.
    spinner_->setLoopCount(-1);
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this, [this] { stateChanged(); });
    connect(this, &QAbstractButton::released, this, [this] { stateChanged(); });
    // Both looks need a value before refresh() calls stateChanged(), which compares against to_;
    // starting them at the target also means that no feedback animation runs on construction.
    from_ = to_ = targetLook();
    refresh();
}

OrderSubmitButton::~OrderSubmitButton() = default;

QString OrderSubmitButton::labelFor(const QString& title, bool isSubmitting, bool isUnlocking) {
    if (isSubmitting) {
        return fromUtf8(L10n::Common::placingOrder());
    }
    if (isUnlocking) {
        return fromUtf8(L10n::Common::unlocking());
    }
    return title;
}

OrderSubmitButton::Look OrderSubmitButton::lookFor(const QColor& color, const State& s, const Palette& colors) {
    // A busy button is normally disabled by its caller and still looks active.
    const bool active = s.enabled || s.isSubmitting;
    Look look;
    look.label = active ? activeForeground(colors.scheme) : colors.muted();
    look.fill = active ? color : withOpacity(colors.text(), 0.055);
    // A button under the pointer is usually hovered while it is pressed, so the press is tested
    // first and its darkening wins.
    if (s.enabled && s.pressed) {
        look.overlay = QColor::fromRgbF(0, 0, 0, 0.12f);
    } else if (s.enabled && s.hovered) {
        look.overlay = QColor::fromRgbF(1, 1, 1, 0.08f);
    } else {
        look.overlay = QColor(Qt::transparent);
    }
    if (active) {
        look.border = color;
    } else {
        look.border =
            withOpacity(colors.text(), colors.contrast == ColorSchemeContrast::increased ? 0.3 : 0.075);
    }
    // The shrink is a movement, so reduced motion drops it, while the press overlay above remains.
    look.scale = s.pressed && s.enabled && !s.reduceMotion ? 0.99 : 1.0;
    return look;
}

// Passes showsIndicator() as isSubmitting, so that an unlocking button also counts as active in
// lookFor(). The values are positional and all bool: their order must match the fields of State,
// since a swap would still compile.
OrderSubmitButton::State OrderSubmitButton::state() const {
    return State{showsIndicator(), isEnabled(), isDown(), hovered_, reduceMotion_};
}

OrderSubmitButton::Look OrderSubmitButton::targetLook() const {
    return lookFor(color_, state(), colors());
}

OrderSubmitButton::Look OrderSubmitButton::look() const {
    // Only the hover and press feedback animate; every other part follows the state at once.
    Look now = targetLook();
    if (feedback_->state() == QAbstractAnimation::Running) {
        const double t = feedback_->currentValue().toDouble();
        now.overlay = mix(from_.overlay, to_.overlay, t);
        now.scale = from_.scale + (to_.scale - from_.scale) * t;
    } else {
        // The feedback last settled on; stateChanged() moves it on every change of state.
        now.overlay = to_.overlay;
        now.scale = to_.scale;
    }
    return now;
}

// Moves the feedback on to the present state. Only a different overlay or scale restarts the
// animation; a new colour or enabled flag that leaves both alone just repaints, and a running
// animation carries on towards the same end.
void OrderSubmitButton::stateChanged() {
    const Look target = targetLook();
    const bool feedbackChanged = target.overlay != to_.overlay || target.scale != to_.scale;
    if (feedbackChanged) {
        // Taken before stop(), because look() blends only while the animation runs. A press
        // released halfway thus fades back from what is on screen instead of jumping to the full
        // press first.
        const Look current = look();
        feedback_->stop();
        from_ = current;
        to_ = target;
        // Without a start, look() finds no running animation and returns to_ at once.
        if (!reduceMotion_) {
            feedback_->start();
        }
    }
    to_ = target;
    update();
}

// Brings label, accessible name, spinner and look in line with the flags. The text comes first
// because the accessible name is read back from it.
void OrderSubmitButton::refresh() {
    setText(labelFor(title_, isSubmitting_, isUnlocking_));
    setAccessibleNameIfChanged(this, text());
    // A title change while busy leaves the running spinner at its angle.
    if (showsIndicator() && spinner_->state() != QAbstractAnimation::Running) {
        spinner_->start();
    } else if (!showsIndicator()) {
        // Stopping it also ends the repaint that each of its ticks requests.
        spinner_->stop();
    }
    finishSetup();
    stateChanged();
}

// Owners pass every value at each of their refreshes: the same value again neither lays the button
// out nor draws it.
void OrderSubmitButton::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    refresh();
}

void OrderSubmitButton::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    stateChanged();
}

void OrderSubmitButton::setSubmitting(bool isSubmitting) {
    if (isSubmitting == isSubmitting_) return;
    isSubmitting_ = isSubmitting;
    refresh();
}

void OrderSubmitButton::setUnlocking(bool isUnlocking) {
    if (isUnlocking == isUnlocking_) return;
    isUnlocking_ = isUnlocking;
    refresh();
}

void OrderSubmitButton::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    // Stopped first, so that look() jumps to the end of a fade in progress; stateChanged() then
    // drops the shrink if the button is held down.
    if (reduceMotion_) {
        feedback_->stop();
    }
    stateChanged();
}

QFont OrderSubmitButton::labelFont() const {
    return workspaceFont(13, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, textScale());
}

double OrderSubmitButton::indicatorSize() const {
    return workspaceLength(indicatorPoints, textScale());
}

// Before scaling, a label of 100 by 16 gives 100 + 2 * 16 = 132 wide and the minimum of 46 high;
// with the indicator, the width becomes 100 + 16 + 8 + 32 = 156.
QSizeF OrderSubmitButton::idealSize() const {
    const double s = textScale();
    const QSizeF label = labelSize();
    double rowWidth = label.width();
    double rowHeight = label.height();
    if (showsIndicator()) {
        rowWidth += indicatorSize() + workspaceLength(rowSpacing, s);
        rowHeight = std::max(rowHeight, indicatorSize());
    }
    return QSizeF(rowWidth + 2 * workspaceLength(horizontalPadding, s),
                  std::max(rowHeight, workspaceLength(minimumHeightPoints, s)));
}

// Enter and hover events can both arrive for one crossing of the pointer; the test of hovered_
// lets only the first of them change the state. The event still goes on to the base class.
bool OrderSubmitButton::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        if (!hovered_) {
            hovered_ = true;
            stateChanged();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (hovered_) {
            hovered_ = false;
            stateChanged();
        }
        break;
    default:
        break;
    }
    return StyledButton::event(e);
}

void OrderSubmitButton::changeEvent(QEvent* e) {
    StyledButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        stateChanged();
    }
}

void OrderSubmitButton::paintEvent(QPaintEvent*) {
    const Look l = look();
    const double s = textScale();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (l.scale != 1) {
        // Moves the origin to the centre and back, so the button shrinks evenly towards its
        // middle.
        painter.translate(bounds.center());
        painter.scale(l.scale, l.scale);
        painter.translate(-bounds.center());
    }
    fillRounded(painter, bounds, radius, l.fill);

    // The row: the indicator (when busy), the spacing, the label; centred as a whole.
    const QFont font = labelFont();
    const QSizeF label = labelSize();
    const double indicator = showsIndicator() ? indicatorSize() : 0;
    const double gap = showsIndicator() ? workspaceLength(rowSpacing, s) : 0;
    const double rowWidth = indicator + gap + label.width();
    double x = bounds.center().x() - rowWidth / 2;
    if (showsIndicator()) {
        const QRectF box(x, bounds.center().y() - indicator / 2, indicator, indicator);
        const double line = std::max(1.5, indicator / 8);
        QPen pen(activeForeground(colorScheme()), line, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // drawArc() counts in sixteenths of a degree, anticlockwise when positive, so the minus
        // sign turns the indicator clockwise: a spinner value of 90 starts at -1440. The arc spans
        // three quarters of a circle.
        const int start = static_cast<int>(-spinner_->currentValue().toDouble() * 16);
        // Insetting by half the pen width keeps the whole stroke inside the box.
        painter.drawArc(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), start, 270 * 16);
        x += indicator + gap;
    }
    painter.setFont(font);
    painter.setPen(l.label);
    painter.drawText(QRectF(x, bounds.top(), label.width() + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    // Drawn after the row, so the hover and press tint also covers the label and indicator.
    fillRounded(painter, bounds, radius, l.overlay);
    strokeInside(painter, bounds, radius, 1, l.border);
    // The focus mark is drawn in unscaled coordinates and does not shrink with a press.
    painter.resetTransform();
    drawFocus(painter);
}

} // namespace veltrane
