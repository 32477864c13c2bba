#pragma once

// The assistant as the workspace reaches it: the narrow view of AgentService that the workspace and the
// assistant panel read and call, and that the workspace's tests stand in for.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeltraneCore/assistant/AgentReply.h"
#include "VeltraneCore/l4/TradeObservationWindow.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class TaskHandle;

// What the assistant may look at for the market a question is about, each read at most once when the
// question is asked: the coin's trade-observation window and its fresh mark. Both hold the workspace
// weakly and answer nothing once it is gone.
struct AgentObservations {
    std::function<std::optional<TradeObservationWindow>(const std::string& coin)> tradeWindow;
    std::function<std::optional<double>(const std::string& coin)> mark;
};

class WorkspaceAgent {
public:
    // The longest question, in UTF-16 code units (the question field's own count): a longer text is a
    // caller's fault and is refused without an answer.
    static constexpr int kMaximumQuestionLength = 1000;

    virtual ~WorkspaceAgent() = default;

    virtual bool busy() const = 0;
    virtual bool replyExpired() const = 0;
    virtual const std::optional<AgentReply>& reply() const = 0;

    // Answers one question; returns the started task, or null when none was started (busy, refused, or
    // a question the parser rejected, which is answered at once).
    virtual std::shared_ptr<TaskHandle> ask(const std::string& question, const SharedList<Market>& markets,
                                            const std::optional<Market>& selected,
                                            const std::optional<std::string>& address, AgentObservations observations,
                                            std::function<void()> onComplete) = 0;
    // Stops a running question; with `clear` also removes the reply.
    virtual void cancel(bool clear) = 0;
    // `now` in receipt-clock seconds: whether the shown reply has expired.
    virtual void tick(double now) = 0;
};

} // namespace veltrane
