#pragma once

// The main workspace window's toolbar: the sidebar toggle on the leading side; the market search and
// the account button, then the activity and trading-column toggles on the trailing side. The account
// button sums up which account the window shows and whether it can sign, and opens the account menu
// in a popover. A panel the menu asks for is opened as a workspace sheet only once the popover has
// closed, and only while a wallet operation may be asked for and nothing is presented. Main thread only.

#include <optional>
#include <string>

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"

class QLabel;

namespace veltrane {

class AccountMenu;
class StatusDot;
class SymbolImage;
class Workspace;

// Which account the window shows, and whether the connected wallet signs for it.
struct WorkspaceAccountSummary {
    std::optional<std::string> address;
    bool signing = false;
    // "No wallets connected", the address, or the address with " · Read only".
    std::string title;
    // "0x1234…abcd", or "Account" without an address.
    std::string shortLabel;

    bool operator==(const WorkspaceAccountSummary&) const = default;

    // The shown address is the watched one, else the selected account's, else the connected wallet's.
    static WorkspaceAccountSummary make(const std::optional<std::string>& watched,
                                        const std::optional<std::string>& selected,
                                        const std::optional<std::string>& connected);
};

// The three panel toggles.
enum class WorkspaceToggle { sidebar, activity, tradingPanel };

// The account popover: the account menu under the account button; it closes on a click outside it and
// on Escape, and reports its closing once.
class AccountPopover : public QFrame {
    Q_OBJECT
public:
    explicit AccountPopover(QWidget* parent);
    AccountMenu* menu() const { return menu_; }
    void setMenu(AccountMenu* menu);

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    AccountMenu* menu_ = nullptr;
    bool reported_ = false;
};

class WorkspaceToolbar : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    WorkspaceToolbar(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                     QWidget* parent = nullptr);
    ~WorkspaceToolbar() override;

    WorkspaceAccountSummary accountSummary() const;
    // The toggle's visible value: the workspace's flag, and the chart not expanded.
    bool toggleVisible(WorkspaceToggle toggle) const;
    // The toggle's text for its current visibility ("Hide Sidebar", "Show Activity", ...).
    QString toggleText(WorkspaceToggle toggle) const;

    QPushButton* toggleButton(WorkspaceToggle toggle) const;
    QPushButton* searchButton() const { return search_; }
    QPushButton* accountButton() const { return account_; }
    StatusDot* accountDot() const { return dot_; }
    QLabel* accountLabel() const { return accountLabel_; }
    // The dot's colour: live green when signing, muted otherwise.
    QColor accountDotColor() const;

    bool showingAccountMenu() const { return showingAccountMenu_; }
    const std::optional<Overlay>& pendingAccountPanel() const { return pendingAccountPanel_; }
    // The open popover, or null.
    AccountPopover* accountPopover() const { return popover_.data(); }
    // Opens or closes the popover (what a press of the account button does).
    void setShowingAccountMenu(bool showing);

    void applyWorkspaceTextScale(double scale) override;

private:
    void refresh();
    void toggle(WorkspaceToggle toggle);
    // The account menu asked for a panel: remembered, and the popover closes.
    void requestPanel(Overlay panel);
    // The popover has gone: opens the remembered panel when allowed, drops it otherwise.
    void popoverClosed();
    void applyIcons();

    Workspace& workspace_;
    Palette colors_;
    double scale_;
    WorkspaceHStack* layout_;
    WorkspaceHStack* accountGroup_;
    WorkspaceHStack* toggleGroup_;
    WorkspaceHStack* accountContent_;
    QPushButton* sidebar_;
    QPushButton* search_;
    QPushButton* account_;
    StatusDot* dot_;
    QLabel* accountLabel_;
    SymbolImage* chevron_;
    QPushButton* activity_;
    QPushButton* trading_;
    bool showingAccountMenu_ = false;
    std::optional<Overlay> pendingAccountPanel_;
    QPointer<AccountPopover> popover_;
};

} // namespace veltrane
