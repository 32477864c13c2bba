#include "shell/SheetOverlay.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace veltrane {
namespace {

// Set on a sheet from present() until close(): the host's attached sheets need no list of their own.
constexpr char kPresentedProperty[] = "sheetPresented";

bool presented(const SheetOverlay* sheet) { return sheet->property(kPresentedProperty).toBool(); }

} // namespace

SheetOverlay::SheetOverlay(QWidget* host, QWidget* panel) : QWidget(host), panel_(panel) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    if (panel_) {
        panel_->setParent(this);
        if (panel_->focusPolicy() == Qt::NoFocus) panel_->setFocusPolicy(Qt::ClickFocus);
        panel_->installEventFilter(this);
    }
    if (host) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    hide();
}

SheetOverlay::~SheetOverlay() = default;

void SheetOverlay::present() {
    setProperty(kPresentedProperty, true);
    if (host()) setGeometry(host()->rect());
    placePanel();
    show();
    raise();
    // Keys go to the sheet from now on, Escape included, wherever the focus was in the window.
    if (panel_ && !panel_->isAncestorOf(QApplication::focusWidget())) panel_->setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::close() {
    setProperty(kPresentedProperty, false);
    hide();
}

QRect SheetOverlay::panelGeometry() const { return panel_ ? panel_->geometry() : QRect(); }

SheetOverlay* SheetOverlay::attachedSheet(const QWidget* host) {
    if (!host) return nullptr;
    const QObjectList& children = host->children();
    // The last presented sheet lies on top.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        auto* sheet = qobject_cast<SheetOverlay*>(*child);
        if (sheet && presented(sheet) && sheet->isVisibleTo(const_cast<QWidget*>(host))) return sheet;
    }
    return nullptr;
}

SheetOverlay* SheetOverlay::enclosingSheet(const QWidget* widget) {
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (auto* sheet = qobject_cast<const SheetOverlay*>(current)) return const_cast<SheetOverlay*>(sheet);
    }
    return nullptr;
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host() && event->type() == QEvent::Resize) setGeometry(host()->rect());
    if (watched == panel_ && event->type() == QEvent::LayoutRequest) placePanel();
    // The soft edge around the panel is the backdrop's: drawn again wherever the panel now is.
    if (watched == panel_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) update();
    return QWidget::eventFilter(watched, event);
}

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kBackdropOpacity)));
    if (!panel_) return;
    // A soft edge around the panel, so it stands off a dimmed backdrop of any colour.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(panelGeometry());
    for (int step = 1; step <= 8; ++step) {
        QPainterPath ring;
        ring.addRoundedRect(panel.adjusted(-step, -step + 2, step, step + 2), 10 + step, 10 + step);
        painter.fillPath(ring, QColor(0, 0, 0, 10 - step));
    }
}

void SheetOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The backdrop takes every click that reaches it, so nothing beneath the sheet sees one.
void SheetOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SheetOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void SheetOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanel();
}

void SheetOverlay::placePanel() {
    if (!panel_) return;
    const QSize hint = panel_->sizeHint()
                           .expandedTo(panel_->minimumSizeHint())
                           .expandedTo(panel_->minimumSize())
                           .boundedTo(panel_->maximumSize());
    const QSize size(std::min(hint.width(), width()), std::min(hint.height(), height()));
    const QRect before = panel_->geometry();
    panel_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    // The soft edge is the backdrop's: it is drawn again around the panel's new place, and the old one
    // is painted over (the toolkit repaints only the area the panel left, not the edge around it).
    if (panel_->geometry() != before) update();
}

} // namespace veltrane
