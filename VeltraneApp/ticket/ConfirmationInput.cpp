#include "VeltraneApp/ticket/ConfirmationInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "VeltraneApp/platform/SessionLockMonitor.h"

namespace veltrane {

namespace {

constexpr Qt::KeyboardModifiers kBlockedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The modifier a key is, or none for an ordinary key.
Qt::KeyboardModifiers modifierOf(int key) {
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

// Keys that only change the modifier state without being one of the blocked four.
bool isOtherModifierKey(int key) {
    switch (key) {
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

bool isConfirmingKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool isMousePress(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

} // namespace

bool ConfirmationWindowSession::active() const {
    return window_ != nullptr && window_->isActiveWindow() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Watches the tracked window's activation and closing, apart from the application-wide monitor, so
// that the window's own notifications keep coming while the monitor is removed.
class ConfirmationInput::WindowObserver final : public QObject {
public:
    WindowObserver(ConfirmationInput& input, QWidget* window) : QObject(&input), input_(input), window_(window) {
        window->installEventFilter(this);
    }
    ~WindowObserver() override {
        if (window_ != nullptr) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
        case QEvent::WindowDeactivate: input_.cancel(); break;
        case QEvent::Close:
        case QEvent::Hide: input_.windowClosed(); break;
        case QEvent::WindowActivate: input_.windowBecameActive(); break;
        default: break;
        }
        return false;
    }

private:
    ConfirmationInput& input_;
    QPointer<QWidget> window_;
};

ConfirmationInput::ConfirmationInput(QWidget* host, SessionLockMonitor* lock) : QObject(host), host_(host) {
    setObjectName(QStringLiteral("confirmationInput"));
    if (host != nullptr) host->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && bound_) cancel();
    });
    if (lock != nullptr) {
        connect(lock, &SessionLockMonitor::willSleep, this, [this] {
            if (bound_) cancel();
        });
    }
}

ConfirmationInput::~ConfirmationInput() { removeMonitor(); }

void ConfirmationInput::configure(std::shared_ptr<ConfirmationWindowSession> session, KeyHandler onKey,
                                  std::function<void()> onCancel) {
    session_ = std::move(session);
    onKey_ = std::move(onKey);
    onCancel_ = std::move(onCancel);
    bind();
}

void ConfirmationInput::bind() {
    QWidget* window = host_ != nullptr && host_->isVisible() ? host_->window() : nullptr;
    if (window == trackedWindow_ && bound_ == (window != nullptr)) {
        if (session_) session_->setWindow(window);
        return;
    }
    unbind();
    trackedWindow_ = window;
    bound_ = window != nullptr;
    if (session_) session_->setWindow(window);
    closed_ = false;
    if (window == nullptr) return;
    observer_ = new WindowObserver(*this, window);
    installMonitor();
}

void ConfirmationInput::unbind() {
    if (bound_) cancel();
    removeMonitor();
    delete observer_;
    observer_ = nullptr;
    if (session_) session_->setWindow(nullptr);
    trackedWindow_ = nullptr;
    bound_ = false;
}

void ConfirmationInput::dismantle() {
    unbind();
    session_.reset();
    onKey_ = nullptr;
    onCancel_ = nullptr;
}

void ConfirmationInput::installMonitor() {
    if (monitoring_ || closed_ || !bound_) return;
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void ConfirmationInput::removeMonitor() {
    if (!monitoring_) return;
    qApp->removeEventFilter(this);
    monitoring_ = false;
}

void ConfirmationInput::cancel() {
    if (onCancel_) onCancel_();
}

void ConfirmationInput::windowClosed() {
    closed_ = true;
    cancel();
    removeMonitor();
}

void ConfirmationInput::windowBecameActive() {
    closed_ = false;
    installMonitor();
}

bool ConfirmationInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && watched != qApp) {
        const QEvent::Type type = event->type();
        // The host moved into (or out of) a window: follow it.
        if (type == QEvent::ParentChange || type == QEvent::Show || type == QEvent::Hide) {
            if (type == QEvent::Hide) {
                unbind();
            } else {
                bind();
            }
        }
    }
    if (!monitoring_) return false;
    return receive(watched, event);
}

bool ConfirmationInput::receive(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (!key && !isMousePress(type)) return false;
    // Input reaches the window first and then its widgets; it is judged once, at the window.
    if (!receiver->isWindowType()) return false;
    if (trackedWindow_ == nullptr) return false;
    auto* window = static_cast<QWindow*>(receiver);

    if (key) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const bool press = type == QEvent::KeyPress;
        // Under X11 a held key sends release and press pairs marked auto-repeat: the repeated release
        // is no release at all, so it neither ends a held confirmation nor counts as a modifier change.
        if (!press && keyEvent->isAutoRepeat()) return false;
        const int code = keyEvent->key();
        const Qt::KeyboardModifiers modifier = modifierOf(code);
        if (modifier != Qt::NoModifier || isOtherModifierKey(code)) {
            // A modifier change, from any window: the flags as they stand after the change.
            Qt::KeyboardModifiers flags = keyEvent->modifiers();
            flags = press ? (flags | modifier) : (flags & ~modifier);
            if (session_ && session_->active() && (flags & kBlockedModifiers)) cancel();
            return false;
        }
        if (window != trackedWindow_->windowHandle()) return false;
        if (isConfirmingKey(code)) {
            if (!session_ || !session_->active()) {
                cancel();
                return false;
            }
            if (!onKey_) return false;
            ConfirmationKeyEvent confirming;
            if (press) {
                confirming.kind = ConfirmationKeyEvent::Kind::down;
                confirming.repeated = keyEvent->isAutoRepeat();
                confirming.modified = (keyEvent->modifiers() & kBlockedModifiers) != Qt::NoModifier;
            } else {
                confirming.kind = ConfirmationKeyEvent::Kind::up;
            }
            return onKey_(confirming);
        }
        if (press) cancel();
        return false;
    }

    if (window != trackedWindow_->windowHandle()) return false;
    cancel();
    return false;
}

} // namespace veltrane
