#pragma once

// The Settings window ("settings"): the four settings tabs, exactly 640 × 620 points at the text scale.
// Opening it never starts the workspace. Main thread only.

#include <QSize>

#include "application/SceneWindow.h"

namespace veltrane {

class SettingsStore;
class Workspace;

class SettingsWindow : public SceneWindow {
    Q_OBJECT

public:
    static constexpr double kWidth = 640;
    static constexpr double kHeight = 620;

    SettingsWindow(Workspace& workspace, SettingsStore& preferences, ColorScheme scheme, double scale);
    ~SettingsWindow() override;

    // The size at a text scale.
    static QSize sizeAt(double scale);

    QWidget* content() const { return content_; }

Q_SIGNALS:
    // A setting of the application changed through the window.
    void settingsChanged();

protected:
    void rebuildContent() override;
    void scaleChanged() override;

private:
    Workspace& workspace_;
    SettingsStore& preferences_;
    QWidget* content_ = nullptr;
};

} // namespace veltrane
