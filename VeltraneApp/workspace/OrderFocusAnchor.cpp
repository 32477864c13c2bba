/*
 * Gives the order ticket keyboard focus when the workspace asks for it. A workspace change, or the
 * host being shown, reparented or its window activated, leads to scheduleFocus, which checks
 * eligibility, queues a call and checks again there before clearing the request and running the
 * callback. The attempt counter and the request token keep outdated calls from acting.
 */
#include "VeltraneApp/workspace/OrderFocusAnchor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane {

OrderFocusAnchor::OrderFocusAnchor(Workspace& workspace, WorkspaceWindowRole role, std::function<void()> focus,
                                   QWidget* host)
    : QObject(host), workspace_(&workspace), role_(role), focus_(std::move(focus)), host_(host) {
    setObjectName(QStringLiteral("orderFocusAnchor"));
    if (host != nullptr) host->installEventFilter(this);
    connect(&workspace, &ChangeNotifier::changed, this, [this] {
        bind();
        scheduleFocus();
    });
    bind();
    scheduleFocus();
}

OrderFocusAnchor::~OrderFocusAnchor() = default;

bool OrderFocusAnchor::eligible() const {
    const Workspace* workspace = workspace_.data();
    if (workspace == nullptr) return false;
    // The request names one window role, so an anchor in another window leaves it pending for the
    // one it addresses.
    if (!workspace->orderFocusPending() || workspace->orderFocusTarget() != role_) return false;
    if (workspace->preview() || workspace->cancelReview() || workspace->overlay()) return false;
    const QWidget* window = host_ != nullptr ? host_->window() : nullptr;
    return window != nullptr && host_->isVisible() && window->isActiveWindow() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void OrderFocusAnchor::scheduleFocus() {
    if (workspace_ == nullptr || !eligible()) return;
    const boost::uuids::uuid token = workspace_->orderFocusToken();
    // The newest attempt wins: with attempts 4 and 5 both queued, 4 finds the counter at 5 and
    // returns, so one burst of changes focuses once.
    const std::uint64_t attempt = ++attempt_;
    // Behind whatever is already queued, without a timed delay: the ticket's widgets settle first.
    QMetaObject::invokeMethod(
        this,
        [this, attempt, token] {
            if (attempt != attempt_) return;
            Workspace* workspace = workspace_.data();
            if (workspace == nullptr) return;
            // Between queuing and running, a newer request may have replaced this one, or an
            // overlay may have opened or the window lost activation.
            if (workspace->orderFocusToken() != token || !eligible()) return;
            // Cleared before focusing: whatever the focus changes, this request is served once.
            workspace->setOrderFocusPending(false);
            if (focus_) focus_();
        },
        Qt::QueuedConnection);
}

void OrderFocusAnchor::detach() {
    // Retires a call still in the queue, which would otherwise find its number current.
    ++attempt_;
    if (trackedWindow_ != nullptr) trackedWindow_->removeEventFilter(this);
    trackedWindow_ = nullptr;
    focus_ = nullptr;
    if (workspace_ != nullptr) disconnect(workspace_.data(), nullptr, this, nullptr);
    workspace_ = nullptr;
}

void OrderFocusAnchor::bind() {
    if (workspace_ == nullptr) return;
    QWidget* window = host_ != nullptr ? host_->window() : nullptr;
    // Runs on every workspace change, so an unchanged window returns here without touching the
    // filters.
    if (window == trackedWindow_) return;
    if (trackedWindow_ != nullptr) trackedWindow_->removeEventFilter(this);
    trackedWindow_ = window;
    if (window != nullptr && window != host_) window->installEventFilter(this);
}

bool OrderFocusAnchor::eventFilter(QObject* watched, QEvent* event) {
    if (workspace_ == nullptr) return false;
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        if (watched == host_) {
            // A new parent can mean a new window, so the window is tracked again before
            // eligibility is judged.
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
    // False lets the event go on to its widget; the anchor only watches.
    return false;
}

} // namespace veltrane
