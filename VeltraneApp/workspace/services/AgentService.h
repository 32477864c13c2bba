#pragma once

// The rule-based assistant, as the workspace reaches it. IdleAgentService is the assistant before the
// assistant subsystem exists: no reply, never busy, the reply never expired; it answers nothing.

#include <functional>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "l4/TradeObservationWindow.h"
#include "support/SharedList.h"
#include "venue/Market.h"
#include "workspace/services/AgentReply.h"

namespace veltrane {

// What the assistant may look at for the market a question is about, read when the question is asked:
// the coin's trade-observation window and its fresh mark. Both hold the workspace weakly.
struct AgentObservations {
    std::function<std::optional<TradeObservationWindow>(const std::string& coin)> tradeWindow;
    std::function<std::optional<double>(const std::string& coin)> mark;
};

class AgentService {
public:
    virtual ~AgentService() = default;

    virtual bool busy() const = 0;
    virtual bool replyExpired() const = 0;
    virtual bool hasReply() const = 0;
    virtual const std::optional<AgentReply>& reply() const = 0;
    // Replaced for every question and by cancel().
    virtual const boost::uuids::uuid& generation() const = 0;

    // Cancels a running question; with `clear` also removes the reply.
    virtual void cancel(bool clear) = 0;
    // `now` in receipt-clock seconds: whether the shown reply has expired.
    virtual void tick(double now) = 0;
    virtual void ask(const std::string& question, const SharedList<Market>& markets,
                     const std::optional<Market>& selected, const std::optional<std::string>& address,
                     AgentObservations observations, std::function<void()> onComplete) = 0;
};

class IdleAgentService final : public AgentService {
public:
    bool busy() const override { return false; }
    bool replyExpired() const override { return false; }
    bool hasReply() const override { return false; }
    const std::optional<AgentReply>& reply() const override { return reply_; }
    const boost::uuids::uuid& generation() const override { return generation_; }
    void cancel(bool) override {}
    void tick(double) override {}
    void ask(const std::string&, const SharedList<Market>&, const std::optional<Market>&,
             const std::optional<std::string>&, AgentObservations, std::function<void()>) override {}

private:
    boost::uuids::uuid generation_{};
    std::optional<AgentReply> reply_;
};

} // namespace veltrane
