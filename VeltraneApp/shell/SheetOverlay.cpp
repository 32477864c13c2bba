#include "VeltraneApp/shell/SheetOverlay.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace veltrane {
namespace {

// Set on a sheet from present() until close(): the host's attached sheets need no list of their own.
constexpr char kPresentedProperty[] = "sheetPresented";

bool presented(const SheetOverlay* sheet) { return sheet->property(kPresentedProperty).toBool(); }

// The control the trader's last input went to when that input was a pointer click: a sheet a click
// opened came from there, also when that control does not take the focus on a click. A key press
// forgets it (a sheet opened from the keyboard came from the focused control).
class LastClick final : public QObject {
public:
    static LastClick& shared() {
        static LastClick* one = [] {
            auto* made = new LastClick(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *one;
    }
    QWidget* control() const { return control_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (watched->isWidgetType()) control_ = static_cast<QWidget*>(watched);
            break;
        case QEvent::KeyPress:
            control_ = nullptr;
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
    QPointer<QWidget> control_;
};

// Gives the focus back to a sheet's opener that could not take it as the sheet closed (it was
// disabled or hidden while the sheet showed, and its view brings it back a moment later): as soon as
// it can, unless the focus has moved on meanwhile. It lives on the opener and ends with the first
// change of focus.
class FocusReturn final : public QObject {
public:
    // One at a time: the sheet closed last is the one whose opener the focus goes back to.
    static void arm(QWidget* opener) {
        static QPointer<FocusReturn> pending;
        delete pending.data();
        pending = new FocusReturn(opener);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == opener_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show)) {
            // After the event has done its work: a widget still being shown or enabled takes no focus.
            QMetaObject::invokeMethod(this, [this] { tryReturn(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    explicit FocusReturn(QWidget* opener) : QObject(opener), opener_(opener), left_(QApplication::focusWidget()) {
        opener->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this] {
            moved_ = true;
            deleteLater();
        });
    }
    void tryReturn() {
        if (moved_ || !opener_ || !opener_->isVisible() || !opener_->isEnabled()) return;
        if (QApplication::focusWidget() == left_) opener_->setFocus(Qt::OtherFocusReason);
        deleteLater();
    }

    QPointer<QWidget> opener_;
    QPointer<QWidget> left_;
    bool moved_ = false;
};

// The backdrop takes the focus a click beside the panel gives it, so a screen reader can land on it:
// it is named as its panel is.
class SheetElement final : public QAccessibleWidget {
public:
    explicit SheetElement(SheetOverlay* sheet) : QAccessibleWidget(sheet, QAccessible::Client) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QWidget* panel = static_cast<SheetOverlay*>(widget())->panel();
            QAccessibleInterface* element = panel != nullptr ? QAccessible::queryAccessibleInterface(panel) : nullptr;
            return element != nullptr ? element->text(QAccessible::Name) : QString();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* sheetElement(const QString&, QObject* object) {
    if (auto* sheet = qobject_cast<SheetOverlay*>(object)) return new SheetElement(sheet);
    return nullptr;
}

} // namespace

void SheetOverlay::followClicks() {
    if (QCoreApplication::instance() != nullptr) LastClick::shared();
}

SheetOverlay::SheetOverlay(QWidget* host, QWidget* panel) : QWidget(host), panel_(panel) {
    followClicks();
    static std::once_flag named;
    std::call_once(named, [] { QAccessible::installFactory(sheetElement); });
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
    if (!presented(this)) {
        // What opened the sheet: the control just clicked (the click may have gone to a part of it),
        // else the focused one.
        QWidget* clicked = LastClick::shared().control();
        while (clicked != nullptr && !clicked->isWindow() && (clicked->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
            clicked = clicked->parentWidget();
        }
        QWidget* opener = clicked != nullptr && !clicked->isWindow() ? clicked : QApplication::focusWidget();
        opener_ = opener != nullptr && !isAncestorOf(opener) && opener != this && opener->window() == window() ? opener
                                                                                                            : nullptr;
    }
    setProperty(kPresentedProperty, true);
    if (host()) setGeometry(host()->rect());
    placePanel();
    show();
    raise();
    // Keys go to the sheet from now on, Escape included, wherever the focus was in the window.
    if (panel_ && !panel_->isAncestorOf(QApplication::focusWidget())) panel_->setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::close() {
    const bool wasPresented = presented(this);
    setProperty(kPresentedProperty, false);
    QWidget* focused = QApplication::focusWidget();
    const bool focusInside = focused == nullptr || focused == this || isAncestorOf(focused);
    hide();
    // Back to what opened the sheet, unless the focus has moved out of it on its own meanwhile.
    QWidget* opener = opener_;
    opener_ = nullptr;
    if (wasPresented && focusInside && opener != nullptr && opener->window() == window()) {
        if (opener->isVisible() && opener->isEnabled()) {
            opener->setFocus(Qt::OtherFocusReason);
        } else {
            FocusReturn::arm(opener);
        }
    }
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

// The keyboard stays in the sheet: from its last control Tab comes round to its first, and Shift+Tab
// from its first to its last. A sheet shown over this one's panel takes the keys itself, so its
// controls are not this sheet's stops.
bool SheetOverlay::focusNextPrevChild(bool next) {
    if (!panel_ || !presented(this)) return QWidget::focusNextPrevChild(next);
    std::vector<QWidget*> stops;
    QWidget* top = window();
    for (QWidget* widget = top->nextInFocusChain(); widget != nullptr && widget != top;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || widget->focusProxy() != nullptr ||
            !widget->isEnabled() || !panel_->isAncestorOf(widget) || !widget->isVisibleTo(panel_) ||
            enclosingSheet(widget) != this) {
            continue;
        }
        stops.push_back(widget);
    }
    if (stops.empty()) {
        if (!panel_->hasFocus()) panel_->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    QWidget* current = QApplication::focusWidget();
    const auto at = std::find(stops.begin(), stops.end(), current);
    std::size_t target = 0;
    if (at == stops.end()) {
        target = next ? 0 : stops.size() - 1;
    } else {
        const auto index = static_cast<std::size_t>(at - stops.begin());
        target = next ? (index + 1) % stops.size() : (index + stops.size() - 1) % stops.size();
    }
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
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
