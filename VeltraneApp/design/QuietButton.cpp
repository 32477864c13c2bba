#include "VeltraneApp/design/QuietButton.h"

#include "VeltraneApp/design/SegmentAccessible.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace veltrane {
namespace {

constexpr double horizontalPadding = 10;
constexpr double verticalPadding = 7;
constexpr double minimumHeightPoints = 28;

// The look as drawn. An owner that fades the button with an opacity effect of its own keeps that fade
// alone: the two would multiply into an unreadable label.
QuietButton::Look shownLook(const QuietButton& button) {
    return QuietButton::lookFor(button.selected(), button.isDown(), button.colors(),
                                button.isEnabled() || button.graphicsEffect() != nullptr);
}

} // namespace

QuietButton::QuietButton(const QString& text, bool selected, ColorScheme scheme, ColorSchemeContrast contrast,
                         double scale, QWidget* parent)
    : StyledButton(text, scheme, contrast, scale, parent), selected_(selected) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    finishSetup();
    QObject::connect(this, &QPushButton::pressed, this, [this] { styleLabel(); });
    QObject::connect(this, &QPushButton::released, this, [this] { styleLabel(); });
}

void QuietButton::setLabel(QWidget* label) {
    if (label_ == label) {
        return;
    }
    delete label_;
    label_ = label;
    if (label_) {
        label_->setParent(this);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        label_->installEventFilter(this);
        label_->show();
    }
    styleLabel();
    updateGeometry();
    update();
}

void QuietButton::styleLabel() {
    if (!label_) {
        return;
    }
    const Look l = shownLook(*this);
    label_->setFont(labelFont());
    // The pressed fade goes into the label's colour rather than an opacity effect: an owner may fade
    // the whole button with an effect of its own, and effects do not nest.
    const QColor colour = withOpacity(l.label, l.opacity);
    QPalette colours = label_->palette();
    // Inside a button, text draws with the button-text role; the others cover parts that pick theirs.
    for (const auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        colours.setColor(role, colour);
    }
    label_->setPalette(colours);
    label_->setGeometry(labelRect());
}

QRect QuietButton::labelRect() const {
    const double s = textScale();
    const int horizontal = qRound(workspaceLength(horizontalPadding, s));
    const int vertical = qRound(workspaceLength(verticalPadding, s));
    return rect().adjusted(horizontal, vertical, -horizontal, -vertical);
}

void QuietButton::scaleChanged() { styleLabel(); }

void QuietButton::colorsChanged() { styleLabel(); }

void QuietButton::resizeEvent(QResizeEvent* event) {
    StyledButton::resizeEvent(event);
    if (label_) {
        label_->setGeometry(labelRect());
    }
}

bool QuietButton::eventFilter(QObject* watched, QEvent* event) {
    // A label whose content changed size changes the button's.
    if (watched == label_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return StyledButton::eventFilter(watched, event);
}

void QuietButton::changeEvent(QEvent* event) {
    StyledButton::changeEvent(event);
    // The label carries the faded colour itself.
    if (event->type() == QEvent::EnabledChange) styleLabel();
}

void QuietButton::setSelected(bool selected) {
    // Owners pass the selection at every refresh: the same one again neither lays the window out anew
    // nor draws the button again.
    if (selected == selected_) return;
    selected_ = selected;
    // A segment of a choice tells assistive technology which one is chosen.
    setSegmentChosen(this, selected);
    finishSetup();
    update();
}

QuietButton::Look QuietButton::lookFor(bool selected, bool pressed, const Palette& colors, bool enabled) {
    // Disabled fades like the secondary buttons do; the selected fill keeps its place, so a locked
    // choice still shows which side it holds.
    return Look{12,
                selected ? WorkspaceFontWeight::semibold : WorkspaceFontWeight::medium,
                selected ? colors.text() : colors.muted(),
                selected ? withOpacity(colors.text(), 0.07) : QColor(Qt::transparent),
                6,
                (pressed ? 0.6 : 1.0) * (enabled ? 1.0 : 0.45)};
}

QFont QuietButton::labelFont() const {
    const Look l = shownLook(*this);
    return workspaceFont(l.fontSize, l.weight, WorkspaceFontDesign::default_, textScale());
}

QSizeF QuietButton::idealSize() const {
    const QSizeF label = label_ ? QSizeF(label_->sizeHint()) : labelSize();
    const double s = textScale();
    // A label of its own is placed inside whole-pixel paddings (labelRect()): the button leaves room for
    // those, or at 150 % the two half pixels cut a pixel off the label.
    const double horizontal = label_ ? qRound(workspaceLength(horizontalPadding, s)) : workspaceLength(horizontalPadding, s);
    const double vertical = label_ ? qRound(workspaceLength(verticalPadding, s)) : workspaceLength(verticalPadding, s);
    return QSizeF(label.width() + 2 * horizontal,
                  std::max(label.height() + 2 * vertical, workspaceLength(minimumHeightPoints, s)));
}

void QuietButton::paintEvent(QPaintEvent*) {
    const Look l = shownLook(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, l.radius, l.fill);
    painter.setFont(labelFont());
    painter.setPen(l.label);
    if (!label_) {
        painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    painter.setOpacity(1);
    drawFocus(painter);
}

} // namespace veltrane
