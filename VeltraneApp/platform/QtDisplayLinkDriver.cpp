/*
 * Drives frame callbacks and a repeating tick from two independent QTimers, and turns Qt's
 * application, screen and expose notifications into one environment callback. The timers, the
 * connections and the exposure filter all hang off a single context object, so they end together
 * with the driver. The link and the repeating timer are each replaced, never doubled, when
 * installed again.
 */
#include "VeltraneApp/platform/QtDisplayLinkDriver.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace veltrane {

namespace {

// Sees window exposure on every window of the application.
class ExposureFilter final : public QObject {
public:
    explicit ExposureFilter(std::function<void(DisplayEnvironmentChange)> onChange, QObject* parent)
        : QObject(parent), onChange_(std::move(onChange)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter sees the events of objects of many kinds; the isWindowType
        // check is what makes the cast to QWindow valid.
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            const auto* window = static_cast<QWindow*>(watched);
            onChange_(window->isExposed() ? DisplayEnvironmentChange::windowShown
                                          : DisplayEnvironmentChange::windowHidden);
        }
        // Expose events are only observed: returning false lets them go on to their window, which
        // needs them to paint.
        return false;
    }

private:
    std::function<void(DisplayEnvironmentChange)> onChange_;
};

} // namespace

// The Qt objects, owned together: destroying them disconnects every callback and drops posted work.
struct QtDisplayLinkDriver::Objects {
    // Declared first, so destroyed last; its destructor deletes the timers and the filter as its
    // children, which is why the pointers below are plain.
    QObject context;  // parent and connection context of everything below
    QTimer* link = nullptr;
    QTimer* timer = nullptr;
    std::function<void(DisplayEnvironmentChange)> onChange;
};

QtDisplayLinkDriver::QtDisplayLinkDriver() : objects_(std::make_unique<Objects>()) {}

QtDisplayLinkDriver::~QtDisplayLinkDriver() = default;

std::optional<double> QtDisplayLinkDriver::mainScreenMaximumFramesPerSecond() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen there is no rate to report, so the caller gets none rather than a made-up
    // number.
    if (screen == nullptr) return std::nullopt;
    return screen->refreshRate();
}

void QtDisplayLinkDriver::installLink(FrameRateRange range, std::function<void()> onFrame) {
    // The old link goes before the range is checked, so a preferred rate that is zero, negative,
    // NaN or infinite leaves no link at all.
    removeLink();
    if (!(range.preferred > 0) || !std::isfinite(range.preferred)) return;
    auto* link = new QTimer(&objects_->context);
    link->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds, rounded: 60 frames per second gives 16.67, so 17 ms, and 144 gives 6.94,
    // so 7 ms. The floor of 1 matters above 2000 per second, where rounding reaches 0 and a zero
    // interval would fire on every turn of the event loop.
    link->setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / range.preferred))));
    QObject::connect(link, &QTimer::timeout, &objects_->context, std::move(onFrame));
    link->start();
    objects_->link = link;
}

void QtDisplayLinkDriver::removeLink() {
    delete objects_->link;
    objects_->link = nullptr;
}

bool QtDisplayLinkDriver::hasLink() const { return objects_->link != nullptr; }

int QtDisplayLinkDriver::linkIntervalMilliseconds() const {
    return objects_->link != nullptr ? objects_->link->interval() : 0;
}

void QtDisplayLinkDriver::startRepeatingTimer(double intervalSeconds, std::function<void()> onTick) {
    delete objects_->timer;
    auto* timer = new QTimer(&objects_->context);
    timer->setTimerType(Qt::PreciseTimer);
    // Seconds to whole milliseconds: 0.25 becomes 250, and anything that rounds below 1 is raised
    // to 1.
    timer->setInterval(std::max(1, static_cast<int>(std::lround(intervalSeconds * 1000.0))));
    QObject::connect(timer, &QTimer::timeout, &objects_->context, std::move(onTick));
    timer->start();
    objects_->timer = timer;
}

void QtDisplayLinkDriver::observeEnvironment(std::function<void(DisplayEnvironmentChange)> onChange) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) return;
    objects_->onChange = std::move(onChange);
    auto* context = &objects_->context;
    // The lambdas keep this raw pointer; it stays valid because Objects is on the heap and their
    // connections end with the context inside it.
    auto* objects = objects_.get();
    const auto screensChanged = [objects] { objects->onChange(DisplayEnvironmentChange::screensChanged); };
    const auto watchScreen = [context, screensChanged](QScreen* screen) {
        QObject::connect(screen, &QScreen::refreshRateChanged, context, screensChanged);
        QObject::connect(screen, &QScreen::geometryChanged, context, screensChanged);
    };
    QObject::connect(application, &QGuiApplication::applicationStateChanged, context,
                     [objects](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             objects->onChange(DisplayEnvironmentChange::applicationActivated);
                         }
                     });
    QObject::connect(application, &QGuiApplication::screenAdded, context, [screensChanged, watchScreen](QScreen* screen) {
        // A new screen is watched before it is reported, so its later rate and geometry changes
        // are followed as well.
        watchScreen(screen);
        screensChanged();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, context, screensChanged);
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, context, screensChanged);
    // screenAdded tells only of screens that come later; those already present are connected here.
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    // The filter takes its own copy of the callback, so `onChange` has to be stored before this
    // line.
    application->installEventFilter(new ExposureFilter(objects_->onChange, context));
}

void QtDisplayLinkDriver::post(std::function<void()> work) {
    // Queued even when called on the context's own thread: the work runs in a later turn of the
    // loop, never inside this call.
    QMetaObject::invokeMethod(&objects_->context, std::move(work), Qt::QueuedConnection);
}

} // namespace veltrane
