#pragma once

// The General tab of the Settings window: the window appearance, the workspace text size, the number
// format, the menu-bar item, resetting the panel layout, and the network (which cannot be changed).
// The pane keeps no values of its own: each control writes the application's stored setting at once
// (there is no apply step) and announces the change, so the application applies it; the number format
// goes through the shared number preferences, and the reset through the action it is given.

#include <cstdint>
#include <functional>

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;

namespace veltrane {

class NumberFormattingPreferences;
struct Palette;
class SecondaryButton;
class SettingsForm;
class SettingsRow;
class SettingsStore;

class GeneralSettingsView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // The application's stored settings this pane edits (the text size's key is workspaceTextSizeKey).
    static constexpr char appearanceKey[] = "appearance";
    static constexpr char menuBarVisibleKey[] = "menuBarVisible";

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
    };

    // `preferences` and `numbers` must outlive the pane; `onResetLayout` resets the workspace's panel
    // layout.
    GeneralSettingsView(SettingsStore& preferences, NumberFormattingPreferences& numbers,
                        std::function<void()> onResetLayout, Options options, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    // Reads the stored values again (after they changed elsewhere, e.g. through a menu command).
    void reload();

    // Sizes in points at 100 % text size.
    static constexpr double groupSpacing = 18;
    static constexpr double appearanceWidth = 260;
    static constexpr double pickerWidth = 180;
    static constexpr double captionFontSize = 11;
    static constexpr double networkFontSize = 13;

    // The number-format samples, in the styles' order; the same in every language.
    static QString numberFormatSample(int styleIndex);

    // The pane's parts, for the settings window and tests.
    QButtonGroup* appearancePicker() const { return appearance_; }
    QComboBox* textSizePicker() const { return textSize_; }
    QComboBox* numberFormatPicker() const { return numberFormat_; }
    QCheckBox* menuBarToggle() const { return menuBar_; }
    SecondaryButton* resetLayoutButton() const { return reset_; }
    QLabel* networkName() const { return network_; }
    SettingsRow* appearanceRow() const { return appearanceRow_; }
    SettingsRow* textSizeRow() const { return textSizeRow_; }
    SettingsRow* numberFormatRow() const { return numberFormatRow_; }
    SettingsRow* menuBarRow() const { return menuBarRow_; }
    SettingsRow* workspaceRow() const { return workspaceRow_; }
    SettingsRow* networkRow() const { return networkRow_; }

    // Whether the keyboard focus is on one of the appearance choices.
    bool appearanceHasFocus() const;
    // Gives the keyboard focus to the chosen appearance (the first when none is chosen).
    void focusAppearance(Qt::FocusReason reason);

    void applyWorkspaceTextScale(double scale) override;

Q_SIGNALS:
    // The stored value changed through this pane: "dark", "light" or "system".
    void appearanceChanged(const QString& appearance);
    // "100", "125", "150" or "200".
    void textSizeChanged(const QString& raw);
    void menuBarVisibleChanged(bool visible);

private:
    void styleSegments(const Palette& colors, double scale);
    // Tab reaches the group at its chosen segment; the arrows reach the others.
    void keepTabStopOnChoice();
    QAbstractButton* chosenOrFirstSegment() const;

    SettingsStore& preferences_;
    NumberFormattingPreferences& numbers_;
    std::function<void()> onResetLayout_;
    Options options_;

    SettingsForm* form_ = nullptr;
    QButtonGroup* appearance_ = nullptr;
    QComboBox* textSize_ = nullptr;
    QComboBox* numberFormat_ = nullptr;
    QCheckBox* menuBar_ = nullptr;
    SecondaryButton* reset_ = nullptr;
    QLabel* network_ = nullptr;
    SettingsRow* appearanceRow_ = nullptr;
    SettingsRow* textSizeRow_ = nullptr;
    SettingsRow* numberFormatRow_ = nullptr;
    SettingsRow* menuBarRow_ = nullptr;
    SettingsRow* workspaceRow_ = nullptr;
    SettingsRow* networkRow_ = nullptr;
    QWidget* appearanceSegments_ = nullptr;
    QLabel* textSizeCaption_ = nullptr;
    QLabel* numberFormatCaption_ = nullptr;
    QLabel* workspaceCaption_ = nullptr;
    QLabel* networkCaption_ = nullptr;
    QFrame* firstDivider_ = nullptr;
    QFrame* secondDivider_ = nullptr;
    // Set while the controls are brought in line with the stored values, which is no user's choice.
    bool reloading_ = false;
    std::uint64_t numbersSubscription_ = 0;
};

} // namespace veltrane
