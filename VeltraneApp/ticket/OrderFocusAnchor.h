#pragma once

// Serves the workspace's order-focus request in one order ticket. The anchor lives on the ticket's
// widget and follows that widget's window. Whenever the workspace changes, the widget moves into a
// window or its window becomes active, it looks at the request: when it is pending, aimed at this
// ticket's window role, nothing is reviewed or presented over the workspace, and the window is the
// active window of an active application, one attempt is queued behind the events already waiting.
// The attempt looks again (a newer request or a changed state makes it do nothing), clears the
// pending flag and then runs the ticket's focus action, so a request is served at most once.
// Draws nothing and takes no input. Main thread only.

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPointer>

#include "VeltraneApp/shell/PersistedWindowFrame.h"

class QWidget;

namespace veltrane {

class TicketWorkspace;

class OrderFocusAnchor : public QObject {
    Q_OBJECT

public:
    // `host` is the ticket's widget (the anchor's parent); `focus` moves the keyboard focus into it.
    OrderFocusAnchor(TicketWorkspace& workspace, WorkspaceWindowRole role, std::function<void()> focus, QWidget* host);
    ~OrderFocusAnchor() override;

    WorkspaceWindowRole role() const { return role_; }
    // May this ticket serve the workspace's request now.
    bool eligible() const;
    // Queues one focus attempt when the request is eligible; a queued older attempt is dropped.
    void scheduleFocus();
    // Stops serving: drops the queued attempt and forgets the window, the workspace and the action.
    void detach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the host's current window.
    void bind();
    // The workspace while it lives; null once it is gone or the anchor detached.
    TicketWorkspace* liveWorkspace() const;

    // The workspace's own object, watched so that `workspace_` is used only while it lives.
    QPointer<QObject> alive_;
    TicketWorkspace* workspace_ = nullptr;
    WorkspaceWindowRole role_;
    std::function<void()> focus_;
    QPointer<QWidget> host_;
    QPointer<QWidget> trackedWindow_;
    // Identifies the queued attempt; a newer one (or detach) makes an older one do nothing.
    std::uint64_t attempt_ = 0;
};

} // namespace veltrane
