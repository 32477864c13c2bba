#pragma once

// The confirmation overlay's keyboard: Return and keypad Enter going down, repeating and going up,
// whether a modifier was held, and a cancel signal whenever anything else happens while the overlay
// waits for a confirming key: another key, a mouse press in its window, a modifier pressed, the window
// losing activation or closing, the application going to the background, the computer going to sleep.
//
// A ConfirmationInput lives on the overlay's widget and binds to that widget's window. While bound it
// watches every event of the application through one application event filter; only the overlay's
// key handler may swallow an event (a confirming key it consumed), every cancel leaves the event
// untouched, so a click still reaches its button and a key still reaches its field.
//
// A held key under X11 arrives as release and press pairs marked auto-repeat. The repeated release
// produces nothing and the repeated press is a repeated `down`, so a held confirmation is not ended
// by the key's own repeat. Main thread only.

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

class QWidget;

namespace veltrane {

class SessionLockMonitor;

// One per confirmation overlay, shared with its input: the window the input is bound to.
class ConfirmationWindowSession {
public:
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }
    // The window is the active window and the application is active.
    bool active() const;

private:
    QPointer<QWidget> window_;
};

struct ConfirmationKeyEvent {
    enum class Kind { down, up };
    Kind kind = Kind::down;
    // Auto-repeat of a held key (down only).
    bool repeated = false;
    // Shift, Ctrl, Alt or Meta was held (down only); the keypad flag is no modifier.
    bool modified = false;

    bool operator==(const ConfirmationKeyEvent&) const = default;
};

class ConfirmationInput : public QObject {
    Q_OBJECT

public:
    // True when the handler consumed the key (the window then never sees it).
    using KeyHandler = std::function<bool(const ConfirmationKeyEvent&)>;

    // `host` is the overlay's widget (the input's parent); `lock` tells of sleep (may be null).
    ConfirmationInput(QWidget* host, SessionLockMonitor* lock = nullptr);
    ~ConfirmationInput() override;

    // Replaces the session and both handlers, then binds to the host's window.
    void configure(std::shared_ptr<ConfirmationWindowSession> session, KeyHandler onKey,
                   std::function<void()> onCancel);
    // Follows the host's current window (a move to another window cancels and binds afresh).
    void bind();
    // Cancels when bound, stops watching and forgets the window.
    void unbind();
    // Unbinds and forgets the session and both handlers.
    void dismantle();

    bool monitoring() const { return monitoring_; }
    QWidget* trackedWindow() const { return trackedWindow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WindowObserver;

    void installMonitor();
    void removeMonitor();
    void cancel();
    void windowClosed();
    void windowBecameActive();
    // One event seen by the application: whether to swallow it.
    bool receive(QObject* receiver, QEvent* event);

    QPointer<QWidget> host_;
    std::shared_ptr<ConfirmationWindowSession> session_;
    KeyHandler onKey_;
    std::function<void()> onCancel_;
    QPointer<QWidget> trackedWindow_;
    WindowObserver* observer_ = nullptr;
    bool monitoring_ = false;
    bool closed_ = false;
    bool bound_ = false;
};

} // namespace veltrane
