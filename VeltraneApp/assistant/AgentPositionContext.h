#pragma once

// What joins a reply's position to the workspace: the commands the reply surface offers for it, and the
// context the workspace derives (at the moment of drawing) that says whether those commands may run.

#include <optional>
#include <string>

#include "VeltraneCore/assistant/AgentReply.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/design/PositionReadout.h"

namespace veltrane {

enum class AgentPositionCommand { reduce25, stopLoss, viewPosition, requested };

// Whether the commands of a reply's position may run, and why not.
struct AgentPositionContext {
    // Display values of the reply's snapshot (not of the live position).
    PositionReadout readout;
    // reduce25, stopLoss and requested may fill the order ticket.
    bool canPrepare = false;
    // viewPosition may show the position.
    bool canView = false;
    // Why the order-preparing commands are disabled; none when nothing stands in the way.
    std::optional<std::string> explanation;

    bool operator==(const AgentPositionContext&) const = default;
};

// The title of the command row that performs a proposed action: "Prepare 25% reduction", "Prepare Stop
// Loss", "Prepare Take Profit" or "Prepare Reversal", numbers in the user's style.
std::string commandTitle(const AgentAction& action, NumberFormattingStyle style);

} // namespace veltrane
