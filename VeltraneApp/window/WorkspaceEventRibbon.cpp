/*
 * Slides event capsules in and out over a host widget as the engine's ribbon changes. The engine's
 * signal leads to follow(), which compares event ids, turns the old capsule into the leaving one,
 * builds a new one with makeCapsule() and, unless motion is reduced, starts an animation. Its
 * value goes to place(), which moves and fades both capsules from the same progress, so they
 * cross. A running slide is brought to its end before capsules are replaced or rebuilt, so that
 * its finished handler deletes the leaving capsule first.
 */
#include "VeltraneApp/window/WorkspaceEventRibbon.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/events/EventEngine.h"

namespace veltrane {
namespace {

constexpr double kTopGap = 70;
constexpr double kPadding = 14;
constexpr double kSpacing = 10;
constexpr double kFontSize = 12;
// Room around the capsule for its shadow (black at 0.2, radius 20), in points.
constexpr double kShadowRadius = 20;

// The capsule: its contents inside the padding, on the raised fill, with a soft shadow around it.
class RibbonCapsule final : public QWidget {
public:
    RibbonCapsule(QColor fill, double scale, QWidget* parent) : QWidget(parent), fill_(fill), scale_(scale) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The painted shape is the widget less half of kShadowRadius on each side; the shadow is drawn
    // in that margin. makeCapsule() adds the same amount to the padding and place() takes it off
    // the top, so the three must change together.
    QRectF pill() const {
        const double margin = workspaceLength(kShadowRadius, scale_) / 2;
        return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = pill();
        const double margin = workspaceLength(kShadowRadius, scale_) / 2;
        const int steps = std::max(1, static_cast<int>(margin));
        // Whole shapes are painted from the largest inwards, so their alphas add up towards the
        // capsule. With a margin of 10 there are 10 steps: step 9 gets 5.1 * (1 - 9/11), rounded
        // to 1, and step 1 gets 5.1 * (1 - 1/11), rounded to 5.
        for (int step = steps; step >= 1; --step) {
            const double grow = margin * step / steps;
            QPainterPath ring;
            const QRectF around = shape.adjusted(-grow, -grow, grow, grow);
            ring.addRoundedRect(around, around.height() / 2, around.height() / 2);
            painter.fillPath(ring, QColor(0, 0, 0, qRound(255 * 0.2 / steps * (1 - double(step) / (steps + 1)))));
        }
        QPainterPath capsule;
        capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.fillPath(capsule, fill_);
    }

private:
    QColor fill_;
    double scale_;
};

void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    // The effect stays attached but is switched off at full opacity, so a capsule at rest is
    // painted directly instead of through an offscreen pixmap.
    effect->setEnabled(opacity < 1);
}

} // namespace

WorkspaceEventRibbon::WorkspaceEventRibbon(EventEngine& events, QWidget* host, ColorScheme scheme,
                                           ColorSchemeContrast contrast, double scale)
    : QWidget(host), events_(events), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setObjectName(QStringLiteral("eventRibbon"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (host) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    connect(&events_, &ChangeNotifier::changed, this, &WorkspaceEventRibbon::follow);
    show();
    // The engine may already hold a ribbon, for which no further signal need come.
    follow();
}

WorkspaceEventRibbon::~WorkspaceEventRibbon() = default;

void WorkspaceEventRibbon::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    // The constructor may have started a slide before this preference arrives; jumping to the end
    // runs the finished handler, so nothing is left halfway.
    if (reduceMotion_ && animation_) animation_->setCurrentTime(animation_->duration());
}

QString WorkspaceEventRibbon::titleText() const {
    const auto* label = capsule_ ? capsule_->findChild<QLabel*>(QStringLiteral("ribbonTitle")) : nullptr;
    return label ? label->text() : QString();
}

QString WorkspaceEventRibbon::detailText() const {
    const auto* label = capsule_ ? capsule_->findChild<QLabel*>(QStringLiteral("ribbonDetail")) : nullptr;
    return label ? label->text() : QString();
}

void WorkspaceEventRibbon::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    // The capsule is made again at the new size; it does not slide for that.
    if (animation_) animation_->setCurrentTime(animation_->duration());
    delete capsule_;
    if (shown_) capsule_ = makeCapsule(*shown_);
    place(1);
}

bool WorkspaceEventRibbon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place(animation_ ? animation_->currentValue().toDouble() : 1);
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceEventRibbon::follow() {
    const auto& ribbon = events_.ribbon();
    // Same means both empty or equal ids. Returning then keeps a running slide from starting
    // again; new text under an unchanged id is not drawn.
    const bool same = ribbon.has_value() == shown_.has_value() && (!ribbon || ribbon->id == shown_->id);
    if (same) return;
    // Only the latest event shows: one still sliding finishes at once.
    if (animation_) animation_->setCurrentTime(animation_->duration());
    delete leaving_;
    leaving_ = capsule_;
    capsule_ = nullptr;
    shown_ = ribbon;
    if (shown_) capsule_ = makeCapsule(*shown_);
    // Siblings added to the host since the last event would otherwise lie over the ribbon.
    raise();
    if (reduceMotion_) {
        delete leaving_;
        place(1);
        return;
    }
    const Animation& motion = Motion::panel();
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(motion.durationMs);
    animation_->setEasingCurve(motion.curve);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toDouble()); });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        delete leaving_;
        place(1);
    });
    // Puts the new capsule above the edge before the first tick, since makeCapsule() has already
    // shown it.
    place(0);
    // The animation deletes itself once stopped; animation_ is a QPointer and then turns null,
    // which the checks elsewhere rely on.
    animation_->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* WorkspaceEventRibbon::makeCapsule(const WorkspaceEvent& event) {
    const Palette colors{scheme_, contrast_};
    auto* capsule = new RibbonCapsule(colors.raised(), scale_, this);
    capsule->setObjectName(QStringLiteral("ribbonCapsule"));
    applyWorkspaceFont(capsule, kFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, kSpacing, scale_, capsule);
    const QMarginsF padding = workspacePadding(workspaceAllEdges, kPadding, scale_) +
                              workspacePadding(workspaceAllEdges, kShadowRadius / 2, scale_);
    row->setContentsMargins(padding.toMargins());
    row->add(new SymbolImage(QStringLiteral("exclamationmark.triangle"), kFontSize, colors.caution(), scale_));
    // Titles and details are outside text: plain text, never markup.
    QLabel* title = plainTextLabel(nullptr);
    title->setObjectName(QStringLiteral("ribbonTitle"));
    title->setText(QString::fromStdString(event.title));
    title->setFont(workspaceFont(kFontSize, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale_));
    setTextColor(title, colors.caution());
    row->add(title);
    QLabel* detail = plainTextLabel(nullptr);
    detail->setObjectName(QStringLiteral("ribbonDetail"));
    detail->setText(QString::fromStdString(event.detail));
    setTextColor(detail, colors.muted());
    row->add(detail);
    for (QWidget* part : capsule->findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    capsule->resize(capsule->sizeHint());
    // A child made after its parent was shown stays hidden until it is shown itself.
    capsule->show();
    return capsule;
}

// Progress is the arrival of capsule_; leaving_ gets the rest up to 1. With a margin of 10 and a
// top gap of 70, a capsule widget 50 high travels from y = -50 to 60, which puts the painted shape
// at 70; halfway it is at 5.
void WorkspaceEventRibbon::place(double progress) {
    // In from the top edge and out to it, fading as it goes.
    const auto put = [this](QWidget* capsule, double shown) {
        if (!capsule) return;
        const QSize size(std::min(capsule->sizeHint().width(), width()), capsule->sizeHint().height());
        const double margin = workspaceLength(kShadowRadius, scale_) / 2;
        const double top = workspaceLength(kTopGap, scale_) - margin;
        const double hidden = -size.height();
        const int y = static_cast<int>(std::lround(hidden + (top - hidden) * shown));
        capsule->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
        // An easing curve that overshoots can carry the value outside 0 to 1: the position follows
        // it, the opacity must not.
        setOpacity(capsule, std::clamp(shown, 0.0, 1.0));
    };
    put(capsule_, progress);
    put(leaving_, 1 - progress);
}

} // namespace veltrane
