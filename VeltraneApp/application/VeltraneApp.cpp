/*
 * Builds the process-long objects in dependency order, opens the three windows by identifier,
 * starts the workspace and carries out the quit. Requests from the commands, the menu-bar item and
 * the windows arrive as text names, pass through parseWindowID and end in openWindow, which builds
 * a window when none is held and otherwise just shows it. The workspace window's shown signal
 * leads to workspaceWindowShown, where the start happens behind the controller's running flag.
 * Changes of the settings or of the desktop's appearance meet in applyAppearance. A quit runs
 * through quit and then finishQuit, with a question between them while an order is being sent.
 */
#include "VeltraneApp/application/VeltraneApp.h"

#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QDesktopServices>
#include <QUrl>

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/ExecutionWindow.h"
#include "VeltraneApp/application/SettingsWindow.h"
#include "VeltraneApp/application/WorkspaceCommands.h"
#include "VeltraneApp/application/WorkspaceMenuBarController.h"
#include "VeltraneApp/design/KeyboardFocusMark.h"
#include "VeltraneApp/application/WorkspaceApplicationDelegate.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/platform/DesktopAppearance.h"
#include "VeltraneApp/platform/KeyringWorker.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"
#include "VeltraneApp/workspace/WorkspaceController.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneApp/activity/BalanceTransferService.h"
#include "VeltraneApp/margin/IsolatedMarginService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"

namespace veltrane {

// The switch has no default, so a compiler can warn when an identifier is added without a name.
// The return after it serves only values outside the enumeration.
std::string_view rawValue(WindowID id) {
    switch (id) {
    case WindowID::workspace: return "workspace";
    case WindowID::execution: return "execution";
    case WindowID::settings: return "settings";
    }
    return "workspace";
}

// Runs rawValue backwards over a list, so the two directions cannot disagree; a new identifier
// must join this list too, or its name will not parse. The comparison is exact: "settings" gives
// WindowID::settings, while "Settings" or an empty text gives nullopt, which the callers here
// ignore.
std::optional<WindowID> parseWindowID(std::string_view text) {
    for (const WindowID id : {WindowID::workspace, WindowID::execution, WindowID::settings}) {
        if (rawValue(id) == text) return id;
    }
    return std::nullopt;
}

bool bringsApplicationForward(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("veltranex") && url.host() == QLatin1String("walletconnect");
}

ApplicationParameters::ApplicationParameters() = default;
ApplicationParameters::~ApplicationParameters() = default;
ApplicationParameters::ApplicationParameters(ApplicationParameters&&) noexcept = default;
ApplicationParameters& ApplicationParameters::operator=(ApplicationParameters&&) noexcept = default;

// preferences must be set, since the body dereferences it, whereas a null clock or an empty
// executor gets a default. The pieces are moved out of parameters one by one, so later steps must
// read the member and not the parameter it came from.
VeltraneApp::VeltraneApp(ApplicationParameters parameters)
    : preferences_(std::move(parameters.preferences)),
      clock_(parameters.clock ? std::move(parameters.clock) : Clock::system()),
      main_(parameters.main ? std::move(parameters.main) : boost::asio::any_io_executor(MainExecutor::main())),
      startWorkspace_(std::move(parameters.startWorkspace)),
      stagedWorkspaceWindow_(parameters.stagedWorkspaceWindow),
      settingsSetAside_(std::move(parameters.settingsSetAside)) {
    // The delegate first, then the process's notification service, then the controller and with it
    // every service of the workspace, all before the first window.
    delegate_ = new WorkspaceApplicationDelegate(this, std::move(parameters.tray), [this] { return colorScheme(); });
    // The menu-bar item quits by the same route as the menu command, so it too stops to ask while
    // an order is in flight.
    delegate_->menuBar().setQuitAction([this] { quit(); });
    installKeyboardFocusMark();
    FrameChanges& changes = parameters.workspace.frameChanges ? *parameters.workspace.frameChanges : FrameChanges::main();
    notifications_ = parameters.notifications
                         ? std::move(parameters.notifications)
                         : LocalNotificationService::live(preferences_, changes, [this] { bringForward(); });
    // Only the empty factories are filled in, so a caller can replace one service and still get
    // the usual ones for the rest.
    if (!parameters.workspace.protectionFactory) parameters.workspace.protectionFactory = &ProtectionService::make;
    if (!parameters.workspace.fundingFactory) parameters.workspace.fundingFactory = &FundingService::make;
    if (!parameters.workspace.transferFactory) parameters.workspace.transferFactory = &BalanceTransferService::make;
    if (!parameters.workspace.marginFactory) parameters.workspace.marginFactory = &IsolatedMarginService::make;
    // The remembered dashboard's store only where the application has a group in the desktop's secret
    // store; without one the workspace's recovery has no store.
    std::shared_ptr<DashboardRecoveryServices> recovery;
    // Decided without asking the keyring (nothing waits for it on the main thread); the store is then
    // asked on the keyring's own thread.
    if (const auto group = NativeKeychainAccess::groupWithoutAsking()) {
        // The pointer is copied and not moved: the workspace's own parameters still need it when
        // they go to the controller, and both then share one store.
        std::shared_ptr<SecretStore> secrets = parameters.workspace.secretStore ? parameters.workspace.secretStore
                                                                                : std::make_shared<SecretServiceStore>();
        recovery = std::make_shared<DashboardRecoveryServices>();
        recovery->store = std::make_shared<KeychainDashboardRecoveryStore>(std::move(secrets), *group);
        recovery->worker = keyringWorker();
        recovery->main = main_;
    }
    // Last use of parameters.workspace: the frame changes, the factories and the secret store had
    // to be read or filled in before this move. workspace() goes through controller_, so the
    // commands and the windows can only be made after this point.
    controller_ = std::make_unique<WorkspaceController>(preferences_, notifications_, std::move(recovery),
                                                        std::move(parameters.workspace));
    numbers_ = std::make_unique<NumberFormattingPreferences>(*preferences_);
    // From here on a change may call applyAppearance, although no window and no desktop monitor
    // exists yet. It copes with both: absent windows are passed over, and colorScheme and
    // reduceMotion test desktop_ for null.
    settings_ = new ApplicationSettings(*preferences_, this);
    connect(settings_, &ApplicationSettings::changed, this, &VeltraneApp::applyAppearance);
    commands_ = new WorkspaceCommands(workspace(), *settings_, [this](std::string_view name) {
        if (const auto target = parseWindowID(name)) openWindow(*target);
    }, this);
    // When the desktop is not followed desktop_ stays null; the scheme is then resolved without a
    // desktop value and reduceMotion answers false.
    if (parameters.followDesktopAppearance) {
        desktop_ = new DesktopAppearanceMonitor(nullptr, this);
        connect(desktop_, &DesktopAppearanceMonitor::changed, this, &VeltraneApp::applyAppearance);
    }
}

// Members are destroyed before the QObject base deletes its children, so the commands, a child of
// this object, would otherwise outlive the controller and its workspace. The windows are made
// without a parent and are deleted by hand; a QPointer whose window is already gone gives null,
// and deleting null does nothing.
VeltraneApp::~VeltraneApp() {
    // The windows refer to the workspace: they go first.
    delete workspaceWindow_.data();
    delete executionWindow_.data();
    delete settingsWindow_.data();
    // The commands read the workspace while they live.
    delete commands_;
    // The inbox's last changes reach the disk now, whoever else still holds the service.
    if (notifications_) notifications_->flushInbox();
}

Workspace& VeltraneApp::workspace() const { return controller_->workspace(); }

bool VeltraneApp::running() const { return controller_->running(); }

// Reads settings_, which the constructor sets after the delegate that receives this function as a
// callback, so the callback must not be called before then.
ColorScheme VeltraneApp::colorScheme() const {
    return resolvedColorScheme(settings_->appearance(), desktop_ != nullptr ? desktop_->colorScheme() : std::nullopt);
}

double VeltraneApp::textScale() const { return settings_->textScale(); }

bool VeltraneApp::reduceMotion() const { return desktop_ != nullptr && desktop_->reduceMotion(); }

// The QPointers turn null by themselves when a window object is deleted, so a deleted window
// counts as not open and openWindow builds a new one.
SceneWindow* VeltraneApp::window(WindowID id) const {
    switch (id) {
    case WindowID::workspace: return workspaceWindow_.data();
    case WindowID::execution: return executionWindow_.data();
    case WindowID::settings: return settingsWindow_.data();
    }
    return nullptr;
}

WorkspaceWindow* VeltraneApp::workspaceWindow() const { return workspaceWindow_.data(); }
ExecutionWindow* VeltraneApp::executionWindow() const { return executionWindow_.data(); }
SettingsWindow* VeltraneApp::settingsWindow() const { return settingsWindow_.data(); }
QMessageBox* VeltraneApp::quitQuestion() const { return quitQuestion_.data(); }

// The switch runs only when no window object is held; the show, raise and activate at the end run
// on every call. Asking twice for "settings" therefore makes one window, and the second call
// returns the same pointer.
SceneWindow* VeltraneApp::openWindow(WindowID id) {
    SceneWindow* open = window(id);
    if (open == nullptr) {
        switch (id) {
        case WindowID::workspace: {
            auto* made = new WorkspaceWindow(workspace(), *preferences_, *numbers_, clock_, main_, colorScheme(),
                                             textScale(),
                                             stagedWorkspaceWindow_ ? WorkspaceWindow::Construction::staged
                                                                    : WorkspaceWindow::Construction::whole);
            // Connected before the show() below, so the first appearance is not missed even when
            // the signal comes from inside that call.
            connect(made, &WorkspaceWindow::shown, this, &VeltraneApp::workspaceWindowShown);
            made->setOpenWindowAction([this](std::string_view name) {
                if (const auto target = parseWindowID(name)) openWindow(*target);
            });
            made->setOpenURLAction([](const QUrl& url) { QDesktopServices::openUrl(url); });
            // The menu-bar item follows this window's workspace and the stored settings.
            auto* registration = new MenuBarWorkspaceRegistration(
                delegate_->menuBar(),
                [this] {
                    // Put together afresh on each call, so the registration sees the settings of
                    // the moment and not those from when the window was made.
                    return MenuBarWorkspaceRegistration::Configuration{&workspace(), settings_->menuBarVisible(),
                                                                       settings_->textScale(), settings_->appearance()};
                },
                // Opening raises and activates the window, so it comes forward from a click in the tray.
                [this](std::string_view name) {
                    if (const auto target = parseWindowID(name)) openWindow(*target);
                },
                made);
            connect(settings_, &ApplicationSettings::changed, registration, &MenuBarWorkspaceRegistration::update);
            // Must be set before show(): workspaceWindowShown may run inside that call, and it
            // needs the window as the parent of its notice.
            workspaceWindow_ = made;
            open = made;
            break;
        }
        case WindowID::execution:
            // No shown signal is connected here or for the settings window, which is why neither
            // of them starts the workspace.
            executionWindow_ =
                new ExecutionWindow(workspace(), *preferences_, *numbers_, clock_, main_, colorScheme(), textScale());
            executionWindow_->setOpenWindowAction([this](std::string_view name) {
                if (const auto target = parseWindowID(name)) openWindow(*target);
            });
            open = executionWindow_.data();
            break;
        case WindowID::settings:
            settingsWindow_ = new SettingsWindow(workspace(), *preferences_, *numbers_, main_, colorScheme(), textScale());
            // The window is given the store and not settings_, so settings_ has to read the store
            // again after a change made there. applyAppearance listens to settings_, not to the
            // window.
            connect(settingsWindow_.data(), &SettingsWindow::settingsChanged, settings_, &ApplicationSettings::reload);
            open = settingsWindow_.data();
            break;
        }
        // Scheme and scale went in through the constructor, the motion preference only goes in
        // here. Later changes of all three come from applyAppearance.
        open->setReduceMotion(reduceMotion());
        open->setQuitAction([this] { quit(); });
        // The trading windows show the commands in their menu bar; every window carries them.
        if (id != WindowID::settings && open->layout() != nullptr) {
            // The layout is what holds the bar, so a window without one gets no bar; its shortcuts
            // still work through attach below.
            open->layout()->setMenuBar(commands_->makeMenuBar(open, open->quitAction()));
        }
        commands_->attach(open);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

// Unlike activate, this never opens a window: with no workspace window the click has no effect
// here.
void VeltraneApp::bringForward() {
    QWidget* window = workspaceWindow_.data();
    if (window == nullptr) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // Where the desktop refuses to hand over the focus, the window is marked for the user instead
    // (nothing happens to a window that is active).
    QApplication::alert(window);
}

// Runs at every appearance of the window, not just the first. The notice forgets its path once
// shown, the restore relies on the workspace's memory, and the start is held back by the running
// flag.
void VeltraneApp::workspaceWindowShown() {
    showSettingsNotice();
    // At the window's first appearance in this process the quick-execution window comes back when it
    // was open at the last quit (the workspace remembers having done so).
    workspace().panels().restoreDetachedWindows([this] { openWindow(WindowID::execution); });
    if (controller_->running()) return;
    // Set before the start, so that a shown signal arriving while the start is under way returns
    // at the check above and does not start a second time.
    controller_->setRunning(true);
    if (startWorkspace_) {
        startWorkspace_(*controller_);
    } else {
        controller_->startCurrentWorkspace();
    }
}

void VeltraneApp::showSettingsNotice() {
    if (!settingsSetAside_ || workspaceWindow_.isNull()) return;
    // The name is copied first because the reset destroys the path. The reset is what makes the
    // notice appear once; with no window the path is kept for the next appearance. Only the last
    // part is shown: "/data/old.json" reads "old.json".
    const std::string name = settingsSetAside_->filename().string();
    settingsSetAside_.reset();
    auto* notice = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                                   QString::fromStdString(L10n::VeltraneApp::settingsCouldNotBeReadAndWereReset(name)),
                                   QMessageBox::Ok, workspaceWindow_.data());
    notice->setObjectName(QStringLiteral("settingsSetAsideNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, so the start of the workspace that follows is not held up until the user
    // answers.
    notice->open();
}

void VeltraneApp::activate() { openWindow(WindowID::workspace); }

void VeltraneApp::openURL(const QUrl& url) {
    if (bringsApplicationForward(url)) activate();
}

void VeltraneApp::quit() {
    // An order on its way would be left with an unknown outcome: the trader may wait for its reply.
    // (Quitting anyway keeps it on disk; the next start looks it up.)
    if (workspace().walletServices().execution.orderPostInFlight()) {
        // A second quit while the question is open brings that question forward and does not stack
        // another. The pointer clears when the closed question deletes itself, so a later quit
        // asks anew.
        if (quitQuestion_) {
            quitQuestion_->raise();
            quitQuestion_->activateWindow();
            return;
        }
        // Without a workspace window the parent is null and the question stands as a window of its
        // own.
        auto* question = new QMessageBox(QMessageBox::Warning, QString::fromStdString(L10n::VeltraneApp::anOrderIsBeingSent()),
                                         QString::fromStdString(L10n::VeltraneApp::anOrderIsBeingSent()),
                                         QMessageBox::NoButton, workspaceWindow_.data());
        question->setObjectName(QStringLiteral("quitWhileOrderInFlight"));
        question->setTextFormat(Qt::PlainText);
        question->setInformativeText(
            QString::fromStdString(L10n::VeltraneApp::itsOutcomeIsNotKnownYetIfYouQuitNowItIsLookedUp()));
        QPushButton* wait =
            question->addButton(QString::fromStdString(L10n::VeltraneApp::keepWaiting()), QMessageBox::RejectRole);
        QPushButton* leave =
            question->addButton(QString::fromStdString(L10n::VeltraneApp::quitAnyway()), QMessageBox::DestructiveRole);
        // Enter and Escape both land on waiting, so leaving with an order under way takes a
        // deliberate choice of the other button.
        question->setDefaultButton(wait);
        question->setEscapeButton(wait);
        question->setAttribute(Qt::WA_DeleteOnClose);
        // Waiting only closes the question: no quit is remembered, and the trader has to ask again
        // once the reply is in.
        connect(question, &QMessageBox::buttonClicked, this, [this, leave](QAbstractButton* pressed) {
            // After the question has closed, not inside its own click.
            if (pressed == leave) QMetaObject::invokeMethod(this, &VeltraneApp::finishQuit, Qt::QueuedConnection);
        });
        quitQuestion_ = question;
        question->open();
        return;
    }
    finishQuit();
}

// The delegate goes first because the flag it sets must already be up when the windows receive
// their close events; otherwise they would take the close for the trader's own. The loop is ended
// last.
void VeltraneApp::finishQuit() {
    if (!delegate_->applicationShouldTerminate()) return;
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

// Scheme and scale are read once before the loop, so the windows cannot end up with different
// values from one change.
void VeltraneApp::applyAppearance() {
    const ColorScheme scheme = colorScheme();
    const double scale = textScale();
    for (const WindowID id : {WindowID::workspace, WindowID::execution, WindowID::settings}) {
        if (SceneWindow* open = window(id)) {
            open->setAppearance(scheme, scale);
            open->setReduceMotion(reduceMotion());
        }
    }
    // Sent after the loop, so a listener that looks at an open window finds the new appearance
    // already applied.
    Q_EMIT appearanceChanged();
}

} // namespace veltrane
