#pragma once

// The bridge between the rule-based assistant and the workspace: a question goes out with what the
// assistant may look at, a reply's position snapshot is judged before anything acts on it, and a
// command of the assistant panel shows the position or prepares an order in the ticket.
//
// Owned by the workspace beside the services it reads; confined to the main thread. An answer that
// arrives after the workspace went away records nothing.

#include <functional>

#include "VeltraneApp/assistant/AgentCommands.h"

namespace veltrane {

class AccountService;
class ActivityCommands;
class ChangeNotifier;
class EventEngine;
class MarketDataService;
class WorkspaceAgent;
class WorkspaceExecution;
class WorkspaceOrderDraft;
class WorkspacePanels;
class WorkspacePresentationRouter;

class WorkspaceAgentCommands final : public AgentCommands {
public:
    // `owner` is the workspace's notifier: a weak pointer to it says whether the workspace is there.
    // `activity` selects a market and fills the draft from a position; `receiptClock` gives
    // receipt-clock seconds, the time the draft's order is validated at.
    WorkspaceAgentCommands(ChangeNotifier& owner, WorkspaceAgent& agent, MarketDataService& market,
                           AccountService& account, const WorkspaceExecution& execution, EventEngine& events,
                           WorkspaceOrderDraft& draft, WorkspacePanels& panels, WorkspacePresentationRouter& router,
                           ActivityCommands& activity, std::function<double()> receiptClock);
    WorkspaceAgentCommands(const WorkspaceAgentCommands&) = delete;
    WorkspaceAgentCommands& operator=(const WorkspaceAgentCommands&) = delete;

    void askAgent(const std::string& question) override;
    std::optional<AgentPositionContext> agentPositionContext(const AgentReply& reply, double now) const override;
    bool performAgentCommand(AgentPositionCommand command, const AgentReply& reply, double now) override;

private:
    // Puts in the draft error the refusal Place Order would meet for a freshly prepared order.
    void explainRefusedPreparation(const std::optional<std::string>& trigger);

    ChangeNotifier& owner_;
    WorkspaceAgent& agent_;
    MarketDataService& market_;
    AccountService& account_;
    const WorkspaceExecution& execution_;
    EventEngine& events_;
    WorkspaceOrderDraft& draft_;
    WorkspacePanels& panels_;
    WorkspacePresentationRouter& router_;
    ActivityCommands& activity_;
    std::function<double()> receiptClock_;
};

} // namespace veltrane
