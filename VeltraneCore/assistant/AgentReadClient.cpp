/*
 * Forwards the assistant's reads to the shared venue client and passes every result through one
 * coroutine that rewrites HTTP errors. Reads the client has a method for go straight to that
 * wrapper; the rest are built as JSON requests and reach it through a small helper.
 */
#include "VeltraneCore/assistant/AgentReadClient.h"

#include <exception>
#include <utility>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {
namespace {

// Awaits a read of the venue client; an HTTP error's body (the whole reply the venue sent) is bounded
// before it can reach an answer.
template <class T>
Task<T> bounded(Task<T> read) {
    // The handler only stores the replacement; it is thrown once the handler has ended and the
    // caught error is released.
    std::exception_ptr failure;
    try {
        auto value = co_await std::move(read);
        co_return value;
    } catch (const APIError& error) {
        // Other API errors go on unchanged, and exceptions of other types do not enter this
        // handler. For the HTTP case the status is kept and only the text is replaced.
        if (error.errorCase() != APIError::Case::http) throw;
        failure = std::make_exception_ptr(APIError::http(error.status(), OutsideText::message(error.text())));
    }
    std::rethrow_exception(failure);
}

Task<JSONValue> info(const std::shared_ptr<VeltraneAPI>& api, JSONValue::Object request) {
    return bounded(api->info(std::move(request)));
}

// The request names the read in "type" and the account in "user", so the two account reads that
// use it differ in the type alone.
JSONValue::Object userRequest(std::string_view type, std::string address) {
    return JSONValue::Object{{"type", JSONValue(std::string(type))}, {"user", JSONValue(std::move(address))}};
}

}  // namespace

Task<AgentCatalog> AgentReadClient::catalog() {
    auto pending = bounded(api_->catalogSnapshot(false));
    auto snapshot = co_await std::move(pending);
    co_return AgentCatalog{std::move(snapshot.markets), std::move(snapshot.contexts)};
}

Task<AccountState> AgentReadClient::account(std::string address) {
    return bounded(api_->account(std::move(address)));
}

Task<std::vector<OpenOrder>> AgentReadClient::orders(std::string address) {
    return bounded(api_->orders(std::move(address)));
}

Task<std::vector<Fill>> AgentReadClient::fills(std::string address) {
    return bounded(api_->fills(std::move(address)));
}

Task<JSONValue> AgentReadClient::spotBalances(std::string address) {
    return info(api_, userRequest("spotClearinghouseState", std::move(address)));
}

Task<JSONValue> AgentReadClient::accountMode(std::string address) {
    return info(api_, userRequest("userAbstraction", std::move(address)));
}

// Both ends of the range are sent as integers in milliseconds.
Task<JSONValue> AgentReadClient::fundingHistory(std::string coin, std::int64_t start, std::int64_t end) {
    return info(api_, JSONValue::Object{{"type", JSONValue("fundingHistory")},
                                        {"coin", JSONValue(std::move(coin))},
                                        {"startTime", JSONValue(start)},
                                        {"endTime", JSONValue(end)}});
}

Task<std::vector<Candle>> AgentReadClient::minuteCandles(std::string coin, std::int64_t start, std::int64_t end) {
    return bounded(api_->candles(std::move(coin), Timeframe::m1, start, end));
}

}  // namespace veltrane
