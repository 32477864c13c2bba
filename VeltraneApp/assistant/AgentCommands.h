#pragma once

// The assistant panel's commands: a question handed to the assistant with what it may look at, the
// judgement of whether a reply's position snapshot may still be acted upon, and a command that shows
// that position or prepares an order from it in the ticket. The assistant never trades: a prepared
// order still goes through the normal review and placement.

#include <optional>
#include <string>

#include "VeltraneApp/assistant/AgentPositionContext.h"

namespace veltrane {

class AgentCommands {
public:
    virtual ~AgentCommands() = default;

    // Hands a question to the assistant with what it may look at; records an "Agent query" event once
    // answered.
    virtual void askAgent(const std::string& question) = 0;
    // Whether the position snapshot of a reply may still be acted upon; none without a snapshot.
    // `now` in receipt-clock seconds.
    virtual std::optional<AgentPositionContext> agentPositionContext(const AgentReply& reply, double now) const = 0;
    // Shows the reply's position or prepares an order from it in the ticket; false with the reason in
    // the draft error (none for a refused viewPosition).
    virtual bool performAgentCommand(AgentPositionCommand command, const AgentReply& reply, double now) = 0;
};

} // namespace veltrane
