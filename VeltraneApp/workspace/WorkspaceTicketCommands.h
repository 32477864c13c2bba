#pragma once

// The order ticket's and the order book's commands on the draft: each checks first what the draft alone
// cannot know (no placement or execution runs, the book is the selected market's and fresh, the position
// is still the one the protection was prepared from, a wallet operation may start) and drops the review
// a change makes stale. Also the roads to the enable-trading panel and the quick trade of the menus.
//
// Owned by the workspace beside the services it reads; confined to the main thread.

#include <string>

#include "VeltraneApp/book/BookCommands.h"
#include "VeltraneApp/workspace/TicketCommands.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"

namespace veltrane {

class MarketBookGate;
class MarketDirectory;
class SettingsStore;
class WalletOperationGate;
class WorkspaceOrderDraft;
class WorkspaceOrderFocus;
class WorkspacePlacementFlow;
class WorkspacePresentationRouter;
class WorkspaceReview;
struct WalletServices;

class WorkspaceTicketCommands final : public TicketCommands, public BookCommands {
public:
    // `preferences` keeps the slippage between launches.
    WorkspaceTicketCommands(const WalletServices& services, WalletOperationGate& walletGate,
                            WorkspacePresentationRouter& router, WorkspaceOrderDraft& draft,
                            WorkspacePlacementFlow& placement, WorkspaceOrderFocus& orderFocus,
                            WorkspaceReview& review, const MarketDirectory& directory, const MarketBookGate& bookGate,
                            SettingsStore& preferences);
    WorkspaceTicketCommands(const WorkspaceTicketCommands&) = delete;
    WorkspaceTicketCommands& operator=(const WorkspaceTicketCommands&) = delete;

    // A changed slippage is kept under "marketSlippagePercent" when acceptable and, unless an execution
    // runs, drops the order under review. (The other fields are the draft's own.)
    void setSlippagePercent(std::string value) override;
    // A click on a book price of `coin`: the limit price, the kind that fits the draft, and the main
    // ticket's focus. Nothing while an order is placed or executed; "Waiting for a fresh order book"
    // when the book of that coin is not usable.
    void useBookPrice(const std::string& price, const std::string& coin) override;
    // A click on a book size (base units) of `coin`; refused with a message while the entire position
    // is chosen, or while the book of that coin is not usable.
    void useBookSize(const std::string& size, const std::string& coin);
    // The ticket's buy and sell buttons: a new side drops the review, and a position action's guard.
    void selectOrderSide(OrderSide value) override;
    // Switches a protection draft between a fixed quantity and the entire position, while the draft
    // still matches the position it was prepared from; otherwise "Position changed or expired. Prepare
    // the protection again." and false.
    bool setProtectionSizing(ProtectionSizing value) override;
    // Back to a new order with the trade parameters the user chose: no guards, no entry protection,
    // no size, no review.
    void newOrder();
    // A new market order of `side`, sized in USD and focused in `role`'s window; places nothing.
    void quickTrade(OrderSide side, WorkspaceWindowRole role);
    // Opens the enable-trading panel for the watched account's wallet, else the WalletConnect panel.
    void enableTrading() override;
    // From the trading-session panel to the enable-trading panel.
    void enableTradingFromSessionManagement();

    // No order placement runs and no execution is busy: the draft may be changed by a command.
    bool draftCommandsAllowed() const;
    // Clears the enable-trading flow's operation, ending the trading session when the flow was busy.
    void clearSetupOperation();

private:
    // Whether the published book is the selected market's, of `coin`, and fresh; else sets the draft
    // error "Waiting for a fresh order book".
    bool canUseBook(const std::string& coin);

    const WalletServices& services_;
    WalletOperationGate& walletGate_;
    WorkspacePresentationRouter& router_;
    WorkspaceOrderDraft& draft_;
    WorkspacePlacementFlow& placement_;
    WorkspaceOrderFocus& orderFocus_;
    WorkspaceReview& review_;
    const MarketDirectory& directory_;
    const MarketBookGate& bookGate_;
    SettingsStore& preferences_;
};

} // namespace veltrane
