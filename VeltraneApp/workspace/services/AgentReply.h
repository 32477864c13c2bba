#pragma once

// What the workspace makes of an assistant's reply (the reply itself is the assistant's own type): the
// commands the assistant panel offers for it, and the context that says whether those commands may run.

#include <optional>
#include <string>

#include "assistant/AgentReply.h"
#include "design/PositionReadout.h"

namespace veltrane {

enum class AgentPositionCommand { reduce25, stopLoss, viewPosition, requested };

// Whether the commands of a reply's position may run, and why not.
struct AgentPositionContext {
    PositionReadout readout;
    bool canPrepare = false;
    bool canView = false;
    std::optional<std::string> explanation;

    bool operator==(const AgentPositionContext&) const = default;
};

} // namespace veltrane
