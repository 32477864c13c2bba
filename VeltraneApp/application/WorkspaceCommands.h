#pragma once

// The workspace's menu commands with their keyboard shortcuts: open the market switcher, the
// assistant, the account and the notifications panels, start a quick buy or sell in the order ticket
// of the trading window in front, show or hide the sidebar, the trading panel and the activity area,
// and make the interface text larger or smaller. One set of actions serves every window: each trading
// window shows them in its menu bar (the first group in File, the second in View) and every top-level
// window carries them, so the shortcuts work whichever window of the application is active.
//
// Panel, trade and activity commands are refused (and shown disabled) while a wallet-using operation
// runs or something is presented. Titles and enabled states follow the workspace, the stored text size
// and the active window. Main thread only.

#include <functional>
#include <optional>
#include <string_view>

#include <QObject>
#include <QPointer>

#include "VeltraneApp/shell/PersistedWindowFrame.h"
#include "VeltraneApp/shell/WorkspaceTextSize.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/orders/OrderVocabulary.h"

class QAction;
class QMenuBar;
class QWidget;

namespace veltrane {

class ApplicationSettings;
class Workspace;

// The trading role a top-level window carries ("workspace" is main, "execution" is execution); none
// for any other window.
void setTradingWindowRole(QWidget* window, std::optional<WorkspaceWindowRole> role);
std::optional<WorkspaceWindowRole> tradingWindowRole(const QWidget* window);

// The size a stored text names; anything but the four raw values counts as standard.
WorkspaceTextSize currentTextSize(std::string_view raw);
// The size `step` places away from `size`, held within standard...maximum.
WorkspaceTextSize stepping(WorkspaceTextSize size, int step);

class WorkspaceCommands : public QObject {
    Q_OBJECT

public:
    // Opens (or brings forward) the window with the identifier ("workspace", "settings").
    using OpenWindow = std::function<void(std::string_view id)>;

    WorkspaceCommands(Workspace& workspace, ApplicationSettings& settings, OpenWindow openWindow,
                      QObject* parent = nullptr);
    ~WorkspaceCommands() override;

    // A menu bar with the File and View menus of these commands, for a trading window; File ends with
    // `quit`, the window's quit command, when one is given.
    QMenuBar* makeMenuBar(QWidget* parent, QAction* quit = nullptr);
    // Lets the commands' shortcuts work while `window` is the active window.
    void attach(QWidget* window);

    // The role of the active window, or none (the settings window, or no window active).
    std::optional<WorkspaceWindowRole> tradingWindow() const;
    // Whether panels may open and trades start: no wallet operation runs and nothing is presented.
    bool ready() const;

    QAction* switchMarket() const { return switchMarket_; }
    QAction* askAgent() const { return askAgent_; }
    QAction* buyLong() const { return buyLong_; }
    QAction* sellShort() const { return sellShort_; }
    QAction* account() const { return account_; }
    QAction* sidebar() const { return sidebar_; }
    QAction* tradingPanel() const { return tradingPanel_; }
    QAction* notifications() const { return notifications_; }
    QAction* activity() const { return activity_; }
    QAction* increaseTextSize() const { return increase_; }
    QAction* decreaseTextSize() const { return decrease_; }
    QAction* defaultTextSize() const { return default_; }
    QAction* settings() const { return settingsAction_; }

    // Recomputes every title and enabled state (also done on each change they follow).
    void refresh();

private:
    void present(Overlay overlay);
    void quickTrade(OrderSide side);
    void stepTextSize(int step);

    Workspace& workspace_;
    ApplicationSettings& settings_;
    OpenWindow openWindow_;
    QAction* switchMarket_;
    QAction* askAgent_;
    QAction* buyLong_;
    QAction* sellShort_;
    QAction* account_;
    QAction* sidebar_;
    QAction* tradingPanel_;
    QAction* notifications_;
    QAction* activity_;
    QAction* increase_;
    QAction* decrease_;
    QAction* default_;
    QAction* settingsAction_;
};

} // namespace veltrane
