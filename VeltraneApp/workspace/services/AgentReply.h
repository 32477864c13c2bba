#pragma once

// What the assistant answers and what the workspace makes of it: a reply with the position snapshot
// it was computed from and the action it may propose, the commands the assistant panel offers for
// such a reply, and the context that says whether those commands may run.

#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include <boost/uuid/uuid.hpp>

#include "design/PositionReadout.h"
#include "orders/OrderVocabulary.h"
#include "support/Decimal.h"
#include "venue/Position.h"

namespace veltrane {

// An action a reply proposes, each computed from the position it carries.
struct AgentAction {
    struct Reduce {
        Position position;
        Decimal fraction;
        bool operator==(const Reduce&) const = default;
    };
    struct Protection {
        Position position;
        OrderKind kind = OrderKind::stop;
        std::string price;
        bool operator==(const Protection&) const = default;
    };
    struct Reverse {
        Position position;
        bool operator==(const Reverse&) const = default;
    };

    std::variant<Reduce, Protection, Reverse> value;

    const Position& position() const {
        return std::visit([](const auto& action) -> const Position& { return action.position; }, value);
    }
    bool operator==(const AgentAction&) const = default;
};

struct AgentReply {
    // How long a reply may be acted upon, in receipt-clock seconds.
    static constexpr double kFreshSeconds = 15;

    boost::uuids::uuid id{};
    std::string question;
    std::string answer;
    std::optional<Position> position;
    std::optional<AgentAction> action;
    std::optional<std::string> accountAddress;
    std::string source;
    std::optional<double> positionMark;
    double startedAt = 0;

    // `now` in receipt-clock seconds: within kFreshSeconds of the start, bounds included.
    bool isFresh(double now) const {
        return std::isfinite(now) && std::isfinite(startedAt) && startedAt >= 0 && startedAt <= now &&
               now <= startedAt + kFreshSeconds;
    }
    bool operator==(const AgentReply&) const = default;
};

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
