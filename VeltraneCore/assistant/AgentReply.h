#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

// One labelled figure of a reply, both texts already formatted. Its identity is its title.
struct AgentMetric {
    std::string title;
    std::string value;

    const std::string& id() const noexcept { return title; }
};

// The position action a reply proposes; each case carries the position as read when answering.
struct AgentAction {
    // Reduce the position by the fraction (0 < fraction <= 1).
    struct Reduce {
        Position position;
        Decimal fraction;
    };
    // A stop-loss (OrderKind::stop) or take-profit order; the price is the trigger as plain decimal text.
    struct Protection {
        Position position;
        OrderKind kind = OrderKind::stop;
        std::string price;
    };
    // Trade twice the position's quantity on the opposite side.
    struct Reverse {
        Position position;
    };

    std::variant<Reduce, Protection, Reverse> value;

    const Position& position() const noexcept;
};

// One answer of the assistant: immutable once published, replaced rather than compared. It may be
// acted upon for 15 seconds from the question.
struct AgentReply {
    static constexpr double freshSeconds = 15;

    std::string id;  // a new random UUID per reply
    std::string question;
    std::string answer;
    std::vector<AgentMetric> metrics;
    std::optional<Position> position;
    std::optional<AgentAction> action;
    std::optional<std::string> accountAddress;
    std::string source;
    std::optional<double> positionMark;
    // Seconds on the receipt clock when the question was asked.
    double startedAt = 0;

    // Whether `now` (the same receipt clock) lies within [startedAt, startedAt + 15]. A start that is
    // not finite, negative, or so large that 15 seconds do not change it is never fresh.
    bool isFresh(double now) const noexcept;
};

}  // namespace veltrane
