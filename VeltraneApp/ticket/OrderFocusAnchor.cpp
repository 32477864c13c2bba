/*
 * Serves a focus request in two stages: a trigger first checks the request and queues an attempt,
 * and the attempt checks everything again before it runs the focus action. Workspace changes, the
 * host's parent-change and show events and the tracked window's activation all lead to the same
 * scheduling step. The attempt number, the request's token and the pending flag together decide
 * whether a queued attempt still counts.
 */
#include "VeltraneApp/ticket/OrderFocusAnchor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/TicketWorkspace.h"

namespace veltrane {

OrderFocusAnchor::OrderFocusAnchor(TicketWorkspace& workspace, WorkspaceWindowRole role, std::function<void()> focus,
                                   QWidget* host)
    : QObject(host), alive_(&workspace.workspaceChanges()), workspace_(&workspace), role_(role),
      focus_(std::move(focus)), host_(host) {
    setObjectName(QStringLiteral("orderFocusAnchor"));
    if (host != nullptr) host->installEventFilter(this);
    connect(&workspace.workspaceChanges(), &ChangeNotifier::changed, this, [this] {
        bind();
        scheduleFocus();
    });
    bind();
    // A request may already be pending when the ticket is created, so the first look cannot wait
    // for the next change.
    scheduleFocus();
}

OrderFocusAnchor::~OrderFocusAnchor() = default;

// alive_ empties itself when the workspace's notifier is destroyed, while workspace_ would keep
// the old address, so workspace_ must be read through here.
TicketWorkspace* OrderFocusAnchor::liveWorkspace() const { return alive_ != nullptr ? workspace_ : nullptr; }

bool OrderFocusAnchor::eligible() const {
    const TicketWorkspace* workspace = liveWorkspace();
    if (workspace == nullptr) return false;
    if (!workspace->orderFocusPending() || workspace->orderFocusTarget() != role_) return false;
    if (workspace->placement().preview() || workspace->cancelReview() || workspace->overlay()) return false;
    const QWidget* window = host_ != nullptr ? host_->window() : nullptr;
    return window != nullptr && host_->isVisible() && window->isActiveWindow() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void OrderFocusAnchor::scheduleFocus() {
    if (liveWorkspace() == nullptr || !eligible()) return;
    const boost::uuids::uuid token = liveWorkspace()->orderFocusToken();
    // With attempts 4 and 5 both queued, 4 finds attempt_ at 5 and returns, so only the newest can
    // focus.
    const std::uint64_t attempt = ++attempt_;
    // Behind whatever is already queued, without a timed delay: the ticket's widgets settle first.
    QMetaObject::invokeMethod(
        this,
        [this, attempt, token] {
            if (attempt != attempt_) return;
            TicketWorkspace* workspace = liveWorkspace();
            if (workspace == nullptr) return;
            if (workspace->orderFocusToken() != token || !eligible()) return;
            // Cleared before focusing: whatever the focus changes, this request is served once.
            workspace->setOrderFocusPending(false);
            if (focus_) focus_();
        },
        Qt::QueuedConnection);
}

void OrderFocusAnchor::detach() {
    // Makes an attempt still in the queue stop at its first check.
    ++attempt_;
    if (trackedWindow_ != nullptr) trackedWindow_->removeEventFilter(this);
    trackedWindow_ = nullptr;
    focus_ = nullptr;
    // Must come before alive_ is cleared, because the notifier is reached through it.
    if (alive_ != nullptr) disconnect(alive_.data(), nullptr, this, nullptr);
    alive_ = nullptr;
    workspace_ = nullptr;
}

void OrderFocusAnchor::bind() {
    if (liveWorkspace() == nullptr) return;
    QWidget* window = host_ != nullptr ? host_->window() : nullptr;
    // Each workspace change calls bind, so the usual case, an unchanged window, ends here.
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
    // The filter only observes: false lets the host and its window handle the event as usual.
    return false;
}

} // namespace veltrane
