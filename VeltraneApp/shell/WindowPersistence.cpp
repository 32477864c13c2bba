/*
 * Turns window events and screen changes into placements and saves of one window's frame. Every
 * frame passes through the same vertical flip, on the way in by currentFrame and screenFrames and
 * on the way out by place. Moves and resizes go through changed, which restarts a delayed save,
 * while showing, activating, closing and quitting call save directly. A refit after a screen
 * change moves the window, and the resulting event leads back into the delayed save.
 */
#include "VeltraneApp/shell/WindowPersistence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

namespace {

// Both stay zero when there is no primary screen; flipping then just negates the bottom edge.
struct PrimaryEdge {
    double top = 0;
    double height = 0;
};

PrimaryEdge primaryEdge() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) return {};
    const QRect geometry = primary->geometry();
    return {static_cast<double>(geometry.y()), static_cast<double>(geometry.height())};
}

WindowRect rectOf(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

// The pointer is null once the window has been destroyed, so callers can pass the guarded pointer
// unchecked.
bool settledForStoring(const QWidget* window) {
    return window != nullptr && !window->isFullScreen() && !window->isMinimized();
}

} // namespace

// With a primary screen at top 0 and height 1080, a rectangle at y 100 and height 600 gets y 1080
// - 700 = 380; applying it again gives 1080 - 980 = 100.
WindowRect flippedRect(const WindowRect& rect, double primaryTop, double primaryHeight) {
    return {rect.x, primaryTop + primaryHeight - (rect.y + rect.height), rect.width, rect.height};
}

WindowPersistence::WindowPersistence(QWidget* window, SettingsStore& store, std::string name,
                                     WorkspaceWindowRole role, std::shared_ptr<Clock> clock,
                                     boost::asio::any_io_executor main)
    : QObject(window), window_(window), store_(store), name_(std::move(name)), role_(role), clock_(std::move(clock)),
      main_(std::move(main)), saveTask_(std::make_unique<TaskHandle>()) {
    window->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPersistence::terminate);
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application != nullptr) {
        connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watchScreen(screen);
            screensChanged();
        });
        connect(application, &QGuiApplication::screenRemoved, this, &WindowPersistence::screensChanged);
        connect(application, &QGuiApplication::primaryScreenChanged, this, &WindowPersistence::screensChanged);
        // Screens present from the start emit no screenAdded, so they are connected here.
        for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    }
}

WindowPersistence::~WindowPersistence() { saveTask_->cancel(); }

void WindowPersistence::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, &WindowPersistence::screensChanged);
}

std::vector<WindowRect> WindowPersistence::screenFrames() {
    const PrimaryEdge edge = primaryEdge();
    std::vector<WindowRect> frames;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The usable area is flipped about the primary screen's full geometry, as window frames
        // are, so the two stay comparable.
        frames.push_back(flippedRect(rectOf(screen->availableGeometry()), edge.top, edge.height));
    }
    return frames;
}

WindowRect WindowPersistence::currentFrame() const {
    const PrimaryEdge edge = primaryEdge();
    return flippedRect(rectOf(window_->geometry()), edge.top, edge.height);
}

bool WindowPersistence::placesPositions() const {
    // The compositor of a native Wayland session places windows itself.
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

void WindowPersistence::place(const WindowRect& frame) {
    const PrimaryEdge edge = primaryEdge();
    const WindowRect target = flippedRect(frame, edge.top, edge.height);
    // Rounding comes after the flip, since the stored values are doubles and the widget takes
    // whole units.
    const QRect rect(qRound(target.x), qRound(target.y), qRound(target.width), qRound(target.height));
    if (placesPositions()) {
        window_->setGeometry(rect);
    } else {
        window_->resize(rect.size());
    }
}

// When no target comes back, the window keeps the geometry it has.
void WindowPersistence::restore() {
    if (!window_ || window_->isFullScreen()) return;
    const auto screens = screenFrames();
    if (const auto target = attachedWindowFrame(storedWindowFrame(store_, name_), currentFrame(), screens,
                                                minimumContentSize(role_))) {
        place(*target);
    }
}

void WindowPersistence::save() {
    if (!settledForStoring(window_)) return;
    storeWindowFrame(store_, name_, currentFrame());
}

bool WindowPersistence::savePending() const { return !saveTask_->isFinished(); }

void WindowPersistence::changed() {
    // Cancelling first restarts the wait: moves at 0, 100 and 150 ms lead to one save at about 330
    // ms.
    saveTask_->cancel();
    // The object may be gone when the sleep ends, so the task holds a guarded pointer and checks
    // it before saving.
    QPointer<WindowPersistence> self(this);
    *saveTask_ = TaskHandle::spawn(main_, [self, clock = clock_]() -> Task<void> {
        // A cancelled wait ends the task here, saving nothing.
        co_await clock->sleep(kQuietPeriod);
        if (self) self->save();
    });
}

void WindowPersistence::closed() {
    // The save below makes the waiting one redundant.
    saveTask_->cancel();
    save();
    recordWindowClosed(store_, name_, role_);
}

void WindowPersistence::terminate() {
    WorkspaceApplicationLifecycle::setTerminating(true);
    save();
}

void WindowPersistence::screensChanged() {
    if (!settledForStoring(window_) || !window_->isVisible()) return;
    const WindowRect current = currentFrame();
    // The refit starts from where the window is now, not from the stored frame, and an equal
    // result causes no move.
    const auto fitted = PersistedWindowFrame::fromRect(current).fitted(screenFrames(), minimumContentSize(role_));
    // The move or resize that follows is stored by the debounced save.
    if (fitted && *fitted != current) place(*fitted);
}

bool WindowPersistence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Placing the window before it is shown starts no delayed save.
            if (window_->isVisible()) changed();
            break;
        case QEvent::Show:
            recordWindowAttached(store_, name_, role_);
            // This stores the frame the window is shown with, including one placed while it was
            // hidden.
            save();
            break;
        case QEvent::WindowActivate:
            save();
            break;
        case QEvent::Close:
            // A close the window refuses is not a close; the event is seen here before the window's
            // own handler, so only a close that is already refused is skipped.
            if (event->isAccepted()) closed();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}

} // namespace veltrane
