#pragma once

// The notification service in front of the user: the permission block (status, enable, show, the
// desktop's notification settings, a test), the Notifications tab of the Settings window (the block,
// the sound and one switch per category) and the notifications panel of the workspace. The views keep
// no values of their own: they read the service and write through it. The block refreshes the
// permission when it is first shown and whenever the application becomes active again. Main thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/events/WorkspaceEvent.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

class QCheckBox;
class QFrame;
class QLabel;

namespace veltrane {

class LocalNotificationService;
class SecondaryButton;
class SettingsForm;
class SettingsRow;
class TaskHandle;

// The desktop's own notification settings: a program and its arguments.
struct NotificationSettingsCommand {
    QString program;
    QStringList arguments;
    bool operator==(const NotificationSettingsCommand&) const = default;
};

// GNOME's or KDE's notification settings when their program is on PATH; none otherwise.
std::optional<NotificationSettingsCommand> findNotificationSettingsCommand();

struct NotificationViewOptions {
    ColorScheme scheme = ColorScheme::light;
    ColorSchemeContrast contrast = ColorSchemeContrast::standard;
    double scale = 1;
    // Where the permission refresh and the enable request run: the main thread's executor when empty.
    boost::asio::any_io_executor main;
    // The desktop's notification settings; without one the button is not shown.
    std::optional<NotificationSettingsCommand> settingsCommand = findNotificationSettingsCommand();
    // Starts the command; a detached process when empty.
    std::function<void(const NotificationSettingsCommand&)> launch;
};

class SystemNotificationControls : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double spacing = 10;
    static constexpr double headlineFontSize = 13;
    static constexpr double captionFontSize = 11;

    // The service must outlive the block.
    SystemNotificationControls(LocalNotificationService& service, NetworkEnvironment environment, bool showsTitle,
                               NotificationViewOptions options, QWidget* parent = nullptr);
    ~SystemNotificationControls() override;

    // Shows the service's current state.
    void refresh();

    QLabel* heading() const { return heading_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* permissionLine() const { return permission_; }
    SecondaryButton* enableButton() const { return enable_; }
    QCheckBox* showToggle() const { return show_; }
    SecondaryButton* settingsButton() const { return settings_; }
    SecondaryButton* testButton() const { return test_; }
    QLabel* detailLine() const { return detail_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshPermission();

    LocalNotificationService& service_;
    NetworkEnvironment environment_;
    NotificationViewOptions options_;
    bool shownOnce_ = false;
    std::vector<std::unique_ptr<TaskHandle>> tasks_;
    QLabel* heading_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* permission_ = nullptr;
    SecondaryButton* enable_ = nullptr;
    QCheckBox* show_ = nullptr;
    SecondaryButton* settings_ = nullptr;
    SecondaryButton* test_ = nullptr;
    QLabel* detail_ = nullptr;
};

class NotificationSettingsView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    NotificationSettingsView(LocalNotificationService& service, NetworkEnvironment environment,
                             NotificationViewOptions options, QWidget* parent = nullptr);
    ~NotificationSettingsView() override;

    void refresh();

    SystemNotificationControls* controls() const { return controls_; }
    SettingsRow* systemRow() const { return systemRow_; }
    SettingsRow* soundRow() const { return soundRow_; }
    SettingsRow* categoriesRow() const { return categoriesRow_; }
    QCheckBox* soundToggle() const { return sound_; }
    // One per category, in the categories' order.
    const std::vector<QCheckBox*>& categoryToggles() const { return categoryToggles_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    LocalNotificationService& service_;
    NotificationViewOptions options_;
    SettingsForm* form_ = nullptr;
    SettingsRow* systemRow_ = nullptr;
    SettingsRow* soundRow_ = nullptr;
    SettingsRow* categoriesRow_ = nullptr;
    SystemNotificationControls* controls_ = nullptr;
    QFrame* divider_ = nullptr;
    QCheckBox* sound_ = nullptr;
    std::vector<QCheckBox*> categoryToggles_;
};

class NotificationsPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double spacing = 16;
    static constexpr double padding = 24;
    static constexpr double titleFontSize = 17;

    NotificationsPanel(LocalNotificationService& service, NetworkEnvironment environment,
                       NotificationViewOptions options, QWidget* parent = nullptr);
    ~NotificationsPanel() override;

    QLabel* title() const { return title_; }
    SystemNotificationControls* controls() const { return controls_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    NotificationViewOptions options_;
    QLabel* title_ = nullptr;
    SystemNotificationControls* controls_ = nullptr;
    WorkspaceVStack* stack_ = nullptr;
};

} // namespace veltrane
