#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeltraneCore/assistant/AgentQuery.h"
#include "VeltraneCore/assistant/AgentReading.h"
#include "VeltraneCore/assistant/AgentReply.h"
#include "VeltraneCore/l4/TradeObservationWindow.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class Clock;
class NumberFormattingPreferences;
class TextCatalog;

// The assistant's answer engine: one reply per parsed question, built from reads of AgentReading, the
// locally observed trade window and fixed catalog texts. It keeps nothing between questions and never
// writes. Venue text that reaches an answer (coins, order types, fee tokens, spot totals and holds,
// the withdrawable amount, the account mode) is bounded as outside text and stays plain text.
class AgentResponder {
public:
    // Formats a venue time (milliseconds since 1970) as a time of day.
    using TimeOfDay = std::function<std::string(std::int64_t milliseconds)>;

    // The reading, clock, preferences and catalog must outlive every answer. `clock` gives the wall
    // time of a question; the large-trade summary runs on `worker` and the answer resumes on the
    // caller's executor.
    AgentResponder(std::shared_ptr<AgentReading> reading, std::shared_ptr<Clock> clock,
                   const NumberFormattingPreferences& preferences, const TextCatalog& catalog,
                   boost::asio::any_io_executor worker, TimeOfDay timeOfDay = standardTimeOfDay);

    // Answers the query. Fails with OrderValidationError (a missing market or account, no position,
    // the analyses' sentences), APIError and the venue client's other errors; every failure ends the
    // question without a partial answer, and reads started together are cancelled and joined first.
    Task<AgentReply> respond(std::string question, AgentQuery query, std::optional<std::string> owner,
                             std::optional<TradeObservationWindow> observed) const;

    // The time of day in the standard (medium) time style of the process's locale and time zone.
    static std::string standardTimeOfDay(std::int64_t milliseconds);

private:
    struct Ask;

    Task<AgentReply> funding(const Ask& ask) const;
    Task<AgentReply> openInterest(const Ask& ask) const;
    Task<AgentReply> volatility(const Ask& ask) const;
    Task<AgentReply> largeTrades(const Ask& ask, std::optional<TradeObservationWindow> observed) const;
    Task<Position> position(const Ask& ask, bool requireValidQuantity) const;
    Task<AgentReply> scenario(const Ask& ask) const;
    Task<AgentReply> reduce(const Ask& ask) const;
    Task<AgentReply> protection(const Ask& ask) const;
    Task<AgentReply> reverse(const Ask& ask) const;
    Task<AgentReply> risk(const Ask& ask) const;
    Task<AgentReply> orders(const Ask& ask) const;
    Task<AgentReply> fills(const Ask& ask) const;
    Task<AgentReply> positions(const Ask& ask) const;
    Task<AgentReply> balances(const Ask& ask) const;

    std::shared_ptr<AgentReading> reading_;
    std::shared_ptr<Clock> clock_;
    const NumberFormattingPreferences& preferences_;
    const TextCatalog& catalog_;
    boost::asio::any_io_executor worker_;
    TimeOfDay timeOfDay_;
};

}  // namespace veltrane
