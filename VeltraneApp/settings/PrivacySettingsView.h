#pragma once

// The Privacy tab of the Settings window: whether crash reports are kept. The choice lives in the
// shared crash-reporting preference, which stores it and tells the crash-reporting controller; the
// pane stores nothing itself. Main thread only.

#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QCheckBox;
class QLabel;

namespace veltrane {

class CrashReportingPreferences;
class SettingsForm;
class SettingsRow;

class PrivacySettingsView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double captionFontSize = 11;

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
    };

    // The preference must outlive the pane.
    PrivacySettingsView(CrashReportingPreferences& preferences, Options options, QWidget* parent = nullptr);
    ~PrivacySettingsView() override;

    // Shows the preference's current value.
    void refresh();

    SettingsRow* crashReportsRow() const { return row_; }
    QCheckBox* shareToggle() const { return share_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* restartExplanation() const { return restart_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    CrashReportingPreferences& preferences_;
    Options options_;
    SettingsForm* form_ = nullptr;
    SettingsRow* row_ = nullptr;
    QCheckBox* share_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* restart_ = nullptr;
};

} // namespace veltrane
