#pragma once

// The workstation's application: the objects that live as long as the process (the delegate, the
// local notification service and the workspace controller with its workspace), the application's
// stored settings, and the three windows, "workspace", "execution" and "settings", each opened by its
// identifier (or raised when open). The workspace starts when the workspace window first appears,
// once per process however often that window is reopened; the other two windows never start it. The
// colour scheme and text scale of the stored settings (and the desktop's scheme under "system")
// reach every open window at once. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/workspace/Workspace.h"

class QMessageBox;
class QUrl;

namespace veltrane {

class ApplicationSettings;
class Clock;
class DesktopAppearanceMonitor;
class ExecutionWindow;
class LocalNotificationService;
class NumberFormattingPreferences;
class SceneWindow;
class SettingsStore;
class SettingsWindow;
class TrayBackend;
class WorkspaceApplicationDelegate;
class WorkspaceCommands;
class WorkspaceController;
class WorkspaceWindow;

enum class WindowID { workspace, execution, settings };

// "workspace", "execution", "settings".
std::string_view rawValue(WindowID id);
std::optional<WindowID> parseWindowID(std::string_view text);

// Whether an opened URL asks the application forward: scheme exactly "veltranex", host exactly
// "walletconnect". Nothing else of the URL is used.
bool bringsApplicationForward(const QUrl& url);

struct ApplicationParameters {
    ApplicationParameters();
    ~ApplicationParameters();
    ApplicationParameters(ApplicationParameters&&) noexcept;
    ApplicationParameters& operator=(ApplicationParameters&&) noexcept;

    // The application's stored settings (the file-backed store in the program).
    std::shared_ptr<SettingsStore> preferences;
    // The process's notification service; the live one (desktop notifications on the session bus, the
    // inbox in the data folder) when null.
    std::shared_ptr<LocalNotificationService> notifications;
    // The platform of the workspace (tests give loopback endpoints and virtual clocks).
    WorkspaceParameters workspace;
    // The clock of the windows' debounced saves; the system clock when null.
    std::shared_ptr<Clock> clock;
    // The main thread's executor; MainExecutor::main() when empty.
    boost::asio::any_io_executor main;
    // Follows the desktop's colour scheme and motion preference on the session bus (off in tests).
    bool followDesktopAppearance = true;
    // The desktop's tray for the menu-bar item; the system tray when null.
    std::shared_ptr<TrayBackend> tray;
    // What the first appearance of the workspace window does; the controller's start when empty.
    std::function<void(WorkspaceController&)> startWorkspace;
    // Where a settings file that did not read was moved at start: the workspace window says so when it
    // first appears.
    std::optional<std::filesystem::path> settingsSetAside;
    // The workspace window is built over several turns of the event loop and shows once built (the
    // program's start: the loop never waits long); whole in one call when false.
    bool stagedWorkspaceWindow = false;
};

class VeltraneApp : public QObject {
    Q_OBJECT

public:
    explicit VeltraneApp(ApplicationParameters parameters);
    ~VeltraneApp() override;
    VeltraneApp(const VeltraneApp&) = delete;
    VeltraneApp& operator=(const VeltraneApp&) = delete;

    // Opens the window, or brings it forward when it is open; returns it.
    SceneWindow* openWindow(WindowID id);
    // The open window, or null.
    SceneWindow* window(WindowID id) const;
    WorkspaceWindow* workspaceWindow() const;
    ExecutionWindow* executionWindow() const;
    SettingsWindow* settingsWindow() const;

    // Brings the application forward: the workspace window, opened when closed.
    void activate();
    // An opened URL: activates for the wallet's return link, ignores anything else.
    void openURL(const QUrl& url);
    // The quit command: the delegate marks the quit, then every window closes and the loop ends. While
    // an order post is in flight it asks first (quitQuestion), and quits only on "Quit Anyway".
    void quit();
    // The open question of a quit asked while an order post is in flight, or null.
    QMessageBox* quitQuestion() const;

    ColorScheme colorScheme() const;
    double textScale() const;
    // The desktop's request for less motion (false when it is not followed or not known).
    bool reduceMotion() const;

    ApplicationSettings& settings() const { return *settings_; }
    WorkspaceController& controller() const { return *controller_; }
    // The menu commands and shortcuts every window carries.
    WorkspaceCommands& commands() const { return *commands_; }
    Workspace& workspace() const;
    WorkspaceApplicationDelegate& delegate() const { return *delegate_; }
    LocalNotificationService& notifications() const { return *notifications_; }
    SettingsStore& preferences() const { return *preferences_; }
    NumberFormattingPreferences& numberPreferences() const { return *numbers_; }
    // Whether the workspace window's first appearance has started the workspace (never cleared).
    bool running() const;

Q_SIGNALS:
    // The scheme or the scale changed; every open window has it already.
    void appearanceChanged();

private:
    void workspaceWindowShown();
    // Raises and activates the workspace window after a click on a notification.
    void bringForward();
    void applyAppearance();
    // Tells the user, once, that the settings were reset and where the unreadable file is.
    void showSettingsNotice();
    // The quit itself, once it may go on.
    void finishQuit();

    std::shared_ptr<SettingsStore> preferences_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    std::function<void(WorkspaceController&)> startWorkspace_;
    bool stagedWorkspaceWindow_ = false;
    std::optional<std::filesystem::path> settingsSetAside_;
    WorkspaceApplicationDelegate* delegate_;
    std::shared_ptr<LocalNotificationService> notifications_;
    std::unique_ptr<WorkspaceController> controller_;
    std::unique_ptr<NumberFormattingPreferences> numbers_;
    ApplicationSettings* settings_;
    WorkspaceCommands* commands_ = nullptr;
    DesktopAppearanceMonitor* desktop_ = nullptr;
    QPointer<WorkspaceWindow> workspaceWindow_;
    QPointer<QMessageBox> quitQuestion_;
    QPointer<ExecutionWindow> executionWindow_;
    QPointer<SettingsWindow> settingsWindow_;
};

} // namespace veltrane
