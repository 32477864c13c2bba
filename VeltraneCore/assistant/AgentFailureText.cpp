/*
 * Turns a caught exception into the words an answer shows for it. Both describe and reason hand
 * the exception to readFailure, which sorts it by type and yields a clause only for the read
 * errors it lists. With a clause, describe joins it to the tool's subject and reason returns it
 * bare; without one, both fall back to failureText.
 */
#include "VeltraneCore/assistant/AgentFailureText.h"

#include <optional>
#include <string_view>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/HostLookup.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/text/l10n/AgentService.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/WebSocketError.h"

namespace veltrane::AgentFailureText {

namespace Text = L10n::AgentService;

namespace {

// The reason goes inside a sentence that ends with its own full stop.
std::string withoutFinalStop(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    // "Not found. ." has become "Not found" here, and text of only stops and spaces has become
    // empty.
    return text;
}

} // namespace

const std::string& subject(AgentTool::Case tool) {
    using Case = AgentTool::Case;
    switch (tool) {
    case Case::funding: return Text::unreadableFundingHistory();
    case Case::volatility: return Text::unreadableMinuteCandles();
    case Case::orders: return Text::unreadableOpenOrders();
    case Case::fills: return Text::unreadableFills();
    case Case::balances: return Text::unreadableBalances();
    case Case::openInterest:
    case Case::largeTrades:
    case Case::help: return Text::unreadableMarketData();
    case Case::scenario:
    case Case::reduce:
    case Case::protection:
    case Case::risk:
    case Case::positions:
    case Case::account:
    case Case::reverse: return Text::unreadableAccount();
    }
    // Reached only by a value outside the cases above; with no default label, a compiler can warn
    // when a new tool is not handled.
    return Text::unreadableAccount();
}

namespace {

// The clause of a failed read, or nothing for an error that is not about reading.
std::optional<std::string> readFailure(const std::exception_ptr& failure) {
    // An exception_ptr reveals its type only by being rethrown. It must not be null, since
    // rethrowing null is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        if (error.errorCase() != APIError::Case::http) return withoutFinalStop(OutsideText::message(error.description()));
        const std::string status = std::to_string(error.status());
        const std::string message = withoutFinalStop(OutsideText::message(error.text()));
        // Tested after the stops are stripped, so a message of "." counts as blank and the
        // sentence gives the status alone.
        const bool blank = message.find_first_not_of(" \n") == std::string::npos;
        return blank ? Text::theVenueAnsweredWithStatusAndNoMessage(status)
                     : Text::theVenueAnsweredWithStatusSaying(status, message);
    } catch (const HTTPClientError& error) {
        return withoutFinalStop(OutsideText::message(error.description()));
    } catch (const WebSocketError& error) {
        return withoutFinalStop(OutsideText::message(error.description()));
    } catch (const HostLookupError& error) {
        return withoutFinalStop(OutsideText::message(error.description()));
    } catch (const JSONError& error) {
        return withoutFinalStop(OutsideText::message(error.description()));
    } catch (...) {
        // Swallows whatever else was thrown, so the callers can word it through failureText.
        return std::nullopt;
    }
}

} // namespace

std::string reason(const std::exception_ptr& failure) {
    if (auto clause = readFailure(failure)) return std::move(*clause);
    return failureText(failure);
}

std::string describe(const std::exception_ptr& failure, AgentTool::Case tool) {
    if (auto clause = readFailure(failure)) return Text::unreadableBecause(subject(tool), *clause);
    return failureText(failure);
}

} // namespace veltrane::AgentFailureText
