#pragma once

// The quick-execution window ("execution"): 340 × 720 points at first, 300 to 420 wide and at least
// 620 high, its widths times the text scale (within the screen); the ticket scrolls when the window is
// shorter than it. It holds the detached order ticket, which is disabled while the workspace presents
// anything or an order action is in flight. Its frame is kept across launches, and whether it is
// open is kept for the next launch (a quit leaves it recorded open). Main thread only.

#include <functional>
#include <memory>
#include <string_view>

#include <QSize>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/application/SceneWindow.h"

namespace veltrane {

class Clock;
class NumberFormattingPreferences;
class OrderEntryView;
class SettingsStore;
class WindowPersistence;
class Workspace;

// The ticket takes input unless something is presented or an execution is busy.
bool quickExecutionEnabled(bool presentationShowing, bool executionBusy);

class ExecutionWindow : public SceneWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{340, 720};
    static constexpr int kMinimumWidth = 300;
    static constexpr int kMaximumWidth = 420;
    static constexpr int kMinimumHeight = 620;

    ExecutionWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                    std::shared_ptr<Clock> clock, boost::asio::any_io_executor main, ColorScheme scheme, double scale);
    ~ExecutionWindow() override;

    // "workspace.<network>.window.v1.execution".
    static std::string persistenceName(const Workspace& workspace);

    WindowPersistence& persistence() const { return *persistence_; }
    // The detached order ticket.
    QWidget* content() const { return content_; }
    OrderEntryView* ticket() const { return ticket_; }
    // How the ticket opens a window by its identifier ("workspace", "execution").
    void setOpenWindowAction(std::function<void(std::string_view)> open) { openWindow_ = std::move(open); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void rebuildContent() override;
    void scaleChanged() override;
    void motionChanged() override;

private:
    void updateEnabled();
    void applyLimits();

    Workspace& workspace_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    WindowPersistence* persistence_;
    QWidget* content_ = nullptr;
    OrderEntryView* ticket_ = nullptr;
    std::function<void(std::string_view)> openWindow_;
};

} // namespace veltrane
