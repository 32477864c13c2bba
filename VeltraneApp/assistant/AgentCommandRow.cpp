/*
 * Paints the whole row by hand and leaves clicking, focus and the enabled state to
 * QAbstractButton. Enter and leave events go to setHovered(), which moves highlight_ between 0 and
 * 1, at once or by animation, and asks for repaints; paintEvent() takes the background from
 * fill(), which turns that strength into an opacity. Mouse, Space and Return all end in the
 * clicked signal, which runs the action. sizeHint() and paintEvent() work out the same horizontal
 * layout separately, so a change to one needs the same change in the other.
 */
#include "VeltraneApp/assistant/AgentCommandRow.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtMath>

#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

namespace {

// Lengths at scale 1, multiplied by the text scale where they are used.
constexpr double kHorizontalPadding = 10;
constexpr double kVerticalPadding = 9;
constexpr double kSpacing = 10;
constexpr double kSymbolFrame = 16;
constexpr double kSymbolSize = 12;
constexpr double kTitleSize = 12;
constexpr double kMinimumGap = 8;
constexpr double kChevronSize = 10;
constexpr double kRadius = 6;

} // namespace

AgentCommandRow::AgentCommandRow(const QString& title, const QString& symbol, bool enabled,
                                 std::function<void()> action, ColorScheme scheme, ColorSchemeContrast contrast,
                                 double scale, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // A disabled button ignores clicks and keys itself; the action never runs then.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a row made without an action checks here and
        // ignores the click.
        if (action) action();
    });
    setRowEnabled(enabled);
}

AgentCommandRow::~AgentCommandRow() = default;

void AgentCommandRow::setRowEnabled(bool enabled) {
    if (isEnabled() == enabled) return;
    setEnabled(enabled);
    update();
}

// At half strength the text colour is used at 0.055 × 0.5 = 0.0275 opacity. A disabled row gives a
// clear fill but keeps highlight_, so one enabled again while still hovered shows its fill without
// a new enter event.
QColor AgentCommandRow::fill() const {
    if (!isEnabled() || highlight_ <= 0) return Qt::transparent;
    return withOpacity(Palette{scheme_, contrast_}.text(), kHoverOpacity * highlight_);
}

bool AgentCommandRow::animating() const {
    return animation_ != nullptr && animation_->state() == QAbstractAnimation::Running;
}

// Takes effect at the next hover change; a fade already running goes on to its end.
void AgentCommandRow::setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }

// Shared by sizeHint() and paintEvent(), so the title is measured in the font it is drawn in.
QFont AgentCommandRow::titleFont() const {
    return workspaceFont(kTitleSize, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale_);
}

QSize AgentCommandRow::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const double line = std::max(metrics.height(), workspaceLength(kSymbolSize, scale_));
    // Follows the row from left to right. At scale 1 it comes to 84 plus the title's width: 20 of
    // padding, 16 for the symbol, 10 for the chevron, three spacings of 10 and the gap of 8.
    // Rounding up keeps a fraction of a point from eliding a title that should just fit.
    const double width = 2 * kHorizontalPadding * scale_ + kSymbolFrame * scale_ + kSpacing * scale_ +
                         metrics.horizontalAdvance(text()) + kSpacing * scale_ + kMinimumGap * scale_ +
                         kSpacing * scale_ + kChevronSize * scale_;
    return QSize(qCeil(width), qCeil(line + 2 * kVerticalPadding * scale_));
}

// Leaves out the title and the gap: 66 at scale 1, 99 at scale 1.5. A layout may therefore squeeze
// the row until no title is left, while the symbol and chevron keep their room.
QSize AgentCommandRow::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return QSize(qCeil((2 * kHorizontalPadding + kSymbolFrame + kChevronSize + 2 * kSpacing) * scale_), hint.height());
}

void AgentCommandRow::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    const double target = hovered ? 1 : 0;
    const QWidget* top = window();
    const bool moves = !reduceMotion_ && top != nullptr && top->isActiveWindow();
    // A running fade is stopped before the final value is set, as its next step would overwrite
    // that value.
    if (!moves) {
        if (animation_) animation_->stop();
        highlight_ = target;
        update();
        return;
    }
    if (animation_ == nullptr) {
        animation_ = new QVariantAnimation(this);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            highlight_ = value.toDouble();
            update();
        });
    }
    const Animation& fast = Motion::fast();
    animation_->stop();
    animation_->setDuration(fast.durationMs);
    animation_->setEasingCurve(fast.curve);
    // Starting from the present strength avoids a jump when the pointer turns back midway: leaving
    // at 0.6 fades from 0.6 to 0, not from 1.
    animation_->setStartValue(highlight_);
    animation_->setEndValue(target);
    animation_->start();
}

void AgentCommandRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void AgentCommandRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void AgentCommandRow::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own; Return and Enter click too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() emits the same clicked signal as the mouse, so the action has a single way in.
        // Accepting the event keeps Return from travelling on to the parent widget, which might
        // act on it as well.
        if (isEnabled()) click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Also catches a change that did not come through setRowEnabled(), such as a parent widget being
// disabled, which changes the opacity and the fill too.
void AgentCommandRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void AgentCommandRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted below, so symbol, title, chevron and focus ring fade together
    // and need no disabled colours of their own.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    const Palette colors{scheme_, contrast_};
    const QRectF bounds = QRectF(rect());

    const QColor background = fill();
    if (background.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(bounds, kRadius * scale_, kRadius * scale_);
        painter.fillPath(path, background);
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QPen pen(withOpacity(colors.muted(), 0.6));
        pen.setWidthF(1);
        painter.setPen(pen);
        // A pen 1 wide is centred on its path. Moving the path in by 0.5 keeps the whole stroke
        // inside the widget; on the edge itself the outer half would be cut off.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kRadius * scale_, kRadius * scale_);
    }

    const QRectF content = bounds.adjusted(kHorizontalPadding * scale_, kVerticalPadding * scale_,
                                           -kHorizontalPadding * scale_, -kVerticalPadding * scale_);
    const double dpr = devicePixelRatioF();
    const double symbolSide = workspaceLength(kSymbolSize, scale_);
    const double frame = kSymbolFrame * scale_;
    const QPixmap symbol = SymbolIcons::pixmap(symbol_, colors.muted(), symbolSide, dpr);
    if (!symbol.isNull()) {
        // Centres the symbol in its frame: a side of 12 in a frame of 16 leaves 2 on the left. The
        // source rectangle is in the pixmap's own pixels, so a 24 pixel image for a ratio of 2
        // still fills 12 units. If the pixmap is null the frame stays empty and the title does not
        // move.
        const QRectF target(content.left() + (frame - symbolSide) / 2, content.center().y() - symbolSide / 2,
                            symbolSide, symbolSide);
        painter.drawPixmap(target, symbol, QRectF(symbol.rect()));
    }

    const double chevronSide = workspaceLength(kChevronSize, scale_);
    const QPixmap chevron = SymbolIcons::pixmap(QStringLiteral("chevron.right"), colors.muted(), chevronSide, dpr);
    const QRectF chevronRect(content.right() - chevronSide, content.center().y() - chevronSide / 2, chevronSide,
                             chevronSide);
    if (!chevron.isNull()) painter.drawPixmap(chevronRect, chevron, QRectF(chevron.rect()));

    const double titleLeft = content.left() + frame + kSpacing * scale_;
    // Keeps two spacings and the gap free before the chevron, as sizeHint() counts them. At scale
    // 1 with a chevron 10 wide, a row of width 200 has its title from 36 to 152.
    const double titleRight = chevronRect.left() - (2 * kSpacing + kMinimumGap) * scale_;
    const QFont font = titleFont();
    painter.setFont(font);
    painter.setPen(colors.text());
    // In a narrow row the right edge can fall left of the left one: at width 66 they are 18 and
    // 36. The width is then held at 0 instead of going negative.
    const QRectF titleRect(titleLeft, content.top(), std::max(0.0, titleRight - titleLeft), content.height());
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace veltrane
