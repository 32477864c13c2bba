#include "VeltraneApp/ticket/OrderFocusAnchor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "VeltraneApp/platform/Published.h"

namespace veltrane {

OrderFocusAnchor::OrderFocusAnchor(const TicketPieces& pieces, WorkspaceWindowRole role, std::function<void()> focus,
                                   QWidget* host)
    : QObject(host), alive_(&pieces.changes), pieces_(pieces), role_(role),
      focus_(std::move(focus)), host_(host) {
    setObjectName(QStringLiteral("orderFocusAnchor"));
    if (host != nullptr) host->installEventFilter(this);
    connect(&pieces.changes, &ChangeNotifier::changed, this, [this] {
        bind();
        scheduleFocus();
    });
    bind();
    scheduleFocus();
}

OrderFocusAnchor::~OrderFocusAnchor() = default;

const TicketPieces* OrderFocusAnchor::liveWorkspace() const {
    return alive_ != nullptr && pieces_ ? &*pieces_ : nullptr;
}

bool OrderFocusAnchor::eligible() const {
    const TicketPieces* pieces = liveWorkspace();
    if (pieces == nullptr) return false;
    if (!pieces->orderFocus.pending() || pieces->orderFocus.target() != role_) return false;
    if (pieces->placement.preview() || pieces->router.cancelReview() || pieces->router.overlay()) return false;
    const QWidget* window = host_ != nullptr ? host_->window() : nullptr;
    return window != nullptr && host_->isVisible() && window->isActiveWindow() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void OrderFocusAnchor::scheduleFocus() {
    if (liveWorkspace() == nullptr || !eligible()) return;
    const boost::uuids::uuid token = liveWorkspace()->orderFocus.token();
    const std::uint64_t attempt = ++attempt_;
    // Behind whatever is already queued, without a timed delay: the ticket's widgets settle first.
    QMetaObject::invokeMethod(
        this,
        [this, attempt, token] {
            if (attempt != attempt_) return;
            const TicketPieces* pieces = liveWorkspace();
            if (pieces == nullptr) return;
            if (pieces->orderFocus.token() != token || !eligible()) return;
            // Cleared before focusing: whatever the focus changes, this request is served once.
            pieces->orderFocus.setPending(false);
            if (focus_) focus_();
        },
        Qt::QueuedConnection);
}

void OrderFocusAnchor::detach() {
    ++attempt_;
    if (trackedWindow_ != nullptr) trackedWindow_->removeEventFilter(this);
    trackedWindow_ = nullptr;
    focus_ = nullptr;
    if (alive_ != nullptr) disconnect(alive_.data(), nullptr, this, nullptr);
    alive_ = nullptr;
    pieces_.reset();
}

void OrderFocusAnchor::bind() {
    if (liveWorkspace() == nullptr) return;
    QWidget* window = host_ != nullptr ? host_->window() : nullptr;
    if (window == trackedWindow_) return;
    if (trackedWindow_ != nullptr) trackedWindow_->removeEventFilter(this);
    trackedWindow_ = window;
    if (window != nullptr && window != host_) window->installEventFilter(this);
}

bool OrderFocusAnchor::eventFilter(QObject* watched, QEvent* event) {
    if (liveWorkspace() == nullptr) return false;
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        if (watched == host_) {
            bind();
            scheduleFocus();
        }
        break;
    case QEvent::WindowActivate:
        if (watched == trackedWindow_) scheduleFocus();
        break;
    default:
        break;
    }
    return false;
}

} // namespace veltrane
