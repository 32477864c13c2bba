#pragma once

// Keeps one trading window's frame across launches. Attached to a top-level window before it is first
// shown, it places the window at its stored frame fitted to the screens that exist now (or fits the
// window's own frame), then stores the frame once moves and resizes have been quiet for 0.18 s, at
// once when the window becomes active, closes or the application quits, and refits the window when the
// screens change. The quick-execution window is also recorded open while shown and closed when the
// user closes it (not when the application quits).
//
// The frames kept are the windows' content rectangles in points, y growing upwards from the bottom of
// the primary screen (the stored form); the window system's decorations are left to it. Under native
// Wayland, where the compositor places windows, only sizes are restored. A full-screen or minimised
// window is neither moved nor stored. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/shell/PersistedWindowFrame.h"

class QRect;
class QScreen;
class QWidget;

namespace veltrane {

class Clock;
class SettingsStore;
class TaskHandle;

// From the window system's coordinates (y downwards from the virtual desktop's top) to the stored
// ones (y upwards from the bottom of the primary screen, whose top edge in the window system's
// coordinates is `primaryTop` and whose height is `primaryHeight`), and back: the same reflection.
WindowRect flippedRect(const WindowRect& rect, double primaryTop, double primaryHeight);

class WindowPersistence : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kQuietPeriod{180};

    // Keeps `window`'s frame under `name` in `store`. The debounce sleeps on `clock` in tasks on
    // `main` (the main thread's executor).
    WindowPersistence(QWidget* window, SettingsStore& store, std::string name, WorkspaceWindowRole role,
                      std::shared_ptr<Clock> clock, boost::asio::any_io_executor main);
    ~WindowPersistence() override;
    WindowPersistence(const WindowPersistence&) = delete;
    WindowPersistence& operator=(const WindowPersistence&) = delete;

    // Places the window (stored frame, else its own, fitted to the screens). Call before it is shown.
    void restore();
    // Stores the window's frame now unless it is full screen or minimised (and unless unchanged).
    void save();

    const std::string& name() const { return name_; }
    WorkspaceWindowRole role() const { return role_; }
    // Whether a debounced save is waiting.
    bool savePending() const;

    // The screens' usable areas and the window's frame, in the stored coordinates.
    static std::vector<WindowRect> screenFrames();
    WindowRect currentFrame() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    void closed();
    void terminate();
    void screensChanged();
    void watchScreen(QScreen* screen);
    void place(const WindowRect& frame);
    bool placesPositions() const;

    QPointer<QWidget> window_;
    SettingsStore& store_;
    std::string name_;
    WorkspaceWindowRole role_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    std::unique_ptr<TaskHandle> saveTask_;
};

} // namespace veltrane
