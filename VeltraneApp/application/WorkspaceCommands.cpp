/*
 * Holds one set of menu actions that the windows share, and keeps their titles and enabled states
 * in step with the workspace and the settings. The constructor makes the actions and connects
 * them; makeMenuBar and attach then hand the same objects to each window, so a single refresh
 * updates them everywhere. A triggered action changes the panels, the overlay, the order ticket or
 * the stored text size, and where a window must come forward it calls openWindow_ by name. Actions
 * that depend on the wallet gate are disabled by refresh and checked again when they run.
 */
#include "VeltraneApp/application/WorkspaceCommands.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/MenuBarAccessible.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Sidebar.h"

namespace veltrane {

namespace {

// The one key under which a window's role is written and read back, so both functions below must
// go on using it.
constexpr char kRoleProperty[] = "tradingWindowRole";

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

// An empty role stores an invalid QVariant, which makes Qt remove the dynamic property, so the
// window reads as having no role again.
void setTradingWindowRole(QWidget* window, std::optional<WorkspaceWindowRole> role) {
    if (window == nullptr) return;
    window->setProperty(kRoleProperty, role ? QVariant(static_cast<int>(*role)) : QVariant());
}

std::optional<WorkspaceWindowRole> tradingWindowRole(const QWidget* window) {
    if (window == nullptr) return std::nullopt;
    const QVariant value = window->property(kRoleProperty);
    if (!value.isValid()) return std::nullopt;
    // The role was stored as an int; a number other than that of execution reads as main.
    return value.toInt() == static_cast<int>(WorkspaceWindowRole::execution) ? WorkspaceWindowRole::execution
                                                                               : WorkspaceWindowRole::main;
}

// A stored text that does not parse counts as the standard size, so a damaged setting still leaves
// the size commands usable.
WorkspaceTextSize currentTextSize(std::string_view raw) {
    return parseWorkspaceTextSize(raw).value_or(WorkspaceTextSize::standard);
}

// Uses the enumerator's number as an index, so the enumerators must count from 0 in the order of
// allWorkspaceTextSizes. Steps past either end stay there: from index 0 a step of -1 gives -1 and
// is clamped to 0, and from the last index a step of 1 gives the last index again.
WorkspaceTextSize stepping(WorkspaceTextSize size, int step) {
    const int last = static_cast<int>(allWorkspaceTextSizes.size()) - 1;
    const int index = std::clamp(static_cast<int>(size) + step, 0, last);
    return allWorkspaceTextSizes[static_cast<std::size_t>(index)];
}

// Workspace and settings are kept as references and must outlive this object. openWindow may be
// empty; the commands then do their work without bringing a window forward.
WorkspaceCommands::WorkspaceCommands(Workspace& workspace, ApplicationSettings& settings, OpenWindow openWindow,
                                     QObject* parent)
    : QObject(parent), workspace_(workspace), settings_(settings), openWindow_(std::move(openWindow)) {
    // An empty title is allowed for the actions whose text depends on what is shown; refresh names
    // them. An empty key sequence leaves the action without a shortcut, as for the default text
    // size.
    const auto make = [this](const QString& title, const QKeySequence& shortcut, const char* name) {
        auto* action = new QAction(title, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        // One set of actions for every window: the shortcut belongs to the application, and counts
        // while any window that carries the actions is active.
        action->setShortcutContext(Qt::ApplicationShortcut);
        return action;
    };
    switchMarket_ = make(text(L10n::Common::switchMarket()), QKeySequence(Qt::CTRL | Qt::Key_K), "switchMarket");
    askAgent_ = make(text(L10n::Common::askAgent()), QKeySequence(Qt::CTRL | Qt::Key_J), "askAgent");
    buyLong_ = make(text(L10n::Common::buyLong()), QKeySequence(Qt::CTRL | Qt::Key_B), "buyLong");
    sellShort_ = make(text(L10n::Common::sellShort()), QKeySequence(Qt::CTRL | Qt::Key_S), "sellShort");
    account_ = make(text(L10n::Common::account2()), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), "account");
    sidebar_ = make({}, QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S), "sidebar");
    tradingPanel_ = make({}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), "tradingPanel");
    notifications_ = make(text(L10n::Common::notifications2()), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                          "notifications");
    activity_ = make({}, QKeySequence(Qt::CTRL | Qt::Key_0), "activity");
    increase_ = make(text(L10n::Common::increaseTextSize()), QKeySequence(Qt::CTRL | Qt::Key_Plus), "increaseTextSize");
    // "+" shares its key with "=" on most layouts: Ctrl and that key alone, without Shift, also enlarges.
    increase_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    decrease_ = make(text(L10n::Common::decreaseTextSize()), QKeySequence(Qt::CTRL | Qt::Key_Minus),
                     "decreaseTextSize");
    default_ = make(text(L10n::Common::defaultTextSize()), {}, "defaultTextSize");
    // The desktop names no shortcut for the settings, so it is given here.
    settingsAction_ = make(text(L10n::Common::settings()) + QStringLiteral("\u2026"),
                           QKeySequence(Qt::CTRL | Qt::Key_Comma), "settings");

    connect(switchMarket_, &QAction::triggered, this, [this] { present(Overlay::markets); });
    connect(askAgent_, &QAction::triggered, this, [this] { present(Overlay::agent); });
    connect(buyLong_, &QAction::triggered, this, [this] { quickTrade(OrderSide::buy); });
    connect(sellShort_, &QAction::triggered, this, [this] { quickTrade(OrderSide::sell); });
    connect(account_, &QAction::triggered, this, [this] { present(Overlay::account); });
    connect(notifications_, &QAction::triggered, this, [this] { present(Overlay::notifications); });
    // The areas count as hidden while the chart is expanded, so the toggle then asks to show them.
    connect(sidebar_, &QAction::triggered, this, [this] {
        // Worked through: shown and not expanded gives !(true && true), so it hides; shown but
        // covered by the expanded chart gives !(true && false), so it asks to show; hidden asks to
        // show in both cases. The two toggles below follow the same pattern.
        workspace_.panels().setSidebarVisible(!(workspace_.panels().showSidebar() && !workspace_.panels().isChartExpanded()));
    });
    connect(tradingPanel_, &QAction::triggered, this, [this] {
        workspace_.panels().setTradingPanelVisible(!(workspace_.panels().showTradingPanel() && !workspace_.panels().isChartExpanded()));
    });
    connect(activity_, &QAction::triggered, this, [this] {
        // The activity area needs the wallet gate, as its place in refresh's gated list shows; the
        // sidebar and the trading panel do not.
        if (!ready()) return;
        workspace_.panels().setActivityVisible(!(workspace_.panels().showActivity() && !workspace_.panels().isChartExpanded()));
    });
    connect(increase_, &QAction::triggered, this, [this] { stepTextSize(1); });
    connect(decrease_, &QAction::triggered, this, [this] { stepTextSize(-1); });
    connect(default_, &QAction::triggered, this,
            [this] { settings_.setTextSizeRaw(std::string(rawValue(WorkspaceTextSize::standard))); });
    connect(settingsAction_, &QAction::triggered, this, [this] {
        if (openWindow_) openWindow_("settings");
    });

    // The states are not computed when a menu opens but on these signals, so whatever refresh
    // reads has to be announced by one of them, or the menus go stale.
    connect(&workspace_, &ChangeNotifier::changed, this, &WorkspaceCommands::refresh);
    connect(&settings_, &ApplicationSettings::changed, this, &WorkspaceCommands::refresh);
    connect(qApp, &QApplication::focusChanged, this, &WorkspaceCommands::refresh);
    // Needed once here: the sidebar, trading panel and activity actions were made with empty
    // titles and get their first text from this call.
    refresh();
}

WorkspaceCommands::~WorkspaceCommands() = default;

// Each call makes a new bar around the shared actions, so every trading window can have its own.
// Placing the bar in the window is left to the caller. The quit action comes from outside and may
// be null; File then ends with the settings.
QMenuBar* WorkspaceCommands::makeMenuBar(QWidget* parent, QAction* quit) {
    installMenuBarAccessible();
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("workspaceMenuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    followParentScheme(file);
    file->addAction(switchMarket_);
    file->addAction(askAgent_);
    file->addSeparator();
    file->addAction(buyLong_);
    file->addAction(sellShort_);
    file->addAction(account_);
    file->addSeparator();
    file->addAction(settingsAction_);
    // Where a desktop's programs keep it: a trader who works through the menus (or a screen reader,
    // which cannot press keys) finds Quit at the end of File.
    if (quit != nullptr) {
        file->addSeparator();
        file->addAction(quit);
    }
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    followParentScheme(view);
    view->addAction(sidebar_);
    view->addAction(tradingPanel_);
    view->addSeparator();
    view->addAction(notifications_);
    view->addSeparator();
    view->addAction(activity_);
    view->addSeparator();
    view->addAction(increase_);
    view->addAction(decrease_);
    view->addAction(default_);
    return bar;
}

// Adding the actions to the window itself is what makes their shortcuts count there, also in the
// settings window, which has no menu bar. The window does not own them; they remain children of
// this object.
void WorkspaceCommands::attach(QWidget* window) {
    if (window == nullptr) return;
    window->addActions({switchMarket_, askAgent_, buyLong_, sellShort_, account_, sidebar_, tradingPanel_,
                        notifications_, activity_, increase_, decrease_, default_, settingsAction_});
}

// Gives nullopt both when no window of the application is active and when the active one carries
// no role; quickTrade treats the two alike.
std::optional<WorkspaceWindowRole> WorkspaceCommands::tradingWindow() const {
    return tradingWindowRole(QApplication::activeWindow());
}

// The one test behind both the enabled states and the checks made when an action runs, so the two
// cannot follow different rules.
bool WorkspaceCommands::ready() const {
    return workspace_.walletGate().canStartWalletOperation();
}

void WorkspaceCommands::refresh() {
    const bool isReady = ready();
    for (QAction* gated : {switchMarket_, askAgent_, buyLong_, sellShort_, account_, notifications_, activity_}) {
        gated->setEnabled(isReady);
    }
    const bool expanded = workspace_.panels().isChartExpanded();
    // Hiding stays possible even when there is no room, because a shown sidebar enables the action
    // by itself; the room only matters for showing it.
    const bool sidebarShown = workspace_.panels().showSidebar() && !expanded;
    sidebar_->setText(text(sidebarShown ? L10n::Sidebar::hide() : L10n::Sidebar::show()));
    // The window has no room to show it: the command would change nothing.
    sidebar_->setEnabled(sidebarShown || workspace_.panels().sidebarHasRoom());
    tradingPanel_->setText(text(workspace_.panels().showTradingPanel() && !expanded ? L10n::Sidebar::hideTrading()
                                                                            : L10n::Sidebar::showTrading()));
    activity_->setText(text(workspace_.panels().showActivity() && !expanded ? L10n::Common::hideActivity()
                                                                    : L10n::Common::showActivity()));
    // The standard size is treated as the low end and the maximum as the high end. At standard
    // only enlarging is enabled, at maximum only reducing and the default.
    const WorkspaceTextSize size = currentTextSize(settings_.textSizeRaw());
    increase_->setEnabled(size != WorkspaceTextSize::maximum);
    decrease_->setEnabled(size != WorkspaceTextSize::standard);
    default_->setEnabled(size != WorkspaceTextSize::standard);
}

void WorkspaceCommands::present(Overlay overlay) {
    // Tested again here because the enabled state is only as recent as the last refresh, and the
    // gate may have closed since.
    if (!ready()) return;
    // The overlay is set before the window is asked for, so a window built by that call finds it
    // already chosen.
    workspace_.router().setOverlay(overlay);
    // The panels are shown over the main trading window, also when asked for from the other one.
    if (openWindow_) openWindow_("workspace");
}

void WorkspaceCommands::quickTrade(OrderSide side) {
    if (!ready()) return;
    // Read before anything else happens, because opening the workspace window below changes which
    // window is active. From the execution window the ticket there is used and no window is
    // opened; from the settings window the role falls back to main and the workspace window comes
    // forward.
    const std::optional<WorkspaceWindowRole> focused = tradingWindow();
    workspace_.ticketCommands().quickTrade(side, focused.value_or(WorkspaceWindowRole::main));
    // Without a trading window in front the main one comes forward so its ticket can take the focus.
    if (!focused && openWindow_) openWindow_("workspace");
}

void WorkspaceCommands::stepTextSize(int step) {
    // The stored text is parsed, stepped and written back as text. An unreadable value counts as
    // standard, so a step of 1 then goes to the size after standard.
    settings_.setTextSizeRaw(std::string(rawValue(stepping(currentTextSize(settings_.textSizeRaw()), step))));
}

} // namespace veltrane
