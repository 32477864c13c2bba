#pragma once

// The Settings window ("settings"): the four settings tabs, 640 × 620 points at the text scale when the
// screen has room for it, smaller on a smaller screen; the trader can shrink it down to its minimum, the
// panes scrolling. Opening it never starts the workspace. Main thread only.

#include <QSize>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/application/SceneWindow.h"

namespace veltrane {

class NumberFormattingPreferences;
class SettingsStore;
class SettingsWindowContent;
class Workspace;

class SettingsWindow : public SceneWindow {
    Q_OBJECT

public:
    static constexpr double kWidth = 640;
    static constexpr double kHeight = 620;
    // The smallest window, in points at 100 %: the tab bar and a few rows of a pane.
    static constexpr double kMinimumWidth = 480;
    static constexpr double kMinimumHeight = 320;

    // Every reference must outlive the window.
    SettingsWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                   boost::asio::any_io_executor main, ColorScheme scheme, double scale);
    ~SettingsWindow() override;

    // The size at a text scale.
    static QSize sizeAt(double scale);
    // The size the window opens at on a screen whose free area is `available`: sizeAt(scale), each side
    // bounded by the free area.
    static QSize sizeAt(double scale, QSize available);
    // The smallest size the window takes at a text scale on a screen whose free area is `available`.
    static QSize minimumSizeAt(double scale, QSize available);

    SettingsWindowContent* content() const { return content_; }

Q_SIGNALS:
    // An application setting (appearance, text size, menu-bar item) changed through the window.
    void settingsChanged();

protected:
    void rebuildContent() override;
    void scaleChanged() override;

private:
    Workspace& workspace_;
    SettingsStore& preferences_;
    NumberFormattingPreferences& numbers_;
    boost::asio::any_io_executor main_;
    SettingsWindowContent* content_ = nullptr;
};

} // namespace veltrane
